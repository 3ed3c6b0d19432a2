/*
 * Tests the search for photos whose files are all identical: which member of a set is kept, how
 * often files are opened, and how a failure or a change on disk ends the search. make_photos
 * writes real files and gives the records descending ids. The main table is checked twice, against
 * expected names and against a plain comparison of whole files. Later tests hook file operations
 * to count them, fail them or change files midway, and the last one runs the search on its own
 * thread behind two channels.
 */
#include "app/duplicates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/file_kinds.hpp"
#include "platform/fault_injection.hpp"
#include "platform/thread.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

namespace faults = platform::faults;
using testing::TempFolder;

struct FileSpec {
    const char* name;
    std::string bytes;
};
using PhotoSpec = std::vector<FileSpec>;

// Writes the photos' files and builds their records; ids run downwards so that the ids' order
// differs from the order in which photos are kept.
std::vector<Photo> make_photos(const TempFolder& folder, const std::vector<PhotoSpec>& specs) {
    std::vector<Photo> photos;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        std::vector<std::filesystem::path> files;
        for (const FileSpec& file : specs[i]) {
            files.push_back(folder.write(file.name, file.bytes));
        }
        Photo photo;
        photo.files = std::make_shared<const std::vector<std::filesystem::path>>(std::move(files));
        // The first photo gets 100, the next 99, so an expected id of 99 below stands for the
        // second photo listed.
        photo.id = 100 - i;
        photos.push_back(std::move(photo));
    }
    return photos;
}

std::string main_name(const std::vector<Photo>& photos, std::uint64_t id) {
    for (const Photo& photo : photos) {
        if (photo.id == id) {
            return photo.main_file().filename().string();
        }
    }
    return "?";
}

// Identical in the search's sense, told from the whole contents read back by the test.
bool identical_by_content(const Photo& a, const Photo& b) {
    if (a.files->size() != b.files->size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.files->size(); ++i) {
        const auto& x = (*a.files)[i];
        const auto& y = (*b.files)[i];
        // Files are paired by position and need equal extension keys as well as equal bytes. The
        // key ignores case but keeps spellings apart: x.JPG matches y.jpg, z.jpeg does not.
        if (extension_key(x.native()) != extension_key(y.native()) ||
            testing::read_file(x) != testing::read_file(y)) {
            return false;
        }
    }
    return true;
}

// Every set of identical photos must keep exactly one member and report all the others.
void expect_matches_whole_file_comparison(const std::vector<Photo>& photos,
                                          const std::vector<std::uint64_t>& copy_ids) {
    // Marks photos already placed in a set, so each set is checked once, from its first member.
    std::vector<bool> assigned(photos.size(), false);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (assigned[i]) {
            continue;
        }
        std::size_t members = 0;
        std::size_t reported = 0;
        // Starting at i counts the photo itself, so members is at least 1 and members - 1 cannot
        // wrap around. A photo without copies gives 1 and must be reported 0 times.
        for (std::size_t j = i; j < photos.size(); ++j) {
            if (!assigned[j] && identical_by_content(photos[i], photos[j])) {
                assigned[j] = true;
                ++members;
                reported += std::count(copy_ids.begin(), copy_ids.end(), photos[j].id);
            }
        }
        EXPECT_EQ(reported, members - 1) << "set of " << main_name(photos, photos[i].id);
    }
}

struct SearchCase {
    const char* what;
    std::vector<PhotoSpec> photos;
    std::vector<std::string> reported;  // main-file names, in ascending id order
};

