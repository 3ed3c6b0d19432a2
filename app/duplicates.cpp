/*
 * Finds photos whose files hold the same bytes and decides which one of them stays. The search
 * narrows in three steps of rising cost: equal signatures, equal digest lists, then a byte
 * comparison, so a photo with a unique signature is never read and equality never rests on a hash
 * alone. Photos are ranked before they are grouped, and the later steps keep that order, which
 * makes the first of identical photos the kept one. answer_duplicate_search records the files'
 * size and time before the search and withholds any copies found if a file differs afterwards.
 */
#include "app/duplicates.hpp"

// [SECTION] Hashing and comparing files
// [SECTION] Keeper order and signatures
// [SECTION] The search
// [SECTION] The thread

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "app/file_kinds.hpp"
#include "app/translation.hpp"
#include "app/unicode.hpp"
#include "platform/error.hpp"
#include "platform/file_reader.hpp"
#include "platform/files.hpp"

namespace kestrane {
namespace {

using platform::SysError;

// Reads go straight into the caller's buffer: large blocks keep the system calls few while a
// file is streamed through SHA-256, and no file is ever held whole in memory.
constexpr std::size_t read_block_size = 1024 * 1024;

// ---------------------------------------------------------------------------------------------
// [SECTION] Hashing and comparing files
// ---------------------------------------------------------------------------------------------

std::unexpected<std::string> error_text(const SysError& error) {
    return std::unexpected(error.text());
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

// Reads metadata only, never content, so that taking it before and after a search costs little.
std::expected<FileFingerprint, std::string> file_fingerprint(const std::filesystem::path& path) {
    auto metadata = platform::file_status(path);
    if (!metadata) {
        return error_text(metadata.error());
    }
    return FileFingerprint{path, metadata->size, metadata->modified};
}

// Streams the file through one reused block until a read returns 0 bytes. With full reads, a file
// of 2.5 MiB takes blocks of 1, 1 and 0.5 MiB and a fourth read that finds the end. An empty file
// goes straight to the final step and yields the digest of no data.
std::expected<Sha256Digest, std::string> hash_file(const std::filesystem::path& path) {
    auto file = platform::FileReader::open(path);
    if (!file) {
        return error_text(file.error());
    }
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return error_text(SysError{ENOMEM});
    }
    std::vector<std::uint8_t> buffer(read_block_size);
    for (std::uint64_t offset = 0;;) {
        auto count = file->read_at(offset, buffer);
        if (!count) {
            return error_text(count.error());
        }
        if (*count == 0) {
            break;
        }
        // Only the first *count bytes belong to this read; the rest of the buffer may still hold
        // the block before.
        EVP_DigestUpdate(context.get(), buffer.data(), *count);
        offset += *count;
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return digest;
}

// The kept file sets the pace: its blocks are read first and the candidate is asked for the same
// number of bytes. Failing to open either file is an error, and so is a failed read of the kept
// file, because the comparison then has no basis.
std::expected<bool, std::string> files_identical(const std::filesystem::path& kept,
                                                 const std::filesystem::path& candidate) {
    auto kept_file = platform::FileReader::open(kept);
    if (!kept_file) {
        return error_text(kept_file.error());
    }
    auto candidate_file = platform::FileReader::open(candidate);
    if (!candidate_file) {
        return error_text(candidate_file.error());
    }
    std::vector<std::uint8_t> kept_block(read_block_size);
    std::vector<std::uint8_t> candidate_block(read_block_size);
    std::uint64_t offset = 0;
    for (;;) {
        auto kept_count = kept_file->read_at(offset, kept_block);
        if (!kept_count) {
            return error_text(kept_count.error());
        }
        if (*kept_count == 0) {
            break;
        }
        // The candidate may have been shortened or become unreadable since it was measured:
        // then it is simply no copy.
        auto candidate_count =
            candidate_file->read_at(offset, std::span(candidate_block).first(*kept_count));
        // The order of the tests matters: the count may be read only after a successful read, and
        // equal counts ensure that std::equal looks only at bytes filled in this round.
        if (!candidate_count || *candidate_count != *kept_count ||
            !std::equal(kept_block.begin(), kept_block.begin() + *kept_count,
                        candidate_block.begin())) {
            return false;
        }
        offset += *kept_count;
    }
    // The loop proves only that the candidate begins with the kept file's bytes. One more byte
    // tells a longer candidate apart: "abc" against "abcd" matches for three bytes, then this read
    // returns 1 and the answer is false. Two empty files compare equal.
    std::uint8_t extra = 0;
    auto extra_count = candidate_file->read_at(offset, std::span(&extra, 1));
    if (!extra_count) {
        return error_text(extra_count.error());
    }
    return *extra_count == 0;
}

namespace {

// ---------------------------------------------------------------------------------------------
// [SECTION] Keeper order and signatures
// ---------------------------------------------------------------------------------------------

// The name up to its last dot: the whole name without a dot or when the dot leads it.
std::string_view stem_of(std::string_view name) {
    // Without this case the last dot, at index 1, would cut the name to a single dot.
    if (name == "..") {
        return name;
    }
    // "a.tar.gz" gives "a.tar", while ".hidden" has its last dot at 0 and stays whole.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so "é", stored as C3 A9, counts
// once. The text must be valid UTF-8 for this to equal the number of code points.
std::size_t character_count(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
    }));
}

// Sort key computed once per photo. `files` borrows the list the photo holds, so a key must not
// outlive the photos; `position` leads back to the photo after sorting.
struct KeeperKey {
    std::size_t stem_length = 0;  // characters
    std::string stem;             // UTF-8 text, compared byte by byte
    const std::vector<std::filesystem::path>* files = nullptr;
    std::size_t position = 0;
};

KeeperKey keeper_key(const Photo& photo, std::size_t position) {
    std::string stem = to_valid_utf8(stem_of(file_name_of(photo.main_file().native())));
    // Braced initialisers run from left to right, so the characters are counted before the stem is
    // moved away.
    return KeeperKey{character_count(stem), std::move(stem), photo.files.get(), position};
}

// Compares path by path; a list that is the beginning of a longer one comes first.
bool file_lists_before(const std::vector<std::filesystem::path>& a,
                       const std::vector<std::filesystem::path>& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const std::filesystem::path& x, const std::filesystem::path& y) {
            return x.compare(y) < 0;
        });
}

