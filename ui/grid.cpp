// The thumbnail grid: only the rows that meet the view are drawn, each cell a widget named by
// its photo's id; clicks become sorts, turns and the viewer. UI thread only.
#include "ui/grid.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/catalog.hpp"
#include "app/file_kinds.hpp"
#include "app/rotation.hpp"
#include "app/translation.hpp"
#include "ui/app.hpp"
#include "ui/icons.hpp"

namespace kestrane::ui {
namespace {

// Shared by the cells and the prefetch, so a prefetched thumbnail is the very one that cell_image
// asks for later.
constexpr std::uint32_t grid_thumbnail_size = 256;
// Both size tables must stay in ascending order, since grid_texture_size takes the first entry
// that is large enough.
constexpr std::array<std::uint32_t, 4> gif_sizes{160, 320, 480, 640};
constexpr std::array<std::uint32_t, 5> still_sizes{384, 512, 800, 1600, 3200};
// Holds still_sizes plus the 4096 that grid_texture_size falls back to. Ascending order makes
// cell_image pick the smallest larger texture it finds.
constexpr std::array<std::uint32_t, 6> stand_in_sizes{384, 512, 800, 1600, 3200, 4096};
constexpr std::uint64_t prefetch_rows = 2;

constexpr ImU32 cell_background = IM_COL32(22, 27, 34, 255);
constexpr ImU32 placeholder_colour = IM_COL32(139, 152, 165, 255);
constexpr ImU32 current_outline = IM_COL32(88, 166, 255, 255);
constexpr ImU32 button_face = IM_COL32(0, 0, 0, 220);
constexpr ImU32 icon_idle = IM_COL32(230, 237, 243, 255);
constexpr ImU32 icon_hovered = IM_COL32(88, 166, 255, 255);

ImVec2 at(ImVec2 origin, float x, float y) {
    return ImVec2(origin.x + x, origin.y + y);
}

// The image of a cell: the size it needs, else its thumbnail, else a larger still texture.
std::optional<ImageEntry> cell_image(TextureManager& textures, const std::filesystem::path& file,
                                     std::uint32_t size) {
    if (auto found = textures.find_image({file, size})) {
        (void)textures.register_image_request(file, size, 2);  // counts as wanted
        return found;
    }
    // The thumbnail is requested first because its result decides the last argument of the larger
    // request: 0 while the cell has nothing to show, 2 once the thumbnail is there.
    const auto thumbnail = textures.register_image_request(file, grid_thumbnail_size, 2);
    const auto larger = textures.register_image_request(file, size, thumbnail ? 2 : 0);
    if (larger) {
        return larger;
    }
    if (thumbnail) {
        return thumbnail;
    }
    // This only looks for textures that already exist and requests none. For size 512 it tries
    // 800, 1600, 3200 and 4096 in turn; an animation is passed over.
    for (const std::uint32_t side : stand_in_sizes) {
        if (side > size) {
            if (auto stand_in = textures.find_image({file, side});
                stand_in && std::holds_alternative<TextureHandle>(*stand_in)) {
                return stand_in;
            }
        }
    }
    return std::nullopt;
}

// Size in pixels before any turn. A null still handle counts as 1 by 1, so paint_fitted has a
// nonzero size to divide by.
ImVec2 image_size(const ImageEntry& entry) {
    if (const auto* still = std::get_if<TextureHandle>(&entry)) {
        return *still ? ImVec2(float((*still)->width()), float((*still)->height())) : ImVec2(1, 1);
    }
    return std::get<std::shared_ptr<const Animation>>(entry)->size;
}

// One overlay button of a cell, shown while the pointer is over the cell; whether it was
// clicked with the primary button and whether it is hovered (for its tooltip).
struct OverlayResponse {
    bool clicked = false;
    bool hovered = false;
};

// The rect is relative to the grid, and origin moves it to the screen. The invisible button is
// submitted on every call, even when nothing is painted, so keyboard focus can reach it.
OverlayResponse cell_overlay_button(const char* name, const CellRect& rect, ImVec2 origin,
                                    IconKind icon, bool cell_hovered) {
    const ImVec2 min = at(origin, rect.min_x, rect.min_y);
    const ImVec2 max = at(origin, rect.max_x, rect.max_y);
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton(name, ImVec2(rect.width(), rect.height()));
    const bool hovered = ImGui::IsItemHovered();
    // A focused button is painted and answers without the pointer over the cell. Otherwise the
    // empty response also drops any click.
    if (!cell_hovered && !ImGui::IsItemFocused()) {
        return {};
    }
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, button_face, 7);
    paint_icon(painter, min.x, min.y, max.x, max.y, icon, hovered ? icon_hovered : icon_idle);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return {clicked, hovered};
}

}  // namespace

