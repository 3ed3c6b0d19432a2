// The settings window of the App: language, the shortcut editor with its key capture, and the
// mouse legend with the button swap, over a backdrop that keeps the rest of the window from
// reacting. UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/translation.hpp"
#include "ui/app.hpp"
#include "ui/glfw_keys.hpp"
#include "ui/language_choice.hpp"
#include "ui/shortcut_capture.hpp"
#include "ui/toolbar.hpp"
#include "ui/top_bar_rules.hpp"

namespace kestrane::ui {
namespace {

// Shared by the heading, the wrapped texts and the shortcut list, so that their right edges agree.
constexpr float body_width = 430;
constexpr float binding_width = 140;
constexpr float binding_height = 25;
constexpr ImU32 accent_blue = IM_COL32(88, 166, 255, 255);
constexpr ImU32 failure_red = IM_COL32(248, 81, 73, 255);
constexpr ImU32 weak_text = IM_COL32(139, 152, 165, 255);
constexpr ImU32 backdrop = IM_COL32(0, 0, 0, 100);
constexpr ImU32 binding_fill = IM_COL32(28, 35, 44, 255);
constexpr ImU32 binding_selected = IM_COL32(31, 58, 95, 255);

std::string translated(std::string_view english) {
    return std::string(translate(ui_is_french(), english));
}

// Takes the text as a range: the view needs no terminating zero, and a percent sign is not read as
// a format.
void text(std::string_view value) {
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
}

void coloured_text(ImU32 colour, std::string_view value) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text(value);
    ImGui::PopStyleColor();
}

// The wrap position is window-local, hence the cursor's x plus the width and not the width alone.
void wrapped_weak_text(std::string_view value) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width);
    coloured_text(weak_text, value);
    ImGui::PopTextWrapPos();
}

// Reads the item submitted last, so it has to be called right after the control it measures,
// before another item follows. The result is in screen coordinates.
OutlinePoint item_centre() {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    return {(min.x + max.x) / 2, (min.y + max.y) / 2};
}

// Looks through this frame's key events for a fresh press. Repeats do not count, so holding Esc
// down after it has ended a capture does not go on to close the window.
bool escape_pressed(const MainWindow& window) {
    const auto escape = key_from_name("Escape");
    for (const auto& event : window.frame_events()) {
        const auto* key = std::get_if<KeyEvent>(&event);
        if (key != nullptr && key->pressed && !key->repeat && key_of_glfw(key->key) == escape) {
            return true;
        }
    }
    return false;
}

// A button whose text is drawn as it is: a stored key name may hold anything, "##" included.
bool binding_button(const std::string& label, bool selected) {
    // The id is the same in each row; the `PushID` in `shortcut_rows` keeps the rows apart.
    const bool clicked = ImGui::InvisibleButton("binding", ImVec2(binding_width, binding_height));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, selected ? binding_selected : binding_fill, 4);
    if (ImGui::IsItemHovered() || selected) {
        painter.AddRect(min, max, accent_blue, 4);
    }
    // 140 - 12 leaves the text at most 128 wide, that is 6 free on each side.
    const std::string shown = ellipsized(label, binding_width - 12);
    // The `false` measures the part from "##" on as well; with it hidden, such a name would be
    // measured too narrow and drawn off centre.
    const ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false);
    // `true` intersects with the clip already set, so a row scrolled partly out of the list does
    // not draw outside it.
    painter.PushClipRect(min, max, true);
    painter.AddText(ImVec2((min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2),
                    ImGui::GetColorU32(ImGuiCol_Text), shown.data(), shown.data() + shown.size());
    painter.PopClipRect();
    return clicked;
}

}  // namespace

// Runs one frame of the open settings window: first the capture takes the frame's keys, then the
// window is drawn, then changes are saved and closing is handled. With the capture first, a new
// binding already shows in this frame, and a click that starts a capture receives keys from the
// next frame on.
void App::settings_window_step(MainWindow& window) {
    // Noted before the capture runs, because the capture may end in this very frame. Without it,
    // the Esc that cancels a capture would also close the window.
    const bool capture_was_running = panels_.capturing_action != Action::None;
    const auto before_window = settings_.shortcuts;
    run_shortcut_capture(window);
    bool shortcuts_changed = false;
    settings_window(shortcuts_changed);
    // The flag reports the remove and restore buttons; a captured shortcut is saved in
    // `run_shortcut_capture`. Without a settings path the change stays in memory.
    if (shortcuts_changed && settings_path_) {
        if (auto message = save_shortcuts(settings_, *settings_path_, before_window)) {
            panels_.capture_message = std::move(message);
        }
    }
    if (!capture_was_running && escape_pressed(window)) {
        settings_open_ = false;
    }
    // Reached through Esc above or through Done in `settings_heading`; a capture or message left
    // standing would reappear when the window is next opened.
    if (!settings_open_) {
        panels_.capturing_action = Action::None;
        panels_.capture_message.reset();
    }
}