// Shorter stems win, so "IMG_1" with 5 characters is kept over "IMG_1 (1)" with 9. Ties fall to
// the stem's bytes, then to the file lists, then to the position in the request.
bool keeps_before(const KeeperKey& a, const KeeperKey& b) {
    if (a.stem_length != b.stem_length) {
        return a.stem_length < b.stem_length;
    }
    if (a.stem != b.stem) {
        return a.stem < b.stem;  // char_traits<char> compares bytes as unsigned
    }
    if (file_lists_before(*a.files, *b.files)) {
        return true;
    }
    if (file_lists_before(*b.files, *a.files)) {
        return false;
    }
    // Positions are unique, so no two keys tie and the result is the same on each run although
    // std::sort is not stable.
    return a.position < b.position;
}

// The positions of the photos in the order in which the first of identical photos stays.
std::vector<std::size_t> keeper_order(const std::vector<Photo>& photos) {
    std::vector<KeeperKey> keys;
    keys.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        keys.push_back(keeper_key(photos[i], i));
    }
    std::sort(keys.begin(), keys.end(), keeps_before);
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const KeeperKey& key : keys) {
        order.push_back(key.position);
    }
    return order;
}

// Photos can only be identical when they agree, file by file, in extension key and size.
using Signature = std::vector<std::pair<std::string, std::uint64_t>>;

// The pairs follow the photo's file order, so the same files listed in another order give another
// signature. A photo with a RAW and a JPEG file has two pairs and can never match one with the
// JPEG alone. One file whose status cannot be read fails the whole signature.
std::expected<Signature, std::string> signature_of(const Photo& photo) {
    Signature signature;
    signature.reserve(photo.files->size());
    for (const std::filesystem::path& file : *photo.files) {
        auto metadata = platform::file_status(file);
        if (!metadata) {
            return error_text(metadata.error());
        }
        signature.emplace_back(extension_key(file.native()), metadata->size);
    }
    return signature;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The search
// ---------------------------------------------------------------------------------------------

using DigestList = std::vector<Sha256Digest>;

// One digest per file, in file order, so that two lists are equal only when the files match place
// by place. The first file that cannot be hashed ends the work with its error.
std::expected<DigestList, std::string> digests_of(const Photo& photo) {
    DigestList digests;
    digests.reserve(photo.files->size());
    for (const std::filesystem::path& file : *photo.files) {
        auto digest = hash_file(file);
        if (!digest) {
            return std::unexpected(std::move(digest.error()));
        }
        digests.push_back(*digest);
    }
    return digests;
}

// Compares files in pairs and stops at the first difference or error, returning either as it is.
// Only the shorter list's length is covered, so callers must pass photos with equally many files;
// search_group does, since its photos share a signature.
std::expected<bool, std::string> photos_identical(const Photo& kept, const Photo& candidate) {
    const std::size_t count = std::min(kept.files->size(), candidate.files->size());
    for (std::size_t i = 0; i < count; ++i) {
        auto same = files_identical((*kept.files)[i], (*candidate.files)[i]);
        if (!same || !*same) {
            return same;
        }
    }
    return true;
}

// Within one group of equal signatures: hashes each photo once and compares it byte by byte
// only with the kept photos of its own digest list. Appends the copies' ids to `copy_ids`.
std::expected<void, std::string> search_group(const std::vector<Photo>& photos,
                                              const std::vector<std::size_t>& group,
                                              std::vector<std::uint64_t>& copy_ids) {
    // Maps each digest list to the photos kept for it. A list holds more than one position only
    // when photos with equal digests turned out to differ byte by byte.
    std::map<DigestList, std::vector<std::size_t>> representatives;
    // The group arrives in keeper order, so the best-ranked photo of a set is met first and
    // becomes the one the others are compared with.
    for (std::size_t position : group) {
        const Photo& photo = photos[position];
        auto digests = digests_of(photo);
        if (!digests) {
            return std::unexpected(std::move(digests.error()));
        }
        // An unseen digest list creates an empty entry here; the loop below then has nothing to
        // compare and the photo is kept.
        std::vector<std::size_t>& kept = representatives[std::move(*digests)];
        bool is_copy = false;
        for (std::size_t representative : kept) {
            auto same = photos_identical(photos[representative], photo);
            if (!same) {
                return std::unexpected(std::move(same.error()));
            }
            if (*same) {
                is_copy = true;
                break;
            }
        }
        if (is_copy) {
            copy_ids.push_back(photo.id);
        } else {
            kept.push_back(position);
        }
    }
    return {};
}

// Covers each file of each photo, not only likely copies, because a change to any of them can
// alter the groups. One file without a readable status fails the snapshot.
std::expected<std::vector<FileFingerprint>, std::string> take_snapshot(
    const std::vector<Photo>& photos) {
    std::vector<FileFingerprint> snapshot;
    for (const Photo& photo : photos) {
        for (const std::filesystem::path& file : *photo.files) {
            auto fingerprint = file_fingerprint(file);
            if (!fingerprint) {
                return std::unexpected(std::move(fingerprint.error()));
            }
            snapshot.push_back(std::move(*fingerprint));
        }
    }
    return snapshot;
}

// A file whose status can no longer be read counts as changed, just like one with another size or
// write time.
bool snapshot_unchanged(const std::vector<FileFingerprint>& snapshot) {
    return std::all_of(snapshot.begin(), snapshot.end(), [](const FileFingerprint& before) {
        auto now = file_fingerprint(before.path);
        return now && now->size == before.size && now->last_write_time == before.last_write_time;
    });
}

// Leaves ids and snapshot empty, so a failed search names no copies; the generation still ties the
// answer to its request.
DuplicateSearchResult failed(std::string message, std::uint64_t generation) {
    return DuplicateSearchResult{{}, {}, std::move(message), generation};
}

}  // namespace

