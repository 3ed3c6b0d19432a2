// The full-screen viewer of the App: the current photo fitted or at 100 % with panning, its
// two overlay buttons, sorting with a click, and the preloading of its neighbours. UI thread
// only.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/rotation.hpp"
#include "app/translation.hpp"
#include "ui/app.hpp"
#include "ui/grid.hpp"
#include "ui/toolbar.hpp"
#include "ui/viewer_geometry.hpp"

namespace kestrane::ui {
namespace {

constexpr ImU32 weak_text = IM_COL32(139, 152, 165, 255);
constexpr ImU32 amber = IM_COL32(210, 153, 34, 255);
constexpr ImU32 button_face = IM_COL32(0, 0, 0, 220);
constexpr ImU32 icon_idle = IM_COL32(230, 237, 243, 255);
constexpr ImU32 icon_hovered = IM_COL32(88, 166, 255, 255);
constexpr float placeholder_text_size = 16;
constexpr float raw_note_size = 14;
constexpr float raw_note_inset = 12;

ViewerVec vec(ImVec2 v) {
    return {v.x, v.y};
}
ImVec2 imvec(ViewerVec v) {
    return {v.x, v.y};
}

// The texture's size in pixels; an animation's frame size.
std::pair<std::uint32_t, std::uint32_t> pixel_size(const ImageEntry& entry) {
    // A null handle or animation gives 0 by 0, which `viewer_display_size` answers with no size,
    // so `show_viewer` draws nothing for it.
    if (const auto* still = std::get_if<TextureHandle>(&entry)) {
        return *still ? std::pair{(*still)->width(), (*still)->height()} : std::pair{0U, 0U};
    }
    const auto& animation = std::get<std::shared_ptr<const Animation>>(entry);
    if (!animation) {
        return {0, 0};
    }
    return {static_cast<std::uint32_t>(animation->size.x),
            static_cast<std::uint32_t>(animation->size.y)};
}

// A rounded button over the picture, named by its text and the photo's id.
ControlResponse overlay_icon_button(const CellRect& rect, const char* name, IconKind icon) {
    const ImVec2 min(rect.min_x, rect.min_y);
    const ImVec2 max(rect.max_x, rect.max_y);
    ImGui::SetCursorScreenPos(min);
    // ImGui does not accept an invisible button with a zero side, hence the minimum of 1. The face
    // and icon go to the window's draw list at the time of the call, so the picture must have been
    // painted before.
    const bool clicked = ImGui::InvisibleButton(
        name, ImVec2(std::max(rect.width(), 1.0F), std::max(rect.height(), 1.0F)));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, button_face, 7);
    paint_icon(painter, min.x, min.y, max.x, max.y, icon, hovered ? icon_hovered : icon_idle);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return {clicked, hovered, min, max};
}

void centred_text(ImDrawList& painter, const ViewerRect& area, const std::string& text) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 size = font->CalcTextSizeA(placeholder_text_size, FLT_MAX, 0, text.c_str());
    const ViewerVec centre = area.centre();
    painter.AddText(font, placeholder_text_size,
                    ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), weak_text, text.c_str());
}

}  // namespace