void App::run_shortcut_capture(const MainWindow& window) {
    if (panels_.capturing_action == Action::None) {
        return;
    }
    // Copied before `capture_shortcut` gets the settings, since `save_shortcuts` is handed the
    // earlier bindings as well.
    const auto previous = settings_.shortcuts;
    std::vector<CapturePress> presses;
    for (const auto& event : window.frame_events()) {
        const auto* key = std::get_if<KeyEvent>(&event);
        // Only fresh presses count; a key held down would otherwise arrive again with each repeat.
        if (key != nullptr && key->pressed && !key->repeat) {
            const Modifiers& held = key->modifiers;
            presses.push_back({key_of_glfw(key->key), {held.ctrl, held.shift, held.alt, false}});
        }
    }
    const CaptureFrame step = capture_shortcut(settings_, panels_.capturing_action, presses);
    if (!step.running) {
        panels_.capturing_action = Action::None;
    }
    // The order decides which message stays: the old one is cleared first, then the step's own is
    // set, and a failed save below replaces both.
    if (step.clear_message) {
        panels_.capture_message.reset();
    }
    if (step.message) {
        panels_.capture_message = step.message;
    }
    if (step.save_due && settings_path_) {
        if (auto message = save_shortcuts(settings_, *settings_path_, previous)) {
            panels_.capture_message = std::move(message);
        }
    }
}

// Draws two windows per frame: a full-size backdrop, then the centred panel. The stacking calls
// need both windows to exist, so they come after the panel's `Begin`.
void App::settings_window(bool& shortcuts_changed) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The backdrop takes every click and drag, so that nothing underneath reacts.
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, backdrop);
    ImGui::Begin("settings backdrop", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    // One invisible item over the whole content area, registered for all three buttons; by default
    // it would react to the left one only.
    ImGui::InvisibleButton("backdrop", ImGui::GetContentRegionAvail(),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    // Has to be fetched before `End`, after which the backdrop is no longer the current window.
    ImGuiWindow* backdrop_window = ImGui::GetCurrentWindow();
    ImGui::End();

    // The pivot (0.5, 0.5) puts the panel's middle on the viewport's middle. It is set every
    // frame, so the panel stays centred when its automatic size changes.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2),
        ImGuiCond_Always, ImVec2(0.5F, 0.5F));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 14));
    ImGui::Begin("settings", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    // The styles are popped right after `Begin`, which has already taken them over, so that they
    // do not reach the child list or the language menu.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    // The backdrop lies over the gallery (a window that never comes to the front is created
    // behind the others) and right behind the panel, whose menus stay above it.
    if (ImGui::IsWindowAppearing()) {
        // Only on the frame of appearing: done every frame, it would lift the panel over its own
        // open language menu.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    }
    ImGui::BringWindowToDisplayBehind(backdrop_window, ImGui::GetCurrentWindow());
    settings_window_body(shortcuts_changed, viewport->WorkSize.y);
    ImGui::End();
}

void App::settings_window_body(bool& shortcuts_changed, float content_height) {
    settings_heading();
    language_section();
    ImGui::Separator();
    wrapped_weak_text(translated("Click a shortcut, then press your new combination."));
    if (panels_.capturing_action != Action::None) {
        coloured_text(accent_blue,
                      translate_with_args("{action}: press keys · Esc cancels",
                                          {{"action", action_label(panels_.capturing_action)}}));
    }
    if (panels_.capture_message) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width);
        coloured_text(failure_red, *panels_.capture_message);
        ImGui::PopTextWrapPos();
    }
    ImGui::Separator();
    // The list gets what 220 units for the other sections leave, but at least 120: a height of 800
    // gives 580, a height of 300 gives 120.
    const float most = std::max(120.0F, content_height - 220);
    // The content height is known only after the list has been drawn once, so the first frame
    // takes the largest height and later ones shrink to the height measured last.
    const float wanted = panels_.shortcut_list_height > 0 ? panels_.shortcut_list_height : most;
    ImGui::BeginChild("shortcut list", ImVec2(body_width, std::min(most, wanted)));
    shortcut_rows(shortcuts_changed);
    ImGui::Separator();
    mouse_section();
    // The cursor position includes the scroll offset, so this is the full content height wherever
    // the list is scrolled to. It must be read before `EndChild`, while the list is the current
    // window.
    panels_.shortcut_list_height = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    ImGui::Separator();
    if (ImGui::Button(translated("Restore default shortcuts").c_str())) {
        restore_default_shortcuts(settings_);
        // A running capture ends here, so that the next key press does not overwrite a restored
        // default.
        panels_.capturing_action = Action::None;
        panels_.capture_message.reset();
        shortcuts_changed = true;
    }
}

