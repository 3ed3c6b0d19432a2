/*
 * Finds a font file through fontconfig and builds the GUI's glyph atlas from it for a given pixel
 * density. `build_font_atlas` is the entry: it looks the file up, adds it with the limited glyph
 * ranges and sets the scale that undoes the enlargement. Without a usable file it takes the
 * toolkit's default font at the same size.
 */
#include "ui/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace kestrane::ui {

const ImWchar* interface_glyph_ranges() {
    // Pairs of first and last character, ended by 0. Static, because the atlas keeps the pointer
    // until it is built.
    static const ImWchar ranges[] = {
        0x0020, 0x00FF,  // Basic Latin and Latin-1
        0x0152, 0x0153,  // Œ œ
        0x0178, 0x0178,  // Ÿ
        0x2019, 0x2019,  // ’
        0x2026, 0x2026,  // …
        0x20AC, 0x20AC,  // €
        0,
    };
    return ranges;
}

std::optional<std::filesystem::path> find_interface_font() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) {
        return std::nullopt;
    }
    // Declared before the patterns, so the configuration is destroyed after them.
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config_owner(config, FcConfigDestroy);
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans")), FcPatternDestroy);
    if (!pattern) {
        return std::nullopt;
    }
    // `FcFontMatch` expects a pattern on which both substitutions have been made.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(config, pattern.get(), &result), FcPatternDestroy);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch ||
        file == nullptr) {
        return std::nullopt;
    }
    // The string belongs to `match`, so it is copied into the path before `match` is destroyed.
    return std::filesystem::path(reinterpret_cast<const char*>(file));
}

void build_font_atlas(ImGuiIO& io, float pixels_per_point) {
    // Looked up on the first call only; a missing font is remembered as well.
    static const std::optional<std::filesystem::path> font_file = find_interface_font();
    io.Fonts->Clear();
    ImFont* font = nullptr;
    if (font_file) {
        ImFontConfig config;
        config.OversampleH = 2;
        config.OversampleV = 1;
        font = io.Fonts->AddFontFromFileTTF(font_file->c_str(), font_size_points * pixels_per_point,
                                            &config, interface_glyph_ranges());
    }
    if (font == nullptr) {
        ImFontConfig config;
        config.SizePixels = font_size_points * pixels_per_point;
        io.Fonts->AddFontDefault(&config);
    }
    io.Fonts->Build();
    // At 2 pixels per point the font is rasterised at 28 pixels and drawn at scale 0.5, which is
    // 14 points again.
    io.FontGlobalScale = 1.0F / pixels_per_point;
}

}  // namespace kestrane::ui