// Runs once per frame in a fixed order: the invisible button over the whole area, the image
// requests, the painting, the overlay buttons, then the sorting click and the preloading. Later
// steps rely on earlier ones, since the overlay buttons must lie above the picture and must get
// their chance at a click before it can sort the photo.
void App::show_viewer(MainWindow& window) {
    const std::uint64_t current = displayed_.current_index;
    // Photos and turns are separate vectors, so the index is checked against both before either is
    // read.
    if (current >= displayed_.photos.size() || current >= displayed_.turns.size()) {
        return;
    }
    const Photo& photo = displayed_.photos[current];
    const std::uint8_t turns = displayed_.turns[current];
    const std::vector<std::filesystem::path>& files = *photo.files;

    const char* id_bytes = reinterpret_cast<const char*>(&photo.id);
    // The raw bytes of the id seed the ImGui ids below. Each photo thus has its own widgets, and a
    // press begun on one photo cannot end as a click on the next. Every way out from here on needs
    // the matching `PopID`.
    ImGui::PushID(id_bytes, id_bytes + sizeof photo.id);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const ViewerRect area{vec(origin), {origin.x + available.x, origin.y + available.y}};
    const bool area_clicked = ImGui::InvisibleButton(
        "picture", ImVec2(std::max(available.x, 1.0F), std::max(available.y, 1.0F)),
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
            ImGuiButtonFlags_MouseButtonMiddle);
    // Lets the overlay buttons, submitted later on top of this item, take hover and clicks from
    // it. This call and `IsItemActive` refer to the last submitted item, so both must stay ahead
    // of any other widget.
    ImGui::SetItemAllowOverlap();
    const bool area_active = ImGui::IsItemActive();

    const float ppp = window.pixels_per_point();
    const std::uint32_t fitted_size =
        viewer_decode_size(files, photo.aspect_ratio, turns, available.x, available.y, ppp);
    const std::filesystem::path& fitted_file = fit_file(files);

    // The picture: fitted, or at 100 % the native image of the RAW (its JPEG when the RAW has
    // no native image) while it is there, else the fitted one.
    std::optional<ImageEntry> entry;
    bool native = false;
    bool raw_note = false;
    // `chosen` and `asked_size` follow the request the view is waiting for; the error lookup below
    // uses them as its key and would miss the failure if they went out of step.
    std::uint32_t asked_size = fitted_size;
    std::filesystem::path chosen = fitted_file;
    if (!actual_size_) {
        entry = textures_->request_image(fitted_file, fitted_size);
    } else {
        asked_size = 0;
        chosen = full_size_file(files);
        // A recorded failure of the full-size file switches to the fitted file at size 0 and shows
        // the amber note. When both are the same file there is nothing to switch to, and its error
        // text can appear instead.
        if (textures_->errors().contains(ImageKey{chosen, 0}) && chosen != fitted_file) {
            chosen = fitted_file;
            raw_note = true;
        }
        const auto answer = textures_->request_image(chosen, 0);
        if (auto full = textures_->find_image({chosen, 0})) {
            entry = std::move(full);
            native = true;
        } else if (auto fitted = textures_->find_image({fitted_file, fitted_size})) {
            entry = std::move(fitted);
        } else {
            entry = answer;
        }
    }

    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (!entry) {
        const auto error = textures_->errors().find(ImageKey{chosen, asked_size});
        centred_text(painter, area,
                     error != textures_->errors().end()
                         ? error->second
                         : std::string(translate(ui_is_french(), "Loading full resolution…")));
    } else {
        const auto [width, height] = pixel_size(*entry);
        if (const auto size = viewer_display_size(width, height, turns, area.size(), native, ppp)) {
            // Each frame adds only its own mouse movement, so the offset builds up over the drag.
            // Requiring the area to be active keeps drags begun on an overlay button from moving
            // the picture.
            if (actual_size_ && area_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
                const ImVec2 delta = ImGui::GetIO().MouseDelta;
                viewer_pan_ = ImVec2(viewer_pan_.x + delta.x, viewer_pan_.y + delta.y);
            }
            viewer_pan_ = imvec(clamp_pan(vec(viewer_pan_), *size, area.size()));
            const ViewerRect rect = picture_rect(area, *size, vec(viewer_pan_));
            // At 100 % the picture can be larger than the area and would otherwise paint over its
            // surroundings.
            painter.PushClipRect(imvec(area.min), imvec(area.max), true);
            animation_frame_at(painter, imvec(rect.min), imvec(rect.max), *entry, turns, window);
            painter.PopClipRect();
        }
    }
    if (raw_note) {
        painter.AddText(ImGui::GetFont(), raw_note_size,
                        ImVec2(area.min.x + raw_note_inset, area.min.y + raw_note_inset), amber,
                        std::string(translate(ui_is_french(),
                                              "JPEG preview · RAW native resolution unavailable"))
                            .c_str());
    }

    // A click that rotated or closed ends the frame's work here, so it can neither sort the photo
    // nor start preloading.
    if (viewer_buttons(photo, area)) {
        ImGui::PopID();
        return;
    }
    // At 100 % the left button pans, so clicks sort only in the fitted view.
    if (area_clicked && !busy_.busy && !settings_open_ && !actual_size_) {
        sort_from_viewer_click(current, photo.id);
    }
    ImGui::PopID();
    preload_neighbours(area.size(), ppp);
}

