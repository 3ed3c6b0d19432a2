// The view shown while no folder is open, and opening the open folder or one of its sorting
// folders in the file manager. UI thread only.
#include <imgui.h>

#include <cmath>

#include "app/translation.hpp"
#include "app/unicode.hpp"
#include "ui/app.hpp"
#include "ui/mouse.hpp"

namespace kestrane::ui {
namespace {

// Centres one line in the window's content region. Text wider than the region would get a start
// left of the edge, so the maximum pins it there: with edges 8 and 400, a width of 100 starts at
// 150, while 500 gives -50 and becomes 8.
void centred_text(std::string_view text, bool weak = false) {
    // A string_view need not end in a null, which the ImGui calls below rely on.
    const std::string owned(text);
    const float width = ImGui::CalcTextSize(owned.c_str()).x;
    ImGui::SetCursorPosX(std::max((ImGui::GetWindowContentRegionMax().x - width) / 2,
                                  ImGui::GetWindowContentRegionMin().x));
    if (weak) {
        // The "%s" keeps percent signs in the text from being read as format codes.
        ImGui::TextDisabled("%s", owned.c_str());
    } else {
        ImGui::TextUnformatted(owned.c_str());
    }
}

}  // namespace

void App::empty_state() {
    const bool french = ui_is_french();
    const float column = ImGui::GetWindowContentRegionMax().x;
    // The scale stays on the window until reset, and CalcTextSize follows it, so the heading is
    // centred at its enlarged width.
    ImGui::SetWindowFontScale(1.4F);
    centred_text(translate(french, "Open a photo folder"));
    ImGui::SetWindowFontScale(1);
    ImGui::Dummy(ImVec2(0, 12));
    centred_text(translate(french, "Drop a folder of photos here, or open one to start sorting."));
    ImGui::Dummy(ImVec2(0, 20));
    const std::string open(translate(french, "Open folder"));
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // A button is its label plus padding on both sides. The "##empty" suffix is only part of the
    // ImGui id and is not drawn, so the measured label leaves it out.
    ImGui::SetCursorPosX((column - ImGui::CalcTextSize(open.c_str()).x - 2 * padding.x) / 2);
    if (ImGui::Button((open + "##empty").c_str())) {
        run_action(Action::Open);
    }
    ImGui::Dummy(ImVec2(0, 28));
    // The pictogram is 64 points high and proportioned 30 to 46, centred in a 48 by 64 space.
    ImGui::SetCursorPosX((column - 48) / 2);
    // Taken before Dummy advances the cursor. Draw lists use screen coordinates and reserve no
    // layout space, hence the Dummy of the same size.
    const ImVec2 space = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(48, 64));
    // About 41.7 wide, leaving roughly 3.1 free on each side of the 48.
    const float width = 64.0F * 30 / 46;
    paint_mouse(*ImGui::GetWindowDrawList(), space.x + (48 - width) / 2, space.y,
                space.x + (48 + width) / 2, space.y + 64, settings_.swapped);
    ImGui::Dummy(ImVec2(0, 8));
    const bool swapped = settings_.swapped;
    centred_text(translate(french, swapped ? "Left click: reject" : "Left click: keep"));
    centred_text(translate(french, swapped ? "Right click: keep" : "Right click: reject"));
    centred_text(action_tooltip(settings_, Action::Undo));
    ImGui::Dummy(ImVec2(0, 20));
    centred_text(
        translate(french, "Nothing is deleted. Keep and reject move photos into separate folders."),
        true);
}

void App::open_sorting_folder(bool rejected) {
    if (!folder_path_) {
        return;
    }
    const std::filesystem::path folder = *folder_path_ / (rejected ? "rejected" : "keep");
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be checked counts as not a
    // directory and ends in the notice below.
    if (std::filesystem::is_directory(folder, error)) {
        open_in_file_manager(folder);
        return;
    }
    const std::string shown = to_valid_utf8(folder.native());
    set_notice(translate_with_args("{folder} does not exist yet: sort a photo into it first.",
                                   {{"folder", shown}}));
}

void App::open_in_file_manager(const std::filesystem::path& folder) {
    auto signal = window_.repaint_signal();
    // The callback captures its own copy of signal, so it does not reach back into App to ask for
    // a repaint. A returned failure becomes the notice.
    if (auto failure = file_manager_.open(folder, [signal] { signal->request(); })) {
        set_notice(std::move(*failure));
    }
}

}  // namespace kestrane::ui
