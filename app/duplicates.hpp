// The search for exact copies: photos whose files repeat, byte for byte and file by file, those
// of another photo of the same request.
//
// `run_duplicate_search` is the body of the search thread, which owns nothing but its two
// channel ends; every other function here is a pure query of the file system, safe on any
// thread. The search only reads: it never creates, writes, moves or deletes a file, and keeps
// nothing from one request to the next.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/photo.hpp"
#include "platform/files.hpp"

namespace kestrane {

// A file's size and last-write time, taken to notice that it changed in between.
struct FileFingerprint {
    std::filesystem::path path;          // as held in the photo's file list
    std::uint64_t size = 0;              // bytes
    platform::FileTime last_write_time;  // in full nanoseconds, as the file system keeps it
};

// Engine to search thread: the photo list to search, in base order.
struct DuplicateSearchRequest {
    std::vector<Photo> photos;
    std::uint64_t generation = 0;  // the engine's generation when it made the request
};

// Search thread to engine: the answer to one request.
struct DuplicateSearchResult {
    std::vector<std::uint64_t> copy_ids;        // redundant photos, ascending; empty on failure
    std::vector<FileFingerprint> fingerprints;  // every file of the request, when copy_ids isn't
                                                // empty: taken before the search, unchanged after
    std::optional<std::string> message;         // set, with both lists empty, when it failed
    std::uint64_t generation = 0;               // copied from the request
};

using Sha256Digest = std::array<std::uint8_t, 32>;

// What the re-check answers when a file changed while the search ran.
inline constexpr const char* files_changed_text =
    "Files changed during the search for exact copies: nothing was moved";

// The search thread's body: answers every request in turn; returns when the request channel is
// closed or when an answer cannot be delivered because the engine's end is gone.
void run_duplicate_search(Receiver<DuplicateSearchRequest> requests,
                          Sender<DuplicateSearchResult> results);

// One request's whole answer: snapshot, search, and the re-check when copies were found.
[[nodiscard]] DuplicateSearchResult answer_duplicate_search(const DuplicateSearchRequest& request);

// The ids of the redundant photos in ascending order, or the text of the first error met. Of
// every set of identical photos the one whose main file has the shortest stem stays. Every
// photo holds at least one file.
[[nodiscard]] std::expected<std::vector<std::uint64_t>, std::string> find_exact_copies(
    const std::vector<Photo>& photos);

// The size and last-write time of a file, links followed, or the system's error text.
[[nodiscard]] std::expected<FileFingerprint, std::string> file_fingerprint(
    const std::filesystem::path& path);

// The SHA-256 digest of a file's whole content, read in blocks, or the error text.
[[nodiscard]] std::expected<Sha256Digest, std::string> hash_file(const std::filesystem::path& path);

// Whether two files hold the same bytes. A candidate that ends early or cannot be read midway
// is simply not identical; other failures give their error text.
[[nodiscard]] std::expected<bool, std::string> files_identical(
    const std::filesystem::path& kept, const std::filesystem::path& candidate);

}  // namespace kestrane
