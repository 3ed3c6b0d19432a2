/*
 * Checks the on-disk thumbnail cache against real files in a temporary folder: what it stores,
 * under which name, what it accepts when reading, and what it evicts. load_or_make is given a
 * function that stands in for the decoder, and the number of times it runs tells a hit from a
 * miss. Other tests call store and load directly to control names, sizes and threads. cache_bytes
 * writes the file format out independently, so a change of the format makes the comparisons fail.
 */
#include "app/thumbnail_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_injection.hpp"
#include "platform/files.hpp"
#include "platform/thread.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using testing::TempFolder;
namespace faults = platform::faults;

constexpr std::uint32_t grid_side = 256;

DecodedImage picture(std::uint32_t width, std::uint32_t height, std::uint8_t fill) {
    DecodedImage pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgba.assign(std::size_t{width} * height * 4, fill);
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 7) {
        // Every seventh byte holds the low 8 bits of its index, so index 259 gets 3. Pixels that
        // are shifted or cut then compare unequal, which a flat fill could hide.
        pixels.rgba[i] = static_cast<std::uint8_t>(i);  // not one byte repeated
    }
    return pixels;
}

// The format of a cache file: width and height as 4 bytes each, lowest byte first, then the RGBA
// pixels. A 3 x 2 picture gives 8 + 24 = 32 bytes, and a width of 300 starts with 0x2C, 0x01, 0,
// 0.
std::string cache_bytes(const DecodedImage& pixels) {
    std::string bytes;
    for (std::uint32_t side : {pixels.width, pixels.height}) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>(side >> (8 * i)));
        }
    }
    return bytes + std::string(pixels.rgba.begin(), pixels.rgba.end());
}

// Names of the files in a folder, sorted; none when it does not exist.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code the iterator of a missing folder is simply at its end, where the other
    // overload would throw.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A decoder stand-in that counts its calls.
struct CountingMaker {
    DecodedImage result;
    int calls = 0;
    ThumbnailCache::MakeThumbnail make() {
        // The function holds a pointer to this maker, which must therefore stay in place for as
        // long as the function is used. Each call returns a copy of result, so one maker can serve
        // many loads.
        return [this]() -> std::expected<DecodedImage, std::string> {
            ++calls;
            return result;
        };
    }
};

TEST(ThumbnailCache, StoresAPictureAndReadsItBackWithoutDecoding) {
    TempFolder folder;
    const auto photo = folder.write("photos/IMG_0001.jpg", "jpeg bytes");
    const auto cache_folder = thumbnail_cache_folder(folder / "data");
    EXPECT_EQ(cache_folder, folder / "data" / "cache" / "v2");
    ThumbnailCache cache(cache_folder);

    CountingMaker maker{picture(3, 2, 9)};
    // This is the first call of the maker. The load below makes the second, so the count of 2
    // after the third load proves that it came from the file.
    ASSERT_TRUE(cache.load_or_make(photo, 0, maker.make()));  // native size: never cached
    EXPECT_TRUE(names_in(cache_folder).empty());

    auto made = cache.load_or_make(photo, grid_side, maker.make());
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->reduced);  // as the decoder made it
    const auto cache_file = cache.cache_file_path(photo, grid_side);
    ASSERT_TRUE(cache_file);
    EXPECT_EQ(testing::read_file(*cache_file), cache_bytes(maker.result));
    EXPECT_EQ(names_in(cache_folder), std::vector<std::string>{cache_file->filename().string()});

    auto cached = cache.load_or_make(photo, grid_side, maker.make());
    ASSERT_TRUE(cached);
    EXPECT_EQ(maker.calls, 2);
    // A picture read from the cache is marked as reduced, unlike the one fresh from the maker,
    // even though the pixels are equal.
    EXPECT_TRUE(cached->reduced);
    EXPECT_EQ(cached->width, 3U);
    EXPECT_EQ(cached->height, 2U);
    EXPECT_EQ(cached->rgba, maker.result.rgba);
}

