// The scripted self-test's harness: the injected input, the copy made in the folder, the
// closing report.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cerrno>

#include "platform/fault_injection.hpp"
#include "platform/files.hpp"
#include "tests/support/temp_folder.hpp"
#include "ui/diagnostic.hpp"

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

std::vector<Photo> photos_of(const std::vector<fs::path>& files) {
    Photo photo;
    photo.files = std::make_shared<const std::vector<fs::path>>(files);
    return {photo};
}

// Fills all four sources of scripted input at once, to fix the order in which take_scripted_events
// emits them: wheel, press, queued keys, Ctrl+click. The 15 events are 2 for the wheel, 2 for the
// press, 1 modifier release, 3 for each of the two keys and 4 for the Ctrl+click. A new event in
// between shifts every later index below.
TEST(Diagnostic, ScriptedInputComesInItsOrderAndIsTakenOnce) {
    DiagnosticState state;
    state.wheel_pending = true;
    state.wheel_point = ImVec2(300, 200);
    // The last argument is the button state. This press arrives without a release in the same
    // batch, unlike the Ctrl+click, which brings both.
    press_at(state, ImVec2(10, 20), true);
    // The flag beside each key asks for Ctrl. Each key becomes a modifier state, a key down and a
    // key up, so Z takes events 5 to 7 and the arrow 8 to 10.
    state.queued_keys = {{GLFW_KEY_Z, true}, {GLFW_KEY_UP, false}};
    state.ctrl_click_pending = true;
    state.cell_target = ImVec2(50, 60);
    const auto events = take_scripted_events(state);
    ASSERT_EQ(events.size(), 15U);
    // The pointer moves to the target before the wheel turns or the button goes down, so that the
    // event lands on what lies under that point.
    EXPECT_EQ(std::get<PointerMoved>(events[0]).position.x, 300);
    const auto& wheel = std::get<WheelEvent>(events[1]);
    EXPECT_EQ(wheel.delta.y, 2);
    EXPECT_TRUE(wheel.modifiers.ctrl);
    EXPECT_EQ(std::get<PointerMoved>(events[2]).position.y, 20);
    const auto& press = std::get<ButtonEvent>(events[3]);
    EXPECT_TRUE(press.pressed);
    EXPECT_FALSE(press.modifiers.ctrl);
    // Ctrl is released after the wheel and the plain press, before the first key sets its own
    // modifiers.
    EXPECT_FALSE(std::get<ModifierState>(events[4]).modifiers.ctrl);
    EXPECT_TRUE(std::get<ModifierState>(events[5]).modifiers.ctrl);
    const auto& key_down = std::get<KeyEvent>(events[6]);
    EXPECT_EQ(key_down.key, GLFW_KEY_Z);
    EXPECT_TRUE(key_down.pressed && key_down.modifiers.ctrl && !key_down.repeat);
    EXPECT_FALSE(std::get<KeyEvent>(events[7]).pressed);
    // The arrow wants no Ctrl, so the modifiers are set again for it; otherwise the Ctrl of Z
    // would still be held.
    EXPECT_FALSE(std::get<ModifierState>(events[8]).modifiers.ctrl);
    EXPECT_EQ(std::get<KeyEvent>(events[9]).key, GLFW_KEY_UP);
    EXPECT_TRUE(std::get<ModifierState>(events[11]).modifiers.ctrl);
    EXPECT_EQ(std::get<PointerMoved>(events[12]).position.x, 50);
    EXPECT_TRUE(std::get<ButtonEvent>(events[13]).pressed);
    EXPECT_TRUE(std::get<ButtonEvent>(events[14]).modifiers.ctrl);
    EXPECT_FALSE(std::get<ButtonEvent>(events[14]).pressed);
    // Everything was taken: the next frame only releases the modifiers.
    const auto next = take_scripted_events(state);
    ASSERT_EQ(next.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<ModifierState>(next[0]));
}

// A press or Ctrl+click without a target is dropped, not sent to some default point. The one event
// left is the modifier release that an idle frame also gives.
TEST(Diagnostic, AMissingTargetInjectsNothing) {
    DiagnosticState state;
    press_at(state, std::nullopt, true);
    state.ctrl_click_pending = true;  // no cell target either
    EXPECT_EQ(take_scripted_events(state).size(), 1U);
    // The request is used up even though nothing was clicked, so it cannot fire later, when a
    // target turns up.
    EXPECT_FALSE(state.ctrl_click_pending);
}