TEST(ExactCopies, FindsWhatAWholeFileComparisonFinds) {
    const std::string raw(70000, 'r');  // longer than one read block of the comparison buffer
    std::string other_raw = raw;
    other_raw.back() = 's';
    // The shortest stem is kept, then the name that sorts first by bytes; the others are reported.
    // For c, a and bb with ids 100, 99 and 98, a is kept and the answer by ascending id is bb, c.
    // The stem é has one character but two bytes: counted in bytes it would tie with ab, and ab
    // would then be kept. A pair matches only if both its files do, so IMG_0002 with its different
    // JPEG stays out.
    const SearchCase cases[] = {
        {"same size, different content", {{{"a.jpg", "AAAA"}}, {{"b.jpg", "AAAB"}}}, {}},
        {"extension keys ignore case",
         {{{"y.jpg", "same"}}, {{"x.JPG", "same"}}, {{"z.jpeg", "same"}}},
         {"y.jpg"}},
        {"RAW+JPEG pairs copied as pairs",
         {{{"IMG_0001 - Copy.NEF", raw}, {"IMG_0001 - Copy.jpg", "jpeg"}},
          {{"IMG_0001.NEF", raw}, {"IMG_0001.jpg", "jpeg"}},
          {{"IMG_0002.NEF", raw}, {"IMG_0002.jpg", "JPEG"}},
          {{"IMG_0003.jpg", "jpeg"}}},
         {"IMG_0001 - Copy.NEF"}},
        {"RAW files differing in their last byte",
         {{{"r1.NEF", raw}, {"r1.jpg", "j"}}, {{"r2.NEF", other_raw}, {"r2.jpg", "j"}}},
         {}},
        {"three identical copies",
         {{{"c.png", "three"}}, {{"a.png", "three"}}, {{"bb.png", "three"}}},
         {"bb.png", "c.png"}},
        {"empty files", {{{"e2.gif", ""}}, {{"e1.gif", ""}}, {{"e3.bmp", ""}}}, {"e2.gif"}},
        {"two identical pairs of one size",
         {{{"p1.jpg", "1111"}}, {{"q1.jpg", "2222"}}, {{"p2.jpg", "1111"}}, {{"q2.jpg", "2222"}}},
         {"q2.jpg", "p2.jpg"}},
        {"capitals sort before small letters", {{{"a.jpg", "k"}}, {{"B.jpg", "k"}}}, {"a.jpg"}},
        {"the stem is counted in characters",
         {{{"\xC3\xA9.jpg", "k"}}, {{"ab.jpg", "k"}}},
         {"ab.jpg"}},
        {"a single photo", {{{"alone.jpg", "x"}}}, {}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so files of one case cannot be overwritten by the next.
        TempFolder folder;
        const std::vector<Photo> photos = make_photos(folder, c.photos);
        auto copy_ids = find_exact_copies(photos);
        ASSERT_TRUE(copy_ids) << copy_ids.error();
        EXPECT_TRUE(std::is_sorted(copy_ids->begin(), copy_ids->end()));
        std::vector<std::string> reported;
        for (std::uint64_t id : *copy_ids) {
            reported.push_back(main_name(photos, id));
        }
        EXPECT_EQ(reported, c.reported);
        // Checks the same answer without relying on the expected names, so a mistake in the table
        // cannot hide one in the search.
        expect_matches_whole_file_comparison(photos, *copy_ids);
    }
}

TEST(ExactCopies, HashesEachCandidateOnceAndComparesOnlyEqualDigests) {
    TempFolder folder;
    const std::vector<Photo> photos = make_photos(folder, {{{"b.jpg", "same"}},
                                                           {{"a.jpg", "same"}},
                                                           {{"c.jpg", "same"}},
                                                           {{"d.jpg", "diff"}},
                                                           {{"e.jpg", "other size"}}});
    faults::Scope seam;
    std::mutex mutex;
    std::map<std::string, int> opens;
    faults::before(faults::Op::open_file, [&](const faults::Call& call) {
        // Files may be opened from more than one thread at a time, and the map is shared between
        // those calls.
        std::lock_guard lock(mutex);
        ++opens[std::filesystem::path(call.path).filename().string()];
    });
    auto copy_ids = find_exact_copies(photos);
    ASSERT_TRUE(copy_ids);
    // The three equal photos give two copies. Comparing each with the kept one takes two
    // comparisons, where comparing every pair would take three.
    EXPECT_EQ(copy_ids->size(), 2U);
    // One hash each; then b and c are compared with a alone. d's digest matches nobody's, and e
    // has no photo of its size, so it is never read.
    const std::map<std::string, int> expected = {
        {"a.jpg", 3}, {"b.jpg", 2}, {"c.jpg", 2}, {"d.jpg", 1}};
    EXPECT_EQ(opens, expected);
}

TEST(ExactCopies, AnswerCarriesTheSnapshotOfEveryFile) {
    TempFolder folder;
    DuplicateSearchRequest request{make_photos(folder, {{{"k.NEF", "raw"}, {"k.jpg", "jpg"}},
                                                        {{"kk.NEF", "raw"}, {"kk.jpg", "jpg"}},
                                                        {{"lone.png", "12345"}}}),
                                   7};
    DuplicateSearchResult result = answer_duplicate_search(request);
    EXPECT_EQ(result.generation, 7U);
    EXPECT_FALSE(result.message);
    // The second pair has the longer stem, kk against k, so it is the copy.
    EXPECT_EQ(result.copy_ids, std::vector<std::uint64_t>{99});
    std::vector<std::string> names;
    // Fingerprints cover all photos, copies or not, in the order of the photos and of the files
    // within each.
    for (const FileFingerprint& fingerprint : result.fingerprints) {
        names.push_back(fingerprint.path.filename().string());
        EXPECT_EQ(fingerprint.size, std::filesystem::file_size(fingerprint.path));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"k.NEF", "k.jpg", "kk.NEF", "kk.jpg", "lone.png"}));
}

