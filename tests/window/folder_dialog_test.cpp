/*
 * Tests choosing a folder through a separate dialog program: finding it by name on the PATH,
 * running it as a child process, and turning its output and exit status into a FolderChoice. A
 * child is started, waited for and then reaped, and the reaped outcome is what folder_choice_from
 * reads. FolderDialog signals through a repaint callback that its answer can be taken.
 */
#include <gtest/gtest.h>

#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"
#include "ui/folder_dialog.hpp"

namespace kestrane::ui {
namespace {

using Kind = FolderChoice::Kind;

TEST(FolderDialog, AnswerOfTheDialogProgram) {
    testing::TempFolder temp;
    temp.write("file.jpg", "x");
    const std::string folder = temp.path().native();
    struct Case {
        std::optional<int> status;
        std::string output;
        Kind kind;
    };
    // The status is judged before the output: anything but 0 means cancelled, even with a valid
    // folder printed. With status 0 the output must name an existing folder, with or without one
    // newline at its end. Two lines are an error, not a choice of the first.
    const Case cases[] = {
        {0, folder + "\n", Kind::Folder},
        {0, folder, Kind::Folder},
        {1, "", Kind::Cancelled},             // cancel
        {5, folder + "\n", Kind::Cancelled},  // any other status
        {std::nullopt, "", Kind::Cancelled},  // ended by a signal
        {0, "relative/path\n", Kind::Error},
        {0, "", Kind::Error},
        {0, folder + "/file.jpg\n", Kind::Error},
        {0, folder + "/missing\n", Kind::Error},
        {0, folder + "\n" + folder + "\n", Kind::Error},
    };
    for (const auto& c : cases) {
        const FolderChoice choice = folder_choice_from({c.status, c.output});
        EXPECT_EQ(choice.kind, c.kind) << c.output;
        if (choice.kind == Kind::Folder) {
            EXPECT_EQ(choice.folder, temp.path());
        }
        if (choice.kind == Kind::Error) {
            EXPECT_NE(choice.error.find("(os error "), std::string::npos);
        }
    }
}

TEST(FolderDialog, ChildProcessOutputAndStatus) {
    auto shell = platform::find_program("sh");
    ASSERT_TRUE(shell.has_value());
    // With sh -c, the argument after the script becomes $0, which printf writes back. Its space,
    // semicolon and dollar sign would be split or expanded if the arguments were joined into one
    // shell command line.
    const std::vector<std::string> arguments{"-c", "printf '%s\\n' \"$0\"; exit 3", "a b;$x"};
    auto child = platform::ChildProcess::start(*shell, arguments);
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(child->wait_until_ended().has_value());
    auto outcome = child->reap();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->exit_status, 3);
    EXPECT_EQ(outcome->output, "a b;$x\n");  // an argument reaches the program unchanged
}

TEST(FolderDialog, AChildStillOpenCanBeEnded) {
    auto sleeper = platform::find_program("sleep");
    ASSERT_TRUE(sleeper.has_value());
    const std::vector<std::string> arguments{"600"};
    auto child = platform::ChildProcess::start(*sleeper, arguments);
    ASSERT_TRUE(child.has_value());
    // The sleep of 600 seconds is still running here. A process ended by a signal has no exit
    // status, hence the nullopt below, but it still has to be waited for and reaped.
    platform::end_process(child->id());
    ASSERT_TRUE(child->wait_until_ended().has_value());
    auto outcome = child->reap();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->exit_status, std::nullopt);
    EXPECT_EQ(folder_choice_from(*outcome).kind, Kind::Cancelled);
}

TEST(FolderDialog, ProgramsAreFoundOnlyByName) {
    // A path is refused even where a program exists at it.
    EXPECT_FALSE(platform::find_program("/bin/sh").has_value());
    EXPECT_FALSE(platform::find_program("").has_value());
    EXPECT_FALSE(platform::find_program("no-such-program-kestrane").has_value());
}

TEST(FolderDialog, WithoutADialogProgramTheAnswerSaysWhatToInstall) {
    testing::TempFolder empty;
    // Points the PATH at an empty folder, so a dialog program installed on the machine cannot
    // change the result.
    testing::ScopedEnvironment environment({{"PATH", empty.path().c_str()}});
    EXPECT_FALSE(find_folder_dialog().has_value());
    FolderDialog dialog;
    auto [repainted, repaint_seen] = unbounded_channel<bool>();
    // The lambda captures its own copy of the sender, so it can still send after the test closes
    // its handle.
    auto repaint = [repainted]() mutable { (void)repainted.send(true); };
    repainted.close();
    dialog.start(repaint);
    EXPECT_TRUE(dialog.pending());
    dialog.start(repaint);  // a second dialog is refused while one is pending
    // The repaint is the sign that the answer is ready, so take_answer comes after it.
    ASSERT_TRUE(repaint_seen.receive().has_value());
    const auto answer = dialog.take_answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, Kind::Error);
    EXPECT_EQ(answer->error, no_folder_dialog_text);
    EXPECT_FALSE(dialog.pending());
    EXPECT_FALSE(repaint_seen.try_receive().has_value());  // the refused one never ran
}

}  // namespace
}  // namespace kestrane::ui
