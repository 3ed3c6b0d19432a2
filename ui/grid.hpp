// The thumbnail grid's pure rules: the texture size a cell asks for, and where a cell's two
// overlay buttons lie. The drawing itself is `App::show_grid` (grid.cpp). Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "ui/layout.hpp"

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

}  // namespace kestrane::ui
