// The shortcut editor's capture, conflict and save rules, and the language choice's writes.
#include <gtest/gtest.h>

#include <cerrno>
#include "app/translation.hpp"

#include "platform/fault_injection.hpp"
#include "platform/user_store.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"
#include "ui/language_choice.hpp"
#include "ui/shortcut_capture.hpp"

namespace kestrane::ui {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;

// The next replacement of a settings file fails as a full disk would.
void fail_next_settings_write() {
    // Either path of the call may carry the settings name, so both are searched. Replacements of
    // other files do not match, which lets the language test fail this file and still expect the
    // user store to hold the new value.
    platform::faults::fail(platform::faults::Op::replace_file, ENOSPC, 1, 1,
                           [](const platform::faults::Call& call) {
                               return call.path.find("settings") != std::string_view::npos ||
                                      call.target.find("settings") != std::string_view::npos;
                           });
}

Key key(std::string_view name) {
    // The check has to be an EXPECT, since gtest's ASSERT macros cannot be used in a function that
    // returns a value. A misspelt name therefore fails the test but carries on with an empty Key.
    const auto found = key_from_name(name);
    EXPECT_TRUE(found) << name;
    return found.value_or(Key{});
}

CapturePress press(std::string_view name, bool ctrl = false, bool shift = false, bool alt = false) {
    // The flags run ctrl, shift, alt, so press("R", false, true) is Shift+R. The fourth, Command,
    // stays false here; the test that needs it builds its press by hand.
    return {key(name), {ctrl, shift, alt, false}};
}

TEST(ShortcutCapture, ModifierPressedAloneIsPassedOverSoShiftRCanBeBound) {
    Settings settings;
    // Free the default Shift+R first, as a user would, then capture it for rotate_right.
    remove_shortcut(settings, Action::RotateLeft);
    const CapturePress presses[] = {press("ShiftLeft", false, true), press("R", false, true)};
    const CaptureFrame step = capture_shortcut(settings, Action::RotateRight, presses);
    EXPECT_FALSE(step.running);
    EXPECT_TRUE(step.save_due);
    EXPECT_EQ(effective_shortcut(settings, Action::RotateRight),
              (Shortcut{"R", false, true, false}));
    // Looks the binding up the other way round, from key and modifiers to action, as a real key
    // press would.
    EXPECT_EQ(action_for_key(settings, key("R"), {false, true, false, false}), Action::RotateRight);
    // Every modifier key alone leaves the capture waiting for its key.
    for (const char* name : {"ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight",
                             "SuperLeft", "SuperRight"}) {
        // All three flags are set to show that held modifiers do not turn a modifier key into a
        // bindable one.
        const CapturePress alone[] = {press(name, true, true, true)};
        Settings untouched;
        const CaptureFrame waiting = capture_shortcut(untouched, Action::Down, alone);
        EXPECT_TRUE(waiting.running) << name;
        EXPECT_EQ(waiting.message, std::nullopt) << name;
        EXPECT_TRUE(untouched.shortcuts.empty()) << name;
    }
}

TEST(ShortcutCapture, TheFirstDecidingPressOfTheFrameCounts) {
    // The refusal message is compared word for word, so the language must be fixed first.
    set_ui_language(UiLanguage::English);
    Settings settings;
    // A combination in use is refused with its message; the capture goes on.
    const CapturePress used[] = {press("R", false, true), press("D")};
    CaptureFrame step = capture_shortcut(settings, Action::RotateRight, used);
    EXPECT_TRUE(step.running);
    EXPECT_EQ(step.message, std::optional<std::string>("Shift+R is already used for Rotate left."));
    // D is free and comes right behind the refused press. The empty map shows that the refusal
    // settled the frame and D was not tried.
    EXPECT_TRUE(settings.shortcuts.empty());

    // A Command press is passed over, then Escape ends the capture and stores nothing.
    const CapturePress command_then_escape[] = {
        {key("D"), {false, false, false, true}}, press("Escape"), press("F")};
    step = capture_shortcut(settings, Action::Down, command_then_escape);
    EXPECT_FALSE(step.running);
    EXPECT_TRUE(step.clear_message);
    EXPECT_FALSE(step.save_due);
    EXPECT_TRUE(settings.shortcuts.empty());

    // Of two free keys only the first is taken; a frame without presses changes nothing.
    const CapturePress two[] = {press("D"), press("F")};
    step = capture_shortcut(settings, Action::Down, two);
    // The capture changes the map in memory only; save_due tells the caller that writing it is
    // still to be done.
    EXPECT_TRUE(step.save_due);
    EXPECT_EQ(settings.shortcuts.at("down").key, "D");
    EXPECT_TRUE(capture_shortcut(settings, Action::Up, {}).running);
}

TEST(ShortcutCapture, CapturedArrowIsStoredByItsListNameAndStillConflicts) {
    Settings settings;
    // "Up" and the default's "ArrowUp" are the same key.
    const CapturePress up[] = {press("Up")};
    // The clash is with Keep, whose default is the up arrow. Comparing the names as text would
    // miss it, as "Up" and "ArrowUp" differ.
    EXPECT_TRUE(capture_shortcut(settings, Action::Next, up).message);
    remove_shortcut(settings, Action::Keep);
    EXPECT_FALSE(capture_shortcut(settings, Action::Next, up).running);
    EXPECT_EQ(settings.shortcuts.at("next").key, "Up");
}

TEST(ShortcutCapture, RemoveHidesTheDefaultUntilRestored) {
    Settings settings;
    remove_shortcut(settings, Action::Refresh);
    // A removal is stored as an empty shortcut under the action's name. Erasing the entry instead
    // would bring the default back, because an action without an entry uses its default; that is
    // also why restoring just empties the map.
    EXPECT_EQ(settings.shortcuts.at("refresh"), Shortcut{});
    EXPECT_EQ(action_for_key(settings, key("F5"), {}), Action::None);
    restore_default_shortcuts(settings);
    EXPECT_TRUE(settings.shortcuts.empty());
    EXPECT_EQ(action_for_key(settings, key("F5"), {}), Action::Refresh);
}

TEST(ShortcutSave, FailedWriteRestoresThePreviousMap) {
    platform::faults::Scope scope;
    TempFolder folder;
    Settings settings;
    // This must be a copy taken before the capture, which edits the map in place; save_shortcuts
    // puts it back when the write fails.
    const auto previous = settings.shortcuts;
    const CapturePress d[] = {press("D")};
    ASSERT_TRUE(capture_shortcut(settings, Action::Down, d).save_due);
    fail_next_settings_write();
    const auto message = save_shortcuts(settings, folder / "settings.json", previous);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Could not save shortcuts: ")) << *message;
    EXPECT_TRUE(settings.shortcuts.empty());
    // The failed save has undone the first capture, so D is free again and has to be captured
    // anew. The fault was meant for one write, so the save after it goes through.
    ASSERT_TRUE(capture_shortcut(settings, Action::Down, d).save_due);
    EXPECT_EQ(save_shortcuts(settings, folder / "settings.json", previous), std::nullopt);
    EXPECT_EQ(load_settings(folder / "settings.json").shortcuts.at("down").key, "D");
}

TEST(LanguageChoice, WritesTheStoreAndTheFileAndTakesEffectAtOnce) {
    platform::faults::Scope scope;
    TempFolder data;
    const std::string data_text = data.path().string();
    // data_text is a named variable declared before the environment, so the pointer from c_str()
    // stays valid for as long as the environment exists.
    ScopedEnvironment environment{{"LOCALAPPDATA", data_text.c_str()}};
    // Choosing the language already in use writes nothing, so the test must start from another one
    // than French.
    set_ui_language(UiLanguage::English);
    Settings settings;
    const auto path = data / "settings.json";
    EXPECT_EQ(choose_language(settings, path, UiLanguage::French), std::nullopt);
    EXPECT_EQ(ui_language(), UiLanguage::French);
    EXPECT_EQ(settings.language, std::optional<std::string>("fr"));
    EXPECT_EQ(load_settings(path).language, std::optional<std::string>("fr"));
    EXPECT_EQ(platform::read_user_value("Language"), std::optional<std::string>("fr"));

    // Picking the current language writes nothing.
    std::filesystem::remove(path);
    EXPECT_EQ(choose_language(settings, path, UiLanguage::French), std::nullopt);
    // The file was deleted just before the call, so a write would have brought it back.
    EXPECT_FALSE(std::filesystem::exists(path));

    // A failed write of the file is reported, and the new language stays.
    fail_next_settings_write();
    const auto message = choose_language(settings, path, UiLanguage::English);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Could not save the settings: ")) << *message;
    EXPECT_EQ(ui_language(), UiLanguage::English);
    // Unlike a failed shortcut save, nothing is rolled back: the setting, the running language and
    // the user store all keep English, and only the file lacks it.
    EXPECT_EQ(settings.language, std::optional<std::string>("en"));
    EXPECT_EQ(platform::read_user_value("Language"), std::optional<std::string>("en"));
    set_ui_language(UiLanguage::English);
}

}  // namespace
}  // namespace kestrane::ui
