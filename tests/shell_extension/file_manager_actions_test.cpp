// The file-manager actions and the launcher as the build writes them: each action carries the
// label in English and French as the program translates it and starts `kestrane` with the one
// folder; the launcher claims no folder type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/translation.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

// The build has to define this macro as the folder holding the written actions; the tests below
// join their file names onto it.
const std::filesystem::path actions = KESTRANE_FILE_MANAGER_ACTIONS;

// The expected labels come from the program's own `translate`, so rewording a text needs no change
// here, as long as the key stays the same. They are initialised before the tests run, without any
// setup call.
const std::string title = std::string(translate(false, "Open with Kestrane"));
const std::string french_title = std::string(translate(true, "Open with Kestrane"));
const std::string tooltip = std::string(translate(false, "Open this photo folder in Kestrane"));
const std::string french_tooltip =
    std::string(translate(true, "Open this photo folder in Kestrane"));

// Compares whole lines, so a longer line that merely contains `line` does not count. For "a\nb" it
// looks at positions 0 to 1, then 2 to 3, and stops when `start` reaches 4. A text that ends in a
// newline has one last empty line.
bool has_line(const std::string& text, std::string_view line) {
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further newline `find` gives npos, the largest value, and `min` turns that
        // into the end of the text, so an unterminated last line is compared too.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (std::string_view(text).substr(start, end - start) == line) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

TEST(FileManagerActions, LabelsComeFromTheTranslatedTexts) {
    // Were both texts the same, the French checks below would pass on English labels.
    ASSERT_NE(title, french_title) << "the French text is missing from the table";
    struct Case {
        const char* file;
        std::string english_line;
        std::string french_line;
        // A further line the file must hold: the command in the rows for the label, the selection
        // rule in the rows for the tooltip.
        std::string command_line;
    };
    const Case cases[] = {
        {"kestrane-open-folder.desktop", "Name=" + title, "Name[fr]=" + french_title,
         "Exec=kestrane %f"},
        {"kestrane-open-folder.nemo_action", "Name=" + title, "Name[fr]=" + french_title,
         "Exec=kestrane %F"},
        {"kestrane-open-folder.nemo_action", "Comment=" + tooltip, "Comment[fr]=" + french_tooltip,
         "Selection=s"},
        {"thunar-uca.xml", "\t<name>" + title + "</name>",
         "\t<name xml:lang=\"fr\">" + french_title + "</name>", "\t<command>kestrane %f</command>"},
        {"thunar-uca.xml", "\t<description>" + tooltip + "</description>",
         "\t<description xml:lang=\"fr\">" + french_tooltip + "</description>", "\t<directories/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = testing::read_file(actions / c.file);
        EXPECT_TRUE(has_line(text, c.english_line)) << c.english_line;
        EXPECT_TRUE(has_line(text, c.french_line)) << c.french_line;
        EXPECT_TRUE(has_line(text, c.command_line)) << c.command_line;
    }
    // A Nautilus script is labelled by its file name.
    EXPECT_TRUE(std::filesystem::exists(actions / "nautilus-scripts" / "en" / title));
    // Just the presence of the French script is checked; the fixture below runs the English one.
    EXPECT_TRUE(std::filesystem::exists(actions / "nautilus-scripts" / "fr" / french_title));
}

TEST(FileManagerActions, LauncherClaimsNoFolderType) {
    const std::string launcher = testing::read_file(actions / "kestrane.desktop");
    EXPECT_TRUE(has_line(launcher, "Type=Application"));
    EXPECT_TRUE(has_line(launcher, "Exec=kestrane %f"));
    // Searches the whole text instead of comparing lines, so the key fails the test whatever value
    // follows it.
    EXPECT_EQ(launcher.find("MimeType"), std::string::npos);
    EXPECT_EQ(launcher.find("inode/directory"), std::string::npos);
}

// The Nautilus script runs with a stand-in `kestrane` first on the PATH that records its
// arguments, one a line.
class NautilusScript : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.write("My Photos/a.jpg", "x");
        folder.write("photo.jpg", "x");
        const auto stand_in = folder.write(
            "bin/kestrane", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$KESTRANE_RECORD\"\n");
        std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
    }

    // The arguments kestrane received, or "" when it was not started.
    std::string run(const std::string& argument_list) {
        const std::filesystem::path record = folder / "record.txt";
        // A test calls `run` several times; a record left by the call before would look like a new
        // start.
        std::filesystem::remove(record);
        const std::filesystem::path script = actions / "nautilus-scripts" / "en" / title;
        // The paths stand in single quotes, so none of them may contain one. `argument_list` goes
        // in unquoted, and callers quote names with spaces themselves. The old PATH stays behind
        // "bin" because the script may need the system's tools.
        const std::string command = "cd '" + folder.path().string() + "' && PATH='" +
                                    (folder / "bin").string() + ":'\"$PATH\" KESTRANE_RECORD='" +
                                    record.string() + "' '" + script.string() + "' " +
                                    argument_list;
        // The script has to exit with 0 even when it declines to start anything.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return std::filesystem::exists(record) ? testing::read_file(record) : std::string();
    }

    testing::TempFolder folder;
};

TEST_F(NautilusScript, StartsKestraneWithTheOneAbsoluteFolder) {
    const std::string absolute = (folder / "My Photos").string();
    EXPECT_EQ(run("'My Photos'"), "1\n" + absolute + "\n") << "relative to the shown folder";
    EXPECT_EQ(run("'" + absolute + "'"), "1\n" + absolute + "\n");
    // Without the prefix, a folder named like an option could be taken for one.
    folder.write("--benchmark/a.jpg", "x");
    EXPECT_EQ(run("--benchmark"), "1\n" + (folder / "--benchmark").string() + "\n");
}

// Covers a plain file, two folders and no argument.
TEST_F(NautilusScript, LeavesAnythingButOneFolderAlone) {
    EXPECT_EQ(run("photo.jpg"), "");
    EXPECT_EQ(run("'My Photos' bin"), "");
    EXPECT_EQ(run(""), "");
}

}  // namespace
}  // namespace kestrane
