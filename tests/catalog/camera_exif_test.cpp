// EXIF blocks laid out as camera makers write them, read by the catalog and, where the
// standard EXIF tool is installed, cross-checked against what it reports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

#include "app/metadata.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

// Zero and an empty string stand for a field the tool did not report.
struct Reported {
    std::uint32_t orientation = 0;
    std::string date_time_original;
};

// What exiftool reports for each file, by file name; empty when the tool is missing.
std::map<std::string, Reported> exiftool_report(const std::vector<std::filesystem::path>& files) {
    // With -j the answer is JSON, and -n keeps the orientation a number such as 6. Without -n it
    // would be a phrase, and reading it below with a number as the default would throw.
    std::string command = "exiftool -j -n -Orientation -DateTimeOriginal";
    for (const auto& file : files) {
        command += " '" + file.string() + "'";  // temporary names hold no quote
    }
    command += " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        output.append(chunk, got);
    }
    pclose(pipe);
    std::map<std::string, Reported> report;
    // popen starts a shell, so a missing tool still yields a pipe, just one without output. The
    // false argument turns parse exceptions off: empty text becomes a discarded value, which is no
    // array, and the report stays empty.
    const auto parsed = nlohmann::json::parse(output, nullptr, false);
    if (!parsed.is_array()) {
        return {};
    }
    for (const auto& entry : parsed) {
        Reported reported;
        reported.orientation = entry.value("Orientation", 0U);
        reported.date_time_original = entry.value("DateTimeOriginal", std::string());
        const std::filesystem::path source = entry.value("SourceFile", std::string());
        report[source.filename().string()] = reported;
    }
    return report;
}

// Sends a date text through exif_capture_time as the one field of a made-up EXIF block, so that
// written and reported dates are converted by the same code as the photo's own. A text it cannot
// read gives -1.
std::int64_t seconds_of(std::string_view text) {
    // ASCII values in TIFF end in a NUL that their count includes, so "2021:07:14 09:10:05" is
    // stored with a count of 20.
    const std::string value = std::string(text) + '\0';
    Exif exif;
    exif.fields.push_back(ExifField{exif_tag::date_time_original, IfdContext::exif,
                                    tiff_type::ascii, static_cast<std::uint32_t>(value.size()),
                                    ByteOrder::little,
                                    std::vector<std::uint8_t>(value.begin(), value.end())});
    return exif_capture_time(exif).value_or(-1);
}

TEST(CameraExif, MakerLayoutsInJpegAndRawFiles) {
    testing::TempFolder folder;
    const std::string jpeg = testing::encode_jpeg(120, 80);
    struct Expected {
        std::uint32_t orientation;
        std::string date;
    };
    std::map<std::string, Expected> expected;
    std::vector<std::filesystem::path> files;
    // The orientation steps through 1 to 8 and wraps, as 8 % 8 + 1 is 1. The minute starts at 10
    // to have two digits without padding, and gives each style its own date.
    std::uint32_t orientation = 1;
    int minute = 10;
    for (const testing::CameraStyle& style : testing::camera_styles()) {
        const std::string date = "2021:07:14 09:" + std::to_string(minute++) + ":05";
        // The second date differs from the expected one, so a reader that took it for the capture
        // time would fail.
        const std::string tiff =
            testing::camera_exif(style, orientation, date, "2022:01:01 00:00:00");
        for (const auto& [name, bytes] :
             {std::pair{std::string(style.label) + ".jpg", testing::with_exif_segment(jpeg, tiff)},
              std::pair{std::string(style.label) + ".tif", tiff}}) {
            files.push_back(folder.write(name, bytes));
            expected[name] = {orientation, date};
        }
        orientation = orientation % 8 + 1;
    }
    const auto report = exiftool_report(files);
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const PhotoMetadata metadata = read_metadata(file);
        ASSERT_TRUE(metadata.exif.has_value());
        EXPECT_EQ(exif_orientation(*metadata.exif), expected[name].orientation);
        // The left side is an optional, and an empty one equals no number, so a missing capture
        // time does not pass as the -1 of seconds_of.
        EXPECT_EQ(exif_capture_time(*metadata.exif), seconds_of(expected[name].date));
        if (!report.empty()) {
            ASSERT_TRUE(report.contains(name));
            EXPECT_EQ(report.at(name).orientation, exif_orientation(*metadata.exif));
            EXPECT_EQ(seconds_of(report.at(name).date_time_original),
                      exif_capture_time(*metadata.exif));
        }
    }
    // Skipping comes last, after the written values were checked; a failure among those still
    // fails the test.
    if (report.empty()) {
        GTEST_SKIP() << "exiftool is not installed: checked against the written values only";
    }
}

}  // namespace
}  // namespace kestrane