TEST(Diagnostic, TheCopyKeepsTheLastWriteTimeAndNeverReplacesAFile) {
    TempFolder folder;
    const fs::path source = folder.write("DSC_0001.jpg", "first photo");
    // An old time with a non-zero second part: a copy that got the current time, or lost the part
    // below a second, would fail the comparison below.
    ASSERT_TRUE(platform::set_modified_time(source, {1'600'000'000, 123}));
    DiagnosticState state;
    state.saved_folder = folder.path();
    const auto destination = fixture_photo(state);
    ASSERT_EQ(destination, folder / "Alpine-000.jpg");
    ASSERT_TRUE(copy_photo_file(photos_of({source}), *destination));
    EXPECT_EQ(read_file(*destination), "first photo");
    EXPECT_EQ(platform::file_status(*destination)->modified,
              (platform::FileTime{1'600'000'000, 123}));

    // A file of that name that the run did not make stays as it is.
    testing::write_file(*destination, "the user's own file");
    EXPECT_FALSE(copy_photo_file(photos_of({source}), *destination));
    EXPECT_EQ(read_file(*destination), "the user's own file");
    // With no photos there is nothing to copy, and without a saved folder fixture_photo has no
    // path to give; both are reported to the caller through the result.
    EXPECT_FALSE(copy_photo_file({}, folder / "other.jpg"));
    EXPECT_FALSE(fixture_photo(DiagnosticState{}).has_value());
}

// The injected error hits after the bytes are copied, when the time is set. A copy with the wrong
// time must not stay behind, so the call fails and takes its file away again.
TEST(Diagnostic, ACopyWhoseTimeCannotBeSetIsRemovedAgain) {
    TempFolder folder;
    const fs::path source = folder.write("DSC_0001.jpg", "first photo");
    namespace faults = platform::faults;
    faults::Scope scope;
    faults::fail(faults::Op::set_file_times, EIO);
    EXPECT_FALSE(copy_photo_file(photos_of({source}), folder / "Alpine-000.jpg"));
    EXPECT_FALSE(fs::exists(folder / "Alpine-000.jpg"));
}

TEST(Diagnostic, TheCopyIsRemovedOnlyWhenTheRunMadeIt) {
    TempFolder folder;
    const fs::path copy = folder.write("Alpine-000.jpg", "copy");
    DiagnosticState state;
    // The file exists but fixture_copy is empty, so the name alone is no reason to delete it. Only
    // the path recorded in the state is removed, and the record is cleared with it.
    remove_fixture_copy(state);
    EXPECT_TRUE(fs::exists(copy));
    state.fixture_copy = copy;
    remove_fixture_copy(state);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(state.fixture_copy.has_value());
}

TEST(Diagnostic, TheClosingReportNeverReplacesAResult) {
    TempFolder probe;
    DiagnosticState state;
    state.probe_dir = probe.path();
    state.stage = 12;
    state.initial_count = 40;
    // The arguments after the state are the photo count, the undo count and whether the viewer is
    // open; the stage and the starting count come from the state.
    write_failure_file(state, 40, 0, true);
    EXPECT_EQ(read_file(probe / "FAIL.txt"),
              "Diagnostic closed at stage 12: photos 40/40, undo 0, viewer true");
    state.stage = 13;
    // Every value differs from the first call, so an overwrite would show in the text. The first
    // report has to survive.
    write_failure_file(state, 39, 1, false);
    EXPECT_EQ(read_file(probe / "FAIL.txt"),
              "Diagnostic closed at stage 12: photos 40/40, undo 0, viewer true");
    fs::remove(probe / "FAIL.txt");
    probe.write("PASS.txt", "passed");
    // A PASS.txt blocks the report too: a run that has passed must not gain a failure when its
    // window closes.
    write_failure_file(state, 39, 1, false);
    EXPECT_FALSE(fs::exists(probe / "FAIL.txt"));
}

TEST(Diagnostic, OrderChecks) {
    const auto sized = [](std::vector<std::uint64_t> sizes) {
        std::vector<Photo> photos;
        for (const auto size : sizes) {
            Photo photo;
            photo.total_size = size;
            photos.push_back(photo);
        }
        return photos;
    };
    // An increase is judged between neighbours: 5, 5, 3 only falls or stays equal, while 5, 3, 4
    // rises at its last step although 4 is below the first value.
    EXPECT_FALSE(has_size_increase(sized({5, 5, 3})));
    EXPECT_TRUE(has_size_increase(sized({5, 3, 4})));
    EXPECT_TRUE(has_size_change(sized({5, 5, 3})));
    EXPECT_FALSE(has_size_change(sized({5, 5})));
    // One photo has no neighbour to differ from, so it counts as no change.
    EXPECT_FALSE(has_size_change(sized({5})));
}

}  // namespace
}  // namespace kestrane::ui