TEST(ExactCopies, FileChangedDuringTheSearchMovesNothing) {
    // "diff" is as long as "same", so the files are still opened to be hashed and the hook fires
    // in both rounds. Without copies there is nothing to move, and the change goes unreported.
    for (bool with_copies : {true, false}) {
        SCOPED_TRACE(with_copies ? "copies found" : "no copies");
        TempFolder folder;
        DuplicateSearchRequest request{
            make_photos(folder, {{{"a.jpg", "same"}},
                                 {{"b.jpg", with_copies ? "same" : "diff"}},
                                 {{"unrelated.png", "untouched by the search"}}}),
            3};
        faults::Scope seam;
        // While the candidates are read, another program appends to a file that is no copy.
        faults::after(faults::Op::open_file, [&](const faults::Call&) {
            // The file grows from 23 to 100 bytes, so it no longer fits the fingerprint taken at
            // the start. One changed file is enough to empty the whole answer.
            std::filesystem::resize_file(folder / "unrelated.png", 100);
        });
        DuplicateSearchResult result = answer_duplicate_search(request);
        EXPECT_EQ(result.generation, 3U);
        if (with_copies) {
            EXPECT_EQ(result.message, files_changed_text);
        } else {
            EXPECT_FALSE(result.message);
        }
        EXPECT_TRUE(result.copy_ids.empty());
        EXPECT_TRUE(result.fingerprints.empty());
    }
}

TEST(ExactCopies, ErrorsEndTheSearchWithTheirText) {
    TempFolder folder;
    const std::vector<Photo> photos =
        make_photos(folder, {{{"a.jpg", "same"}}, {{"b.jpg", "same"}}});
    {
        faults::Scope seam;
        faults::fail(faults::Op::read_file, EIO);
        DuplicateSearchResult result = answer_duplicate_search({photos, 1});
        EXPECT_EQ(result.message, "Input/output error (os error 5)");
        EXPECT_TRUE(result.copy_ids.empty());
        EXPECT_TRUE(result.fingerprints.empty());
    }
    {
        // Deleted after the snapshot, before its size is taken for the signature.
        faults::Scope seam;
        faults::before(faults::Op::file_status, [&](const faults::Call&) {
            // The snapshot asks for the status of both files, calls 1 and 2, so the third call is
            // the first one after it. The hook runs before that call, and the file is gone when
            // its turn comes.
            if (faults::calls(faults::Op::file_status) == 3) {
                std::filesystem::remove(folder / "b.jpg");
            }
        });
        DuplicateSearchResult result = answer_duplicate_search({photos, 1});
        EXPECT_EQ(result.message, "No such file or directory (os error 2)");
        EXPECT_TRUE(result.copy_ids.empty());
    }
    // Even a single photo is measured, so a missing file is still reported.
    DuplicateSearchResult result = answer_duplicate_search({{photos[1]}, 1});
    // photos[1] is b.jpg, which the block above deleted, so this check has to stay after it.
    EXPECT_EQ(result.message, "No such file or directory (os error 2)");
}

