// Makes the photo folders that the test modes run on, with the libraries' own encoders:
//   make_test_folders diagnostic FOLDER   40 photos, landscape and portrait, RAW+JPEG pairs
//   make_test_folders session FOLDER      24 photos
//   make_test_folders other FOLDER        6 photos
//   make_test_folders benchmark FOLDER COUNT WIDTH HEIGHT
// Every picture differs from every other (no exact copies), and the files get last-write
// times one second apart in name order, so that the display order is the name order.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "tests/support/photo_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using kestrane::testing::encode_gradient_jpeg;
using kestrane::testing::make_dng;

constexpr std::int64_t first_time = 1'700'000'000;

struct FolderWriter {
    fs::path folder;
    std::int64_t next_time = first_time;

    bool write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (file.fail()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
        return kestrane::platform::set_modified_time(path, {next_time++, 0}).has_value();
    }
};

std::string stem_of(int index) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "DSC_%04d", index + 1);
    return stem;
}

// `count` photos of `width` x `height` (every third one turned to portrait when `mixed`), and
// every `pair_every`-th one a RAW file with its JPEG (0: none).
bool make_folder(const fs::path& folder, int count, int width, int height, bool mixed,
                 int pair_every) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s\n", folder.c_str());
        return false;
    }
    FolderWriter writer{folder};
    for (int i = 0; i < count; ++i) {
        const bool portrait = mixed && i % 3 == 1;
        const int w = portrait ? height : width;
        const int h = portrait ? width : height;
        const std::string stem = stem_of(i);
        const std::string jpeg = encode_gradient_jpeg(w, h, i);
        if (pair_every > 0 && i % pair_every == 0) {
            const std::string preview = encode_gradient_jpeg(w / 2, h / 2, i);
            if (!writer.write(stem + ".dng", make_dng(64, 48, 1, preview))) {
                return false;
            }
        }
        if (!writer.write(stem + ".jpg", jpeg)) {
            return false;
        }
    }
    return true;
}

int number(std::string_view text) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size() ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc > 1 ? argv[1] : "";
    const fs::path folder = argc > 2 ? argv[2] : "";
    bool made = false;
    if (kind == "diagnostic" && argc == 3) {
        // Alternating sizes and shapes: the stages measure turns on photos 0 and 2 and need
        // at least two file sizes.
        made = make_folder(folder, 40, 600, 400, true, 5);
    } else if (kind == "session" && argc == 3) {
        made = make_folder(folder, 24, 600, 400, true, 6);
    } else if (kind == "other" && argc == 3) {
        made = make_folder(folder, 6, 600, 400, false, 0);
    } else if (kind == "benchmark" && argc == 6) {
        const int count = number(argv[3]);
        const int width = number(argv[4]);
        const int height = number(argv[5]);
        made = count > 0 && width > 0 && height > 0 &&
               make_folder(folder, count, width, height, false, 4);
    } else {
        std::fprintf(stderr,
                     "usage: make_test_folders diagnostic|session|other FOLDER\n"
                     "       make_test_folders benchmark FOLDER COUNT WIDTH HEIGHT\n");
        return 2;
    }
    return made ? 0 : 1;
}
