// The interface font: DejaVu Sans, found through fontconfig and rasterised at the window's
// pixels per point, so that text stays sharp at any content scale and interface zoom. UI
// thread only (the font atlas belongs to the GUI context).
#pragma once

#include <filesystem>
#include <optional>

#include <imgui.h>

namespace kestrane::ui {

// The font size in points.
inline constexpr float font_size_points = 14.0F;

// The characters the interface texts need: Latin-1, "Œœ", "Ÿ", "’", "…" and "€".
[[nodiscard]] const ImWchar* interface_glyph_ranges();

// The file of DejaVu Sans as fontconfig matches it; none when fontconfig finds no font file.
[[nodiscard]] std::optional<std::filesystem::path> find_interface_font();

// Rebuilds the atlas of `io` at `pixels_per_point`: the font rasterised in pixels and drawn
// scaled back to points. Falls back to the toolkit's own font when no font file is found. The
// renderer's font texture must be created again afterwards.
void build_font_atlas(ImGuiIO& io, float pixels_per_point);

}  // namespace kestrane::ui