// Scales the image to the largest size that fits the box with its proportions kept, enlarging
// small ones too, and centres it. A 400 by 300 image with one turn counts as 300 by 400; in a 200
// by 200 box the scale is min(0.67, 0.5) = 0.5, so it covers 150 by 200.
void paint_fitted(ImDrawList& painter, ImVec2 min, ImVec2 max, const ImageEntry& entry,
                  std::uint8_t turns, MainWindow& window) {
    ImVec2 pixels = image_size(entry);
    // An odd number of quarter turns swaps width and height, so the fit must be worked out on the
    // swapped size.
    if (turns % 2 == 1) {
        std::swap(pixels.x, pixels.y);
    }
    const float width = max.x - min.x;
    float scale = std::min(width / pixels.x, (max.y - min.y) / pixels.y);
    if (std::isnan(scale)) {
        scale = width / pixels.x;
    }
    const ImVec2 shown(pixels.x * scale, pixels.y * scale);
    const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
    animation_frame_at(painter, ImVec2(centre.x - shown.x / 2, centre.y - shown.y / 2),
                       ImVec2(centre.x + shown.x / 2, centre.y + shown.y / 2), entry, turns,
                       window);
}

// Picks the texture side for a need given in pixels: 500 gives 640 for a GIF and 512 for other
// files. Rounding up to a few fixed sides lets cells of slightly different sizes share one
// texture.
std::uint32_t grid_texture_size(const std::filesystem::path& file, float needed) {
    // The limit equals the last GIF size, so the loop finds a match for any need that passes it;
    // larger GIFs use the still sizes.
    if (extension_key(file.native()) == "gif" && needed <= 640) {
        for (const std::uint32_t side : gif_sizes) {
            if (static_cast<float>(side) >= needed) {
                return side;
            }
        }
    }
    for (const std::uint32_t side : still_sizes) {
        if (static_cast<float>(side) >= needed) {
            return side;
        }
    }
    return 4096;
}

// Places expand at the bottom right and rotate at the bottom left, in the cell's own coordinates.
// For a cell from (0, 0) to (200, 150), expand spans (166, 116) to (194, 144) and rotate (6, 116)
// to (34, 144). In small cells the sides shrink to the cell and the insets can drop to 0.
OverlayButtons overlay_buttons(const CellRect& cell) {
    const float side_x = std::min(28.0F, cell.width());
    const float side_y = std::min(28.0F, cell.height());
    const float inset_x = std::min(6.0F, (cell.width() - side_x) / 2);
    const float inset_y = std::min(6.0F, (cell.height() - side_y) / 2);
    OverlayButtons buttons;
    buttons.expand = CellRect{cell.max_x - inset_x - side_x, cell.max_y - inset_y - side_y,
                              cell.max_x - inset_x, cell.max_y - inset_y};
    const CellRect rotate{cell.min_x + inset_x, buttons.expand.min_y, cell.min_x + inset_x + side_x,
                          buttons.expand.max_y};
    // Rotate is left out when the gap would be under 6. With full-size buttons and insets the cell
    // must be at least 74 wide, so callers must check that the optional is set.
    if (buttons.expand.min_x - rotate.max_x >= 6) {
        buttons.rotate = rotate;
    }
    return buttons;
}

