// The thumbnail grid's rules: the texture size a cell asks for and where a cell's two overlay
// buttons lie (pure, any thread), and the painting of a picture fitted into a rectangle (UI
// thread only). The grid itself is drawn by `App::show_grid` (grid.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "ui/layout.hpp"
#include "ui/textures.hpp"

namespace kestrane::ui {

// The texture side a cell asks for when it needs `needed` pixels: a few fixed sizes, so that
// neighbouring cell sizes share decodes (smaller steps for GIF animations).
[[nodiscard]] std::uint32_t grid_texture_size(const std::filesystem::path& file, float needed);

// The expand button at the cell's bottom-right corner, and the rotate button at its
// bottom-left when the cell is wide enough to keep them 6 points apart.
struct OverlayButtons {
    CellRect expand;
    std::optional<CellRect> rotate;
};
[[nodiscard]] OverlayButtons overlay_buttons(const CellRect& cell);

// Paints the picture as large as fits into [min, max], centred, turned clockwise by `turns`
// quarter turns (an animation at its current frame).
void paint_fitted(ImDrawList& painter, ImVec2 min, ImVec2 max, const ImageEntry& entry,
                  std::uint8_t turns, MainWindow& window);

}  // namespace kestrane::ui