// Returns the ids of the copies only, never that of the kept photo: of three identical photos it
// gives two ids. Any file that fails on the way makes the whole search fail instead of giving a
// partial list.
std::expected<std::vector<std::uint64_t>, std::string> find_exact_copies(
    const std::vector<Photo>& photos) {
    std::map<Signature, std::vector<std::size_t>> groups;
    for (std::size_t position : keeper_order(photos)) {
        auto signature = signature_of(photos[position]);
        if (!signature) {
            return std::unexpected(std::move(signature.error()));
        }
        // Appending in keeper order leaves each group sorted the same way, which search_group
        // depends on.
        groups[std::move(*signature)].push_back(position);
    }
    std::vector<std::uint64_t> copy_ids;
    for (const auto& [signature, group] : groups) {
        // A photo alone with its signature cannot have a copy, so its files are not hashed.
        if (group.size() < 2) {
            continue;
        }
        if (auto searched = search_group(photos, group, copy_ids); !searched) {
            return std::unexpected(std::move(searched.error()));
        }
    }
    // Ids were gathered group by group in keeper order; sorting makes the result independent of
    // both.
    std::sort(copy_ids.begin(), copy_ids.end());
    return copy_ids;
}

DuplicateSearchResult answer_duplicate_search(const DuplicateSearchRequest& request) {
    // Must come before the first hash, so that a change made while files are being read shows up
    // in the later check.
    auto snapshot = take_snapshot(request.photos);
    if (!snapshot) {
        return failed(std::move(snapshot.error()), request.generation);
    }
    auto copy_ids = find_exact_copies(request.photos);
    if (!copy_ids) {
        return failed(std::move(copy_ids.error()), request.generation);
    }
    // Without copies there is nothing to move, so the second look at the files is skipped and no
    // snapshot is passed on.
    if (copy_ids->empty()) {
        return DuplicateSearchResult{{}, {}, std::nullopt, request.generation};
    }
    // The engine moves the copies on the strength of this answer: any file of the request that
    // changed meanwhile may have changed what is identical to what.
    if (!snapshot_unchanged(*snapshot)) {
        return failed(std::string(translate(ui_is_french(), files_changed_text)),
                      request.generation);
    }
    // The snapshot goes along with the ids, giving the receiver the sizes and times on which the
    // answer was based.
    return DuplicateSearchResult{std::move(*copy_ids), std::move(*snapshot), std::nullopt,
                                 request.generation};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The thread
// ---------------------------------------------------------------------------------------------

void run_duplicate_search(Receiver<DuplicateSearchRequest> requests,
                          Sender<DuplicateSearchResult> results) {
    // Requests are answered one at a time, failed searches included. The loop ends when receive
    // yields no request or when a result can no longer be sent.
    while (std::optional<DuplicateSearchRequest> request = requests.receive()) {
        if (!results.send(answer_duplicate_search(*request))) {
            return;
        }
    }
}

}  // namespace kestrane