// A short cache file is only a miss, so stores are not flushed to the disk under the lock.
TEST(ThumbnailCache, StoresAreNotFlushed) {
    TempFolder folder;
    const auto photo = folder.write("a.jpg", "jpeg");
    ThumbnailCache cache(folder / "cache");
    faults::Scope seam;
    // The hook leaves the flush itself alone; it is there for the count read at the end.
    faults::before(faults::Op::sync_file, [](const faults::Call&) {});  // counts the flushes
    CountingMaker maker{picture(2, 2, 1)};
    ASSERT_TRUE(cache.load_or_make(photo, grid_side, maker.make()));
    // Makes sure that something was stored, as zero flushes would otherwise prove nothing.
    EXPECT_EQ(names_in(folder / "cache").size(), 1U);
    EXPECT_EQ(faults::calls(faults::Op::sync_file), 0);
}

TEST(ThumbnailCache, DecodeErrorsAndPhotosChangedMeanwhileAreNotStored) {
    TempFolder folder;
    const auto photo = folder.write("a.jpg", "jpeg");
    ThumbnailCache cache(folder / "cache");
    auto failed = cache.load_or_make(photo, grid_side, [] {
        return std::expected<DecodedImage, std::string>(std::unexpect, "Not a JPEG file");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Not a JPEG file");
    // The photo is rewritten from inside the maker, between the moment the cache looks at it and
    // the moment it would store. The new text is longer than the 4 bytes before, so the change
    // shows even if the modification time were equal.
    auto changed = cache.load_or_make(photo, grid_side, [&] {
        testing::write_file(photo, "jpeg, rewritten while it was decoded");
        return std::expected<DecodedImage, std::string>(picture(1, 1, 0));
    });
    // The caller still gets the picture. Only storing is skipped, since the pixels may belong to
    // the older contents.
    EXPECT_TRUE(changed);
    EXPECT_TRUE(names_in(folder / "cache").empty());
}

TEST(ThumbnailCache, KeyChangesWithSizeTimeAndSide) {
    TempFolder folder;
    const auto photo = folder.write("a.jpg", "jpeg");
    ThumbnailCache cache(folder / "cache");
    const auto key = cache.cache_file_path(photo, grid_side);
    ASSERT_TRUE(key);
    const std::string name = key->filename().string();
    EXPECT_EQ(key->parent_path(), folder / "cache");
    // 64 lower-case hex digits and the 5 characters of ".rgba".
    EXPECT_EQ(name.size(), 69U);
    EXPECT_TRUE(name.ends_with(".rgba"));
    EXPECT_TRUE(std::all_of(name.begin(), name.begin() + 64, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }));
    EXPECT_EQ(cache.cache_file_path(photo, grid_side), key);
    EXPECT_NE(cache.cache_file_path(photo, 512), key);
    // Same contents and side but another path, which is enough for another name.
    EXPECT_NE(cache.cache_file_path(folder.write("b.jpg", "jpeg"), grid_side), key);

    auto status = platform::file_status(photo);
    ASSERT_TRUE(status);
    platform::FileTime later = status->modified;
    // The remainder keeps the nanoseconds below one second: 999999500 becomes 500. The time need
    // only differ, not be later.
    later.nanoseconds = (later.nanoseconds + 1000) % 1'000'000'000;
    ASSERT_TRUE(platform::set_modified_time(photo, later));
    const auto touched = cache.cache_file_path(photo, grid_side);
    EXPECT_NE(touched, key);
    testing::write_file(photo, "jpeg!");
    // Writing the file changed its time, so the earlier one is put back. What is left is the
    // length, 5 bytes instead of 4.
    ASSERT_TRUE(platform::set_modified_time(photo, later));
    EXPECT_NE(cache.cache_file_path(photo, grid_side), touched);  // only the size differs

    ASSERT_TRUE(platform::set_modified_time(photo, {-5, 0}));
    // No name means no cache file for this photo; the same answer covers a photo that does not
    // exist.
    EXPECT_FALSE(cache.cache_file_path(photo, grid_side));  // written before 1970
    EXPECT_FALSE(cache.cache_file_path(folder / "missing.jpg", grid_side));
}

TEST(ThumbnailCache, InvalidCacheFilesAreMissesAndAreReplaced) {
    const DecodedImage good = picture(4, 3, 1);
    const std::string valid = cache_bytes(good);
    // The valid file is 4 x 3, so 8 + 48 = 56 bytes. The last entry gives its length explicitly
    // because it contains zero bytes, and 0x1000 is the 4096 it claims for both sides.
    const std::string bad_contents[] = {
        cache_bytes(picture(300, 1, 1)),                     // wider than the side asked for
        std::string(8, '\0'),                                // width and height 0
        valid + std::string(8, 'x'),                         // longer than its header says
        valid.substr(0, valid.size() - 8),                   // shorter
        valid.substr(0, 5),                                  // not even a header
        std::string("\x00\x10\x00\x00\x00\x10\x00\x00", 8),  // 4096 x 4096 claimed, no pixels
    };
    for (const std::string& bad : bad_contents) {
        SCOPED_TRACE(bad.size());
        TempFolder folder;
        const auto photo = folder.write("a.jpg", "jpeg");
        ThumbnailCache cache(folder / "cache");
        const auto cache_file = cache.cache_file_path(photo, grid_side);
        ASSERT_TRUE(cache_file);
        // The bad contents go under the very name the cache will look up, so the load has to read
        // and reject them.
        folder.write("cache/" + cache_file->filename().string(), bad);
        CountingMaker maker{good};
        ASSERT_TRUE(cache.load_or_make(photo, grid_side, maker.make()));
        EXPECT_EQ(maker.calls, 1);
        EXPECT_EQ(testing::read_file(*cache_file), valid);
        ASSERT_TRUE(cache.load_or_make(photo, grid_side, maker.make()));
        // The count stays at 1, so the replacement written by the first load was accepted by the
        // second.
        EXPECT_EQ(maker.calls, 1);
    }
}

TEST(ThumbnailCache, KeepsNothingItWouldNotReadBack) {
    TempFolder folder;
    ThumbnailCache cache(folder / "cache");
    const auto largest = folder / "cache" / (std::string(64, 'a') + ".rgba");
    const auto too_large = folder / "cache" / (std::string(64, 'b') + ".rgba");
    // One buffer serves all three stores: 4097 * 4096 * 4 bytes for the first, the first 64 MiB of
    // it for the largest picture allowed.
    std::vector<std::uint8_t> pixels(std::size_t{4097} * 4096 * 4, 7);
    cache.store(too_large, 4097, 4096, pixels);
    cache.store(largest, 4096, 4096, std::span(pixels).first(std::size_t{4096} * 4096 * 4));
    // A 2 x 2 picture needs 16 bytes and gets 15. It uses the name of the refused store before it,
    // so a file of that name would show either mistake.
    cache.store(too_large, 2, 2, std::span(pixels).first(15));  // pixels and sides disagree
    EXPECT_EQ(names_in(folder / "cache"), std::vector<std::string>{largest.filename().string()});
    auto read_back = cache.load(largest, 4096);
    ASSERT_TRUE(read_back);
    EXPECT_EQ(read_back->rgba.size(), std::size_t{4096} * 4096 * 4);
}

TEST(ThumbnailCache, EvictsTheOldestFilesAboveTheLimit) {
    TempFolder folder;
    const auto cache_folder = folder / "cache";
    const DecodedImage small = picture(2, 2, 5);
    // Header and pixels of a 2 x 2 picture make 24 bytes, so the limit of three files used below
    // is 72.
    const std::uint64_t file_bytes = 8 + 16;
    // Files of an earlier run, by age: "bb…" oldest, then the upper-case "CC…", then "aa…".
    const std::string a = std::string(64, 'a') + ".rgba";
    const std::string b = std::string(64, 'b') + ".rgba";
    const std::string c = std::string(64, 'C') + ".rgba";
    const std::pair<std::string, std::int64_t> earlier[] = {{a, 3000}, {b, 1000}, {c, 2000}};
    for (const auto& [name, seconds] : earlier) {
        // The time is set after the write, which would otherwise replace it with the current time.
        ASSERT_TRUE(platform::set_modified_time(folder.write("cache/" + name, cache_bytes(small)),
                                                {seconds, 0}));
    }
    folder.write("cache/" + std::string(64, 'd') + ".123-0.tmp", "left by a crash");
    folder.write("cache/notes.txt", "not a cache file");

    ThumbnailCache cache(cache_folder, 3 * file_bytes);
    const std::string e = std::string(64, 'e') + ".rgba";
    const std::string f = std::string(64, 'f') + ".rgba";
    // The three earlier files already fill the 72 bytes. A fourth makes 96, so the oldest, b with
    // time 1000, has to go and c stays.
    cache.store(cache_folder / e, 2, 2, small.rgba);
    EXPECT_FALSE(std::filesystem::exists(cache_folder / b));
    EXPECT_TRUE(std::filesystem::exists(cache_folder / c));
    // Now c, with time 2000, is the oldest and makes room for f. It is found although its name is
    // in upper case.
    cache.store(cache_folder / f, 2, 2, small.rgba);
    cache.store(cache_folder / f, 2, 2, small.rgba);  // a second store of one name frees its room
    // Only cache files are evicted: the leftover .tmp file and notes.txt remain. If the second
    // store of f had been counted as additional bytes, a would be missing here.
    std::vector<std::string> expected = {a, std::string(64, 'd') + ".123-0.tmp", e, f, "notes.txt"};
    EXPECT_EQ(names_in(cache_folder), expected);
}

TEST(ThumbnailCache, ConcurrentStoresOfOneNameLeaveOneWholeFile) {
    TempFolder folder;
    const auto cache_folder = folder / "cache";
    const std::uint64_t file_bytes = 8 + 64 * 64 * 4;
    // A file takes 8 + 16384 = 16392 bytes, and the limit is exactly three of them.
    ThumbnailCache cache(cache_folder, 3 * file_bytes);
    const auto key = cache_folder / (std::string(64, '1') + ".rgba");
    std::vector<DecodedImage> pictures;
    for (std::uint8_t i = 0; i < 4; ++i) {
        // The fill differs for each picture, so the stored pixels tell which thread wrote them.
        // The vector is complete before the threads start, because they keep references to its
        // elements.
        pictures.push_back(picture(64, 64, static_cast<std::uint8_t>(100 + i)));
    }
    std::latch start(4);
    std::vector<platform::ScopedThread> threads;
    for (const DecodedImage& mine : pictures) {
        auto thread = platform::ScopedThread::start([&] {
            // Holds the threads until all four are running, so that their stores overlap.
            start.arrive_and_wait();
            for (int round = 0; round < 20; ++round) {
                cache.store(key, mine.width, mine.height, mine.rgba);
            }
        });
        ASSERT_TRUE(thread);
        threads.push_back(std::move(*thread));
    }
    for (platform::ScopedThread& thread : threads) {
        thread.join();
    }
    // One name only, so no temporary file of a store is left behind either.
    EXPECT_EQ(names_in(cache_folder), std::vector<std::string>{key.filename().string()});
    auto stored = cache.load(key, grid_side);
    ASSERT_TRUE(stored);
    // Whichever thread came last may win, but a mixture of two pictures would equal none of them.
    EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(),
                            [&](const DecodedImage& p) { return p.rgba == stored->rgba; }));
    // The index counted the name once: two more files still fit beside it.
    const auto second = cache_folder / (std::string(64, '2') + ".rgba");
    const auto third = cache_folder / (std::string(64, '3') + ".rgba");
    cache.store(second, 64, 64, pictures[0].rgba);
    cache.store(third, 64, 64, pictures[0].rgba);
    // Three files fill the limit exactly. Had the 80 stores of one name been counted more than
    // once, the second or third file would have caused an eviction.
    EXPECT_EQ(names_in(cache_folder).size(), 3U);
}

}  // namespace
}  // namespace kestrane