void App::settings_heading() {
    const float start = ImGui::GetCursorPosX();
    ImGui::SetWindowFontScale(1.25F);
    text(translated("Settings"));
    // Reset before "Done" is measured, as `CalcTextSize` uses the current font scale.
    ImGui::SetWindowFontScale(1);
    const std::string done = translated("Done");
    const float done_width =
        ImGui::CalcTextSize(done.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    // Places the button so that it ends at the body's right edge: with a start of 16 and a width
    // of 50 it begins at 396 and ends at 446, which is 16 + 430.
    ImGui::SameLine(start + body_width - done_width);
    if (ImGui::Button((done + "##done").c_str())) {
        settings_open_ = false;
    }
    panels_.done_target = item_centre();
}

void App::language_section() {
    text(translated("Language"));
    ImGui::SameLine();
    const UiLanguage current = ui_language();
    ImGui::SetNextItemWidth(180);
    const bool open = ImGui::BeginCombo("##language", std::string(language_name(current)).c_str());
    panels_.language_box_target = item_centre();
    // Emptied every frame and filled only while the menu is open, so a closed menu leaves no entry
    // centres behind.
    panels_.language_entry_targets.clear();
    if (open) {
        for (const UiLanguage language : {UiLanguage::English, UiLanguage::French}) {
            const std::string name(language_name(language));
            const bool picked = ImGui::Selectable(name.c_str(), language == current);
            panels_.language_entry_targets.emplace_back(language, item_centre());
            // Picking the language already in use changes nothing and saves nothing.
            if (picked && language != current) {
                // A failure goes to the application's notice, not to the panel's message line,
                // which belongs to the shortcuts.
                if (auto failure = choose_language(settings_, settings_path_, language)) {
                    set_notice(std::move(*failure));
                }
            }
        }
        ImGui::EndCombo();
    }
}

void App::shortcut_rows(bool& shortcuts_changed) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10, 3.5F));
    if (!ImGui::BeginTable("shortcuts", 3, ImGuiTableFlags_None)) {
        // `EndTable` may only follow a `BeginTable` that returned true, but the pushed style has
        // to be popped on this path too.
        ImGui::PopStyleVar();
        return;
    }
    // The label takes what the binding and remove buttons leave of the row.
    ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("binding", ImGuiTableColumnFlags_WidthFixed, binding_width);
    ImGui::TableSetupColumn("remove", ImGuiTableColumnFlags_WidthFixed,
                            ImGui::CalcTextSize("\u00D7").x + 2 * ImGui::GetStyle().FramePadding.x);
    for (std::uint8_t index = 0; index < action_count; ++index) {
        // Relies on the actions being numbered from 0 without gaps; the same index selects the
        // entry in `binding_targets`.
        const auto action = static_cast<Action>(index);
        ImGui::PushID(index);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        text(action_label(action));
        ImGui::TableNextColumn();
        const bool capturing = panels_.capturing_action == action;
        const std::string label = capturing ? translated("Press keys…")
                                            : shortcut_text(effective_shortcut(settings_, action));
        const bool clicked = binding_button(label, capturing);
        // The button's drawing calls submit no item, so the invisible button is still the last one
        // here.
        panels_.binding_targets[index] = item_centre();
        // A click on another row while a capture runs moves the capture to that row.
        if (clicked) {
            panels_.capturing_action = action;
            panels_.capture_message.reset();
        }
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("\u00D7")) {
            remove_shortcut(settings_, action);
            // Ends the capture even when it belongs to another row. The save follows in
            // `settings_window_step` through the flag.
            panels_.capturing_action = Action::None;
            panels_.capture_message.reset();
            shortcuts_changed = true;
        }
        if (ImGui::IsItemHovered()) {
            hover_text(translated("Remove this shortcut"));
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void App::mouse_section() {
    text(translated("Mouse"));
    text(click_legend(settings_.swapped));
    wrapped_weak_text(translated("Middle / Ctrl+click: reject all up to here"));
    wrapped_weak_text(
        translated("Drag at 100%: pan · Wheel over the size slider: resize thumbnails"));
    // The checkbox writes straight into the settings, so the legend drawn above it follows in the
    // next frame.
    ImGui::Checkbox((translated("Swap left and right clicks") + "##swap").c_str(),
                    &settings_.swapped);
}

}  // namespace kestrane::ui