TEST(ExactCopies, ComparesFilesByteByByte) {
    struct PairCase {
        const char* what;
        std::string kept;
        std::string candidate;
        bool identical;
    };
    // The extra 17 bytes leave a partial block at the end, where the last-byte case differs.
    const std::string big(3 * 1024 * 1024 + 17, 'b');
    const PairCase cases[] = {
        {"equal", "abc", "abc", true},
        {"both empty", "", "", true},
        {"same length, last byte differs", big, big.substr(0, big.size() - 1) + "c", false},
        {"candidate shorter", big, big.substr(0, big.size() - 1), false},
        {"candidate longer", big, big + "x", false},
        {"equal across many blocks", big, big, true},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // The function is given only the paths, so it has to notice by itself that one file ends
        // early; an equal beginning is not enough.
        auto same =
            files_identical(folder.write("kept", c.kept), folder.write("cand", c.candidate));
        ASSERT_TRUE(same);
        EXPECT_EQ(*same, c.identical);
    }
    TempFolder folder;
    const auto kept = folder.write("kept", "abc");
    const auto candidate = folder.write("cand", "abc");
    faults::Scope seam;
    // A candidate that cannot be read midway is no copy; a kept file that cannot be read is
    // an error.
    faults::fail(faults::Op::read_file, EIO, 1, 1,
                 [&](const faults::Call& call) { return call.path == candidate.native(); });
    // Compares with a value, so an error in place of false would fail here too.
    EXPECT_EQ(files_identical(kept, candidate), false);
    // Removes the fault on the candidate, so that in the next call the kept file alone fails.
    faults::reset();
    faults::fail(faults::Op::read_file, EIO, 1, 1,
                 [&](const faults::Call& call) { return call.path == kept.native(); });
    auto kept_unreadable = files_identical(kept, candidate);
    ASSERT_FALSE(kept_unreadable);
    EXPECT_EQ(kept_unreadable.error(), "Input/output error (os error 5)");
}

TEST(ExactCopies, HashIsTheSha256OfTheWholeContent) {
    TempFolder folder;
    auto digest = hash_file(folder.write("abc", "abc"));
    ASSERT_TRUE(digest);
    // The published digest of the sample message "abc", so the expectation does not depend on the
    // code under test.
    const Sha256Digest expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                   0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                   0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(*digest, expected);
}

TEST(ExactCopies, ThreadAnswersEachRequestAndEndsWithTheEngine) {
    TempFolder folder;
    auto [request_sender, request_receiver] = bounded_channel<DuplicateSearchRequest>(1);
    auto [result_sender, result_receiver] = bounded_channel<DuplicateSearchResult>(1);
    // The lambda refers to the two channel ends and moves them inside the new thread, so this test
    // must not touch request_receiver or result_sender afterwards.
    auto thread = platform::ScopedThread::start(
        [&] { run_duplicate_search(std::move(request_receiver), std::move(result_sender)); });
    ASSERT_TRUE(thread);
    const std::vector<Photo> photos = make_photos(folder, {{{"a.jpg", "x"}}, {{"b.jpg", "x"}}});
    ASSERT_TRUE(request_sender.send({photos, 11}));
    // The request channel holds one item, so this send can need the thread to take the first
    // request before there is room.
    ASSERT_TRUE(request_sender.send({photos, 12}));
    auto first = result_receiver.receive();
    auto second = result_receiver.receive();
    ASSERT_TRUE(first && second);
    // The generations come back in the order sent, which lets a caller match an answer to its
    // request.
    EXPECT_EQ(first->generation, 11U);
    EXPECT_EQ(second->generation, 12U);
    EXPECT_EQ(second->copy_ids, std::vector<std::uint64_t>{99});
    // Closing the sender is what ends the thread's loop; without it the join below would wait
    // forever.
    request_sender.close();
    thread->join();  // returns only because the thread ended
}

}  // namespace
}  // namespace kestrane