// Returns true only when a click was acted on, which tells `show_viewer` to stop for this frame.
bool App::viewer_buttons(const Photo& photo, const ViewerRect& area) {
    const OverlayButtons buttons =
        overlay_buttons(CellRect{area.min.x, area.min.y, area.max.x, area.max.y});
    const bool french = ui_is_french();
    // The rotate button is optional in the layout, while the collapse button takes the `expand`
    // place, which is always present.
    if (buttons.rotate) {
        const ControlResponse rotate =
            overlay_icon_button(*buttons.rotate, "rotate", IconKind::RotateArrow);
        if (rotate.hovered) {
            // The hint follows the file shown in the fitted view: its rotation class decides
            // whether the text speaks of turning the file or only the display.
            const bool edited =
                rotation_class(fit_file(*photo.files)) != RotationClass::DisplayOnly;
            hover_text(action_tooltip(settings_, Action::RotateRight) + " \u00B7 " +
                       std::string(translate(french, "Shift+click: rotate left")) + "\n" +
                       std::string(translate(french, edited ? "The file is turned, without loss"
                                                            : "RAW, HEIC and similar files are "
                                                              "never changed: the turn is only "
                                                              "shown")));
        }
        if (rotate.clicked && !settings_open_) {
            // The flag is true for a right turn; holding Shift inverts it to left.
            send_command(EngineCommand{EngineCommand::Rotate{!ImGui::GetIO().KeyShift, photo.id}});
            return true;
        }
    }
    const ControlResponse collapse =
        overlay_icon_button(buttons.expand, "collapse", IconKind::CollapseCorners);
    // Recorded whether hovered or not, so the target follows the button when the area changes
    // size.
    panels_.collapse_target = OutlinePoint{collapse.centre().x, collapse.centre().y};
    if (collapse.hovered) {
        hover_text(action_tooltip(settings_, Action::Collapse));
    }
    if (collapse.clicked) {
        close_viewer();
        scroll_to_current_ = true;
        return true;
    }
    return false;
}

// The invisible button reports a click without saying which mouse button made it, so this looks
// for the one released in the current frame. The loop relies on ImGui numbering left, right and
// middle as 0, 1 and 2; if several are released together, the highest number wins.
void App::sort_from_viewer_click(std::uint64_t current, std::uint64_t id) {
    const ImGuiIO& io = ImGui::GetIO();
    int button = -1;
    for (int candidate = ImGuiMouseButton_Left; candidate <= ImGuiMouseButton_Middle; ++candidate) {
        if (ImGui::IsMouseReleased(candidate)) {
            button = candidate;
        }
    }
    // A release that ends a drag is no click.
    if (button < 0 || ImGui::IsMouseDragPastThreshold(button)) {
        return;
    }
    const bool secondary = button == ImGuiMouseButton_Right;
    const bool range = io.KeyCtrl || button == ImGuiMouseButton_Middle;
    if (range) {
        // A range sort always rejects, whatever `swapped` says, in line with the legend's hover
        // text.
        request_sort(ids_up_to(displayed_.photos, current), true);
    } else {
        // The second argument means reject. Unswapped, left gives false and keeps, right gives
        // true and rejects; with `swapped` set the comparison turns both around, matching
        // `click_legend`.
        request_sort({id}, secondary != settings_.swapped);
    }
}

void App::preload_neighbours(ViewerVec area, float pixels_per_point) {
    for (const PreloadTarget& target :
         preload_targets(displayed_.current_index, displayed_.photos.size())) {
        const Photo& neighbour = displayed_.photos[target.index];
        // A neighbour without a recorded turn counts as unturned, so a shorter `turns` vector is
        // harmless here.
        const std::uint8_t turns =
            target.index < displayed_.turns.size() ? displayed_.turns[target.index] : 0;
        // Must be computed just as `show_viewer` does for the current photo: images are looked up
        // by file and size, and another size would make the preloaded one useless.
        const std::uint32_t size = viewer_decode_size(*neighbour.files, neighbour.aspect_ratio,
                                                      turns, area.x, area.y, pixels_per_point);
        if (preload_wanted(target, size)) {
            (void)textures_->request_image(fit_file(*neighbour.files), size);
        }
    }
}

}  // namespace kestrane::ui
