// Key names, the bindings that actions have now, the lookup of a key press and the texts.
#include <gtest/gtest.h>

#include "app/translation.hpp"
#include "tests/support/temp_folder.hpp"
#include "ui/shortcuts.hpp"

namespace kestrane::ui {
namespace {

// An unknown name fails the running test but does not stop it; the default Key returned then lets
// the remaining checks run.
Key key(std::string_view name) {
    const auto found = key_from_name(name);
    EXPECT_TRUE(found) << name;
    return found.value_or(Key{});
}

// Actions without an entry here stay on their defaults. If an id is listed twice, insert keeps the
// first entry.
Settings with(std::initializer_list<std::pair<const std::string, Shortcut>> entries) {
    Settings settings;
    settings.shortcuts.insert(entries.begin(), entries.end());
    return settings;
}

TEST(KeyNames, ReadBackEveryNameAndTheArrowSpellings) {
    for (const auto name : {"Down", "Escape", "F35", "IntlBackslash", "Questionmark", "0", "Z"}) {
        EXPECT_EQ(key_name(key(name)), name);
    }
    // Both spellings give one Key, so bindings compared as keys match whichever spelling is
    // stored. Going back, key_name gives the short form, as "Down" shows above.
    EXPECT_EQ(key("ArrowUp"), key("Up"));
    EXPECT_EQ(key("ArrowLeft"), key("Left"));
    // Names must match exactly, including case: "z" is no key name, although the same text is
    // accepted as a layout character in the next test.
    for (const auto name : {"", "z", "up", "F36", "Arrow", "Esc"}) {
        EXPECT_FALSE(key_from_name(name)) << name;
    }
}

TEST(KeyNames, LayoutCharactersNameTheirKeys) {
    // The character a key gives on the user's layout decides which key it is.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"z", "Z"},          {"Q", "Q"},           {"7", "7"},
        {",", "Comma"},      {";", "Semicolon"},   {"'", "Quote"},
        {"\\", "Backslash"}, {"=", "Equals"},      {"\xC3\xA9", std::nullopt},
        {"", std::nullopt},  {"ab", std::nullopt}, {"^", std::nullopt},
    };
    for (const auto& [text, name] : cases) {
        const auto found = key_from_layout_text(text);
        // Presence is compared first, because the name check below is skipped when either side is
        // empty and would let a missing key pass unnoticed.
        EXPECT_EQ(found.has_value(), name.has_value()) << text;
        if (found && name) {
            EXPECT_EQ(key_name(*found), *name) << text;
        }
    }
}

TEST(ActionForKey, DefaultsAndModifiersMustMatchExactly) {
    const Settings defaults;
    struct Case {
        std::string_view key;
        KeyModifiers modifiers;
        Action action;
    };
    // R shows the rule: alone it rotates right, with Shift left, and with Ctrl it does nothing
    // rather than falling back to the plain binding. Command held with F5 also leaves no match.
    const Case cases[] = {
        {"Up", {}, Action::Keep},
        {"Down", {}, Action::Reject},
        {"Z", {.ctrl = true}, Action::Undo},
        {"Z", {}, Action::Zoom},
        {"R", {}, Action::RotateRight},
        {"R", {.shift = true}, Action::RotateLeft},
        {"R", {.ctrl = true}, Action::None},
        {"Up", {.alt = true}, Action::None},
        {"Enter", {}, Action::Expand},
        {"Escape", {}, Action::Collapse},
        {"Right", {}, Action::Next},
        {"Left", {}, Action::Previous},
        {"F5", {}, Action::Refresh},
        {"F5", {.command = true}, Action::None},
        {"A", {}, Action::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(action_for_key(defaults, key(c.key), c.modifiers), c.action) << c.key;
    }
}

TEST(EffectiveShortcut, StoredEntriesReplaceAndHideDefaults) {
    // A removed binding: keep is not assigned and the up arrow does nothing.
    const Settings removed = with({{"keep", Shortcut{}}});
    // An entry with an empty shortcut differs from a missing entry: the first means no key, the
    // second means the default.
    EXPECT_EQ(effective_shortcut(removed, Action::Keep), Shortcut{});
    EXPECT_EQ(action_for_key(removed, key("Up"), {}), Action::None);

    // Another action took the up arrow: keep loses its default until that entry changes.
    Settings taken = with({{"reject", Shortcut{"Up"}}});
    // The entry says "Up" and the default of keep says "ArrowUp", so the clash is only found when
    // both are compared as keys and not as text.
    EXPECT_EQ(effective_shortcut(taken, Action::Keep), Shortcut{});
    EXPECT_EQ(action_for_key(taken, key("Up"), {}), Action::Reject);
    taken.shortcuts["reject"] = Shortcut{"X"};
    // The default returns without any change to an entry for keep, since the effective shortcut is
    // worked out from the current map on each call.
    EXPECT_EQ(effective_shortcut(taken, Action::Keep), Shortcut{"ArrowUp"});

    // An entry under an unknown id still hides a default; an unreadable key hides nothing.
    EXPECT_EQ(effective_shortcut(with({{"later", Shortcut{"F5"}}}), Action::Refresh), Shortcut{});
    const Settings unreadable = with({{"zoom", Shortcut{"NoSuchKey"}}});
    // The unreadable entry still replaces the default of zoom itself, so plain Z does nothing,
    // while Ctrl+Z of undo is untouched.
    EXPECT_EQ(action_for_key(unreadable, key("Z"), {}), Action::None);
    EXPECT_EQ(effective_shortcut(unreadable, Action::Undo).key, "Z");
    EXPECT_EQ(shortcut_text(effective_shortcut(unreadable, Action::Zoom)), "NoSuchKey");

    // Two entries with one combination: the lower action index wins.
    const Settings twice = with({{"open", Shortcut{"O"}}, {"refresh", Shortcut{"O"}}});
    EXPECT_EQ(action_for_key(twice, key("O"), {}), Action::Open);
    EXPECT_EQ(effective_shortcut(Settings{}, Action::None), Shortcut{});
}

TEST(ShortcutTexts, ShowCombinationsLabelsAndTooltips) {
    // The flags after the key are Ctrl, Shift and Alt in that order, while the text puts Alt
    // before Shift. The label follows the stored spelling: "ArrowUp" and "Up" are one key but read
    // differently.
    const std::pair<Shortcut, std::string_view> cases[] = {
        {Shortcut{"Z", true}, "Ctrl+Z"}, {Shortcut{"ArrowUp"}, "Up arrow"},
        {Shortcut{"Up"}, "Up"},          {Shortcut{"F5", true, true, true}, "Ctrl+Alt+Shift+F5"},
        {Shortcut{"Escape"}, "Esc"},     {Shortcut{}, "Not assigned"},
    };
    for (const auto& [shortcut, text] : cases) {
        EXPECT_EQ(shortcut_text(shortcut), text);
    }
    const Settings defaults;
    EXPECT_EQ(action_tooltip(defaults, Action::Undo), "Undo \u00B7 Ctrl+Z");
    // Without a binding the tooltip is the label alone, with no separator after it.
    EXPECT_EQ(action_tooltip(defaults, Action::KeepAll), "Keep all remaining");
    EXPECT_EQ(action_label(Action::None), "Keep photo");
    EXPECT_EQ(action_id(Action::RotateLeft), "rotate_left");

    // The language is shared by the whole process, so it must be set back to English at the end or
    // later tests would compare against French texts. The checks in between are EXPECT, which do
    // not leave the test early.
    set_ui_language(UiLanguage::French);
    EXPECT_EQ(shortcut_text(Shortcut{"R", false, true}), "Maj+R");
    EXPECT_EQ(action_tooltip(with({{"undo", Shortcut{}}}), Action::Undo), translate(true, "Undo"));
    set_ui_language(UiLanguage::English);
}

TEST(ShortcutCapture, StoresFreeCombinationsAndRefusesTakenOnes) {
    using Outcome = CaptureStep::Outcome;
    // One Settings object goes through all the rows, so their order matters: a stored row changes
    // what the following rows start from.
    Settings settings;
    struct Case {
        const char* what;
        std::optional<std::string_view> key;
        KeyModifiers modifiers;
        Outcome outcome;
        std::optional<std::string_view> message;
    };
    // A combination counts as taken when another action has it now, by default or by entry: Ctrl+Z
    // is refused though the map is still empty. Right is accepted because it belongs to Next, the
    // action being captured. The refusal names the pressed key, hence "Up" and not "Up arrow".
    const Case cases[] = {
        {"Escape cancels", "Escape", {}, Outcome::Cancelled, std::nullopt},
        {"the Command key is skipped", "K", {.command = true}, Outcome::Skipped, std::nullopt},
        {"an unknown key", std::nullopt, {}, Outcome::Refused, "Unknown key"},
        {"the default of undo is taken",
         "Z",
         {.ctrl = true},
         Outcome::Refused,
         "Ctrl+Z is already used for Undo."},
        {"an arrow of another action",
         "Up",
         {},
         Outcome::Refused,
         "Up is already used for Keep photo."},
        {"its own default is free for it", "Right", {}, Outcome::Stored, std::nullopt},
        {"Alt makes another combination",
         "Z",
         {.ctrl = true, .alt = true},
         Outcome::Stored,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Key> pressed = c.key ? key_from_name(*c.key) : std::optional<Key>{};
        const CaptureStep step = capture_key_press(settings, Action::Next, pressed, c.modifiers);
        EXPECT_EQ(step.outcome, c.outcome) << c.what;
        EXPECT_EQ(step.message, c.message ? std::optional<std::string>(*c.message) : std::nullopt)
            << c.what;
    }
    // The arrow is stored under its own list name and shown as stored; the last capture wins.
    EXPECT_EQ(settings.shortcuts.at("next"), (Shortcut{"Z", true, false, true}));
    EXPECT_EQ(action_for_key(settings, key("Z"), {.ctrl = true, .alt = true}), Action::Next);
    // The Right arrow was the default of Next and was also stored for a moment, but the later
    // Ctrl+Alt+Z replaced that entry, so the arrow is free.
    EXPECT_EQ(action_for_key(settings, key("Right"), {}), Action::None);
}

TEST(SaveShortcuts, AFailedWriteRestoresThePreviousMap) {
    kestrane::testing::TempFolder folder;
    Settings settings = with({{"keep", Shortcut{"K"}}});
    // The copy must be taken before the edit, because save_shortcuts puts back exactly the map it
    // is given when the write fails.
    const auto previous = settings.shortcuts;
    settings.shortcuts["keep"] = Shortcut{"J"};
    // A file in the way of the settings folder makes the write fail.
    folder.write("blocked", "");
    const auto message = save_shortcuts(settings, folder / "blocked" / "settings.json", previous);
    // A returned message means failure and an empty result means success. This is an ASSERT since
    // the next line dereferences the message.
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Could not save shortcuts: ")) << *message;
    EXPECT_EQ(settings.shortcuts, previous);

    // The failed save has put K back, so the edit is made again before the second attempt.
    settings.shortcuts["keep"] = Shortcut{"J"};
    EXPECT_FALSE(save_shortcuts(settings, folder / "settings.json", previous));
    // Reading the file back shows that J reached the disk and not only the map in memory.
    EXPECT_EQ(load_settings(folder / "settings.json").shortcuts.at("keep"), Shortcut{"J"});
}

}  // namespace
}  // namespace kestrane::ui
