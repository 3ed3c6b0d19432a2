/*
 * Checks the pure rules that run before a window appears: reading the command line, finding where
 * a saved placement comes from, decoding the icon, and fitting a saved placement to the monitors
 * at hand. Most tests walk a table whose rows pair an input with the complete expected result. The
 * placement tests describe monitors with plain numbers through one helper, so no display is needed
 * to run them.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "tests/support/temp_folder.hpp"
#include "ui/launch.hpp"
#include "ui/window_placement.hpp"

namespace kestrane::ui {
namespace {

TEST(CommandLine, TableOfArgumentLists) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<std::filesystem::path> folder;
        std::optional<std::filesystem::path> probe;
        std::optional<std::string> session;
        bool benchmark;
    };
    // The flags are matched by exact case and only in first place, as the upper-case row and the
    // row with the flag second show. Arguments past the third are ignored. The last row holds a
    // byte that is not valid UTF-8 and must reach the path unchanged.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, std::nullopt, false},
        {{"/photos"}, "/photos", std::nullopt, std::nullopt, false},
        {{"--benchmark", "/photos", "/probe"}, "/photos", "/probe", std::nullopt, true},
        {{"--diagnostic", "/photos", "/probe"}, "/photos", "/probe", std::nullopt, false},
        {{"--session-restore", "/photos", "/probe"},
         "/photos",
         "/probe",
         "--session-restore",
         false},
        // With fewer than three arguments a flag is the folder; --benchmark still counts.
        {{"--diagnostic", "/photos"}, "--diagnostic", std::nullopt, std::nullopt, false},
        {{"--benchmark", "/photos"}, "--benchmark", std::nullopt, std::nullopt, true},
        {{"--BENCHMARK", "/photos", "/probe"}, "--BENCHMARK", std::nullopt, std::nullopt, false},
        {{"/photos", "--benchmark", "x"}, "/photos", std::nullopt, std::nullopt, false},
        {{"--diagnostic", "/photos", "/probe", "extra", "more"},
         "/photos",
         "/probe",
         std::nullopt,
         false},
        {{"/with space/ä\xff"}, "/with space/ä\xff", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto options = parse_command_line(c.arguments);
        // The ASSERT ends the whole test at the first row that fails to parse, because the lines
        // below dereference the result.
        ASSERT_TRUE(options.has_value());
        EXPECT_EQ(options->folder, c.folder);
        EXPECT_EQ(options->probe_dir, c.probe);
        EXPECT_EQ(options->session_mode, c.session);
        EXPECT_EQ(options->benchmark, c.benchmark);
    }
}

TEST(CommandLine, SessionFlagWithoutProbeDirectoryStops) {
    // A session flag with two arguments is an error, unlike `--diagnostic` with two, which is
    // taken as the folder.
    const std::vector<std::string_view> arguments{"--session-store", "/photos"};
    EXPECT_EQ(parse_command_line(arguments).error(), "probe directory");
}

TEST(CommandLine, SavedWindowSource) {
    // Only the session text makes the two cases differ: with it the probe directory's settings
    // file is the source, without it there is none, even though a probe directory is set.
    LaunchOptions session{"/photos", "/probe", "--session-other", std::nullopt, false};
    EXPECT_EQ(saved_window_source(session), std::filesystem::path("/probe/settings.json"));
    LaunchOptions diagnostic{"/photos", "/probe", std::nullopt, std::nullopt, false};
    EXPECT_EQ(saved_window_source(diagnostic), std::nullopt);
}

TEST(CommandLine, WindowIcon) {
    // The path is built from this source file's own location, so the test does not depend on the
    // working directory but does need the source tree at run time.
    const std::string png = kestrane::testing::read_file(
        std::filesystem::path(__FILE__).parent_path() / "../../program/app_icon.png");
    const auto bytes = std::as_bytes(std::span(png));
    auto icon =
        decode_window_icon({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 256U);
    EXPECT_EQ(icon->height, 256U);
    // Four bytes per pixel with no row padding: 256 * 256 * 4 = 262144.
    EXPECT_EQ(icon->rgba.size(), 256U * 256 * 4);
    const std::uint8_t broken[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
    EXPECT_EQ(decode_window_icon(broken).error(), "embedded icon");
}

// The panel takes its height from the bottom of the work area only. For example, height 1080 with
// a panel of 40 gives a full area down to 1080 and a work area down to 1040.
MonitorArea monitor(float left, float top, float width, float height, float scale,
                    float panel = 0) {
    return {{left, top, left + width, top + height},
            {left, top, left + width, top + height - panel},
            scale};
}

TEST(WindowPlacement, RepairsSavedPlacements) {
    const std::vector<MonitorArea> one{monitor(0, 0, 1920, 1080, 1, 40)};
    struct Case {
        Window saved;
        std::optional<WindowGeometry> expected;
    };
    // With the work area 1920 by 1040 and 40 kept free in height, the far corner case gives x =
    // 1920 - 1000 = 920 and y = 1040 - 40 - 700 = 300.
    const Case cases[] = {
        // Kept as saved.
        {{{100, 50}, {1000, 700}, false}, WindowGeometry{100, 50, 1000, 700, false}},
        // Below the minimum size.
        {{{100, 50}, {400, 300}, false}, WindowGeometry{100, 50, 820, 560, false}},
        // Larger than the work area: its width, its height less the allowance, top-left.
        {{{300, 300}, {5000, 5000}, true}, WindowGeometry{0, 0, 1920, 1000, true}},
        // Far right and bottom: clamped so the inner width and the allowance fit.
        {{{5000, 5000}, {1000, 700}, false}, WindowGeometry{920, 300, 1000, 700, false}},
        // Not finite: nothing is changed.
        {{{NAN, 0}, {1000, 700}, false}, std::nullopt},
        {{{0, 0}, {INFINITY, 700}, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(place_window(c.saved, one), c.expected);
    }
    // With no monitor to measure against there is no placement at all.
    EXPECT_EQ(place_window({{0, 0}, {1000, 700}, false}, {}), std::nullopt);
}

TEST(WindowPlacement, NearestMonitorAndItsScale) {
    const std::vector<MonitorArea> two{monitor(0, 0, 1920, 1080, 1),
                                       monitor(1920, 0, 3000, 2000, 1.5F)};
    // On the 150 % monitor the size in points becomes 1.5 times as many pixels.
    EXPECT_EQ(place_window({{2000, 100}, {1000, 700}, false}, two),
              (WindowGeometry{2000, 100, 1500, 1050, false}));
    // A position on a monitor that is gone lands on the nearest one, inside its work area.
    EXPECT_EQ(nearest_monitor(-500, 400, two), 0U);
    EXPECT_EQ(nearest_monitor(9000, 400, two), 1U);
    // The second monitor spans x from 1920 to 4920, and the scaled width is 1500, so x is pulled
    // back to 4920 - 1500 = 3420.
    EXPECT_EQ(place_window({{9000, 100}, {1000, 700}, false}, two),
              (WindowGeometry{3420, 100, 1500, 1050, false}));
    // A scale below 1 counts as 1.
    const std::vector<MonitorArea> low{monitor(0, 0, 1920, 1080, 0.5F)};
    EXPECT_EQ(place_window({{0, 0}, {1000, 700}, false}, low),
              (WindowGeometry{0, 0, 1000, 700, false}));
}

}  // namespace
}  // namespace kestrane::ui