void App::show_grid(MainWindow& window, float view_top, float view_bottom) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Reserves the full height of the content, so the scroll range also covers rows that are not
    // drawn.
    ImGui::Dummy(ImVec2(grid_layout_.width, grid_layout_.content_height));
    const auto [first, end] = rows_in_range(grid_layout_, view_top, view_bottom);
    const auto& rows = grid_layout_.rows;

    // The resume position is left alone while a resume is pending, work is running, the catalog is
    // incomplete or no row is in reach. An empty result also keeps the stored one.
    if (!resume_pending_ && !busy_.busy && catalog_complete_ && folder_path_ &&
        first < rows.size()) {
        if (auto resume = tracked_resume(grid_layout_, displayed_.photos, *folder_path_,
                                         settings_.resume, view_top)) {
            settings_.resume = std::move(resume);
        }
    }
    for (std::uint64_t row = first; row < end; ++row) {
        for (std::uint64_t i = rows[row].first; i < rows[row].end; ++i) {
            grid_cell(window, i, origin);
        }
    }

    // Movement under 0.1 keeps the previous direction, so a grid at rest goes on prefetching the
    // same way.
    const float moved = view_top - scroll_offset_;
    if (std::abs(moved) >= 0.1F) {
        scrolling_down_ = moved > 0;
    }
    // Prefetches two rows beyond the view on the side being scrolled to. With rows 5 to 8 in view,
    // first is 5 and end is 9: scrolling down takes 9 and 10, scrolling up 3 and 4. The row
    // numbers are unsigned, so first is compared before subtracting, or it would wrap near the
    // top.
    const std::uint64_t from =
        scrolling_down_ ? end : (first >= prefetch_rows ? first - prefetch_rows : 0);
    const std::uint64_t to =
        scrolling_down_ ? std::min<std::uint64_t>(end + prefetch_rows, rows.size()) : first;
    for (std::uint64_t row = from; row < to; ++row) {
        for (std::uint64_t i = rows[row].first; i < rows[row].end; ++i) {
            (void)textures_->register_image_request(
                display_file(*displayed_.photos[i].files, false), grid_thumbnail_size, 1);
        }
    }
}

// Draws one cell and handles its input. The cell button comes first, then the image and outlines,
// then the overlay buttons, so that those lie on top; clicks are acted on once all the buttons
// have reported.
void App::grid_cell(MainWindow& window, std::uint64_t i, ImVec2 origin) {
    if (i >= displayed_.photos.size() || i >= displayed_.turns.size()) {
        return;
    }
    const Photo& photo = displayed_.photos[i];
    const std::uint8_t turns = displayed_.turns[i];
    const CellRect& cell = grid_layout_.cells[i];
    const ImVec2 min = at(origin, cell.min_x, cell.min_y);
    const ImVec2 max = at(origin, cell.max_x, cell.max_y);
    // The widget ID comes from the bytes of the photo's id, not its index, so ImGui state stays
    // with the photo when its position changes.
    const char* id_bytes = reinterpret_cast<const char*>(&photo.id);
    ImGui::PushID(id_bytes, id_bytes + sizeof photo.id);

    ImGui::SetCursorScreenPos(min);
    // ImGui does not accept a zero-sized invisible button, hence the minimum of 1.
    const bool cell_clicked = ImGui::InvisibleButton(
        "cell", ImVec2(std::max(cell.width(), 1.0F), std::max(cell.height(), 1.0F)),
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
            ImGuiButtonFlags_MouseButtonMiddle);
    // Lets the overlay buttons submitted later take the pointer inside this larger button.
    ImGui::SetItemAllowOverlap();
    // Tests the rectangle rather than the item, so the cell still counts as hovered while the
    // pointer is on an overlay button; otherwise that button would vanish under it.
    const bool cell_hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(min, max);

    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(min, max, cell_background, 8);
    const std::filesystem::path& file = display_file(*photo.files, false);
    // Cell sizes are in points and textures in pixels: 200 points at 2 pixels per point need 400,
    // which selects 512 for a still.
    const float needed = std::max(cell.width(), cell.height()) * window.pixels_per_point();
    const std::uint32_t size = grid_texture_size(file, needed);
    if (const auto image = cell_image(*textures_, file, size)) {
        paint_fitted(painter, min, max, *image, turns, window);
    } else {
        // Only an error for this exact file and size counts as failed; any other missing image
        // reads as loading.
        const bool failed = textures_->errors().contains(ImageKey{file, size});
        const std::string text(
            translate(ui_is_french(), failed ? "Preview unavailable" : "Loading…"));
        const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
        painter.AddText(
            ImVec2((min.x + max.x - text_size.x) / 2, (min.y + max.y - text_size.y) / 2),
            placeholder_colour, text.c_str());
    }
    if (new_photo_highlight_ && new_photo_highlight_->first.contains(photo.id)) {
        const float strength = highlight_strength(Clock::now() - new_photo_highlight_->second);
        if (strength > 0) {
            // Premultiplied amber at `strength` is amber at that alpha in straight form.
            const ImU32 amber =
                IM_COL32(210, 153, 34, static_cast<int>(std::lround(255 * strength)));
            painter.AddRect(ImVec2(min.x + 2.5F, min.y + 2.5F), ImVec2(max.x - 2.5F, max.y - 2.5F),
                            amber, 8, ImDrawFlags_None, 3);
        }
    }
    // Drawn after the amber highlight, so the outline stays visible on a cell that has both.
    if (i == displayed_.current_index) {
        painter.AddRect(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, max.y - 1), current_outline,
                        8, ImDrawFlags_None, 2);
    }

    const OverlayButtons buttons = overlay_buttons(cell);
    if (diagnostic_state_ && i == 2) {
        diagnostic_state_->cell_target = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        // Cleared first, so a cell too narrow for the rotate button leaves no old target behind.
        diagnostic_state_->rotate_target.reset();
        if (buttons.rotate) {
            const ImVec2 rotate_min = at(origin, buttons.rotate->min_x, buttons.rotate->min_y);
            const ImVec2 rotate_max = at(origin, buttons.rotate->max_x, buttons.rotate->max_y);
            diagnostic_state_->rotate_target =
                ImVec2((rotate_min.x + rotate_max.x) / 2, (rotate_min.y + rotate_max.y) / 2);
        }
    }
    const OverlayResponse expand = cell_overlay_button("expand", buttons.expand, origin,
                                                       IconKind::ExpandCorners, cell_hovered);
    if (expand.hovered) {
        // The text goes through "%s" because SetTooltip takes a format string, and a percent sign
        // in it would be misread.
        ImGui::SetTooltip("%s", action_tooltip(settings_, Action::Expand).c_str());
    }
    OverlayResponse rotate;
    if (buttons.rotate) {
        rotate = cell_overlay_button("rotate", *buttons.rotate, origin, IconKind::RotateArrow,
                                     cell_hovered);
    }
    if (rotate.hovered) {
        const bool edited = rotation_class(file) != RotationClass::DisplayOnly;
        const bool french = ui_is_french();
        const std::string tooltip =
            action_tooltip(settings_, Action::RotateRight) + " \u00B7 " +
            std::string(translate(french, "Shift+click: rotate left")) + "\n" +
            std::string(translate(french, edited ? "The file is turned, without loss"
                                                 : "RAW, HEIC and similar files are never "
                                                   "changed: the turn is only shown"));
        ImGui::SetTooltip("%s", tooltip.c_str());
    }
    const bool expand_clicked = expand.clicked;
    const bool rotate_clicked = rotate.clicked;

    const ImGuiIO& io = ImGui::GetIO();
    // At most one action runs per cell and frame. A rotate click while busy does nothing: the last
    // branch excludes overlay clicks, so it cannot turn into a sort. Expand is the one action
    // still allowed while busy.
    if (rotate_clicked && !busy_.busy && !settings_open_) {
        displayed_.current_index = i;
        send_command(EngineCommand{EngineCommand::Rotate{!io.KeyShift, photo.id}});
    } else if (expand_clicked && !settings_open_) {
        displayed_.current_index = i;
        open_viewer();
    } else if (cell_clicked && !rotate_clicked && !expand_clicked && !busy_.busy &&
               !settings_open_) {
        // The button fires on release, so the mouse button released in this frame tells which one
        // clicked.
        const bool middle = ImGui::IsMouseReleased(ImGuiMouseButton_Middle);
        const bool secondary = ImGui::IsMouseReleased(ImGuiMouseButton_Right);
        displayed_.current_index = i;
        if (middle || io.KeyCtrl) {
            // A middle click or Ctrl+click passes true whatever the swapped setting; only the
            // single-photo clicks below follow it. With swapped off, a primary click passes false
            // and a secondary click true.
            request_sort(ids_up_to(displayed_.photos, i), true);
        } else if (secondary) {
            request_sort({photo.id}, !settings_.swapped);
        } else {
            request_sort({photo.id}, settings_.swapped);
        }
    }

    if (scroll_to_current_ && i == displayed_.current_index) {
        // ImGui expects a position relative to the window, hence the subtraction; 0.5 puts the
        // middle of the cell at the middle of the view. Clearing the flag makes this a single
        // jump, so the user can scroll freely afterwards.
        ImGui::SetScrollFromPosY((min.y + max.y) / 2 - ImGui::GetWindowPos().y, 0.5F);
        scroll_to_current_ = false;
    }
    // Balances the PushID above; a return added between the two would have to pop the ID as well.
    ImGui::PopID();
}

}  // namespace kestrane::ui
