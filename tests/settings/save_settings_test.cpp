/*
 * Saves settings to real files and checks what is on disk afterwards: the text, the modes, the
 * neighbouring files and the error given. save_settings makes missing folders, writes through a
 * temporary file beside the target and sets aside a file that load_settings would reject. Where a
 * refused save must be told from a successful one, the defaults are stored first and
 * sample_settings(), which differs from them, is tried next.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/settings.hpp"
#include "platform/data_folder.hpp"
#include "platform/fault_injection.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using platform::faults::Op;
using testing::ScopedEnvironment;
using testing::read_file;
using testing::TempFolder;

// directory_iterator gives no fixed order, so the names are sorted to compare as a whole vector.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Settings sample_settings() {
    Settings settings;
    settings.last_folder = "/photos";
    settings.shortcuts["keep"] = Shortcut{"K", false, false, false};
    return settings;
}

TEST(SaveSettings, CreatesTheFoldersAndWritesTheWholeRecord) {
    TempFolder folder;
    const fs::path path = folder / "a" / "b" / "settings.json";
    ASSERT_TRUE(save_settings(sample_settings(), path));
    EXPECT_EQ(read_file(path), settings_text(sample_settings()).value());
    EXPECT_EQ(load_settings(path), sample_settings());
    EXPECT_EQ(fs::status(folder / "a").permissions() & fs::perms::mask, fs::perms(0700));

    fs::permissions(path, fs::perms(0644));
    ASSERT_TRUE(save_settings(sample_settings(), path));
    EXPECT_EQ(read_file(path), settings_text(sample_settings()).value());
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, fs::perms(0644));
    EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST(SaveSettings, AFailedReplacementKeepsTheOldFileAndNoTemporaryFile) {
    platform::faults::Scope scope;
    TempFolder folder;
    const fs::path path = folder.write("settings.json", settings_text(Settings()).value());
    // With process id 4711 this is settings.4711.tmp, so two running programs use different
    // temporary files.
    const std::string temporary = "settings." + std::to_string(platform::process_id()) + ".tmp";
    std::vector<std::string> seen_temporary;
    // The temporary file is gone once the save returns, so its name is noted at the moment of the
    // replacement. Returning true lets the fault take effect.
    platform::faults::fail(Op::replace_file, EACCES, 1, 1, [&](const auto& call) {
        seen_temporary.push_back(fs::path(call.path).filename());
        return true;
    });
    auto saved = save_settings(sample_settings(), path);
    EXPECT_EQ(saved.error(), "Permission denied (os error 13)");
    EXPECT_EQ(seen_temporary, std::vector<std::string>{temporary});
    EXPECT_EQ(read_file(path), settings_text(Settings()).value());
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"settings.json"});
}

TEST(SaveSettings, InvalidPathsTouchNoFile) {
    TempFolder folder;
    Settings settings;
    settings.last_folder = std::string("/photos/\xFF");
    auto saved = save_settings(settings, folder / "new" / "settings.json");
    EXPECT_EQ(saved.error(), "path contains invalid UTF-8 characters");
    // Even the folder "new" is missing: the refusal comes before anything is created.
    EXPECT_TRUE(names_in(folder.path()).empty());
}

// Loading falls back to the defaults for a file it rejects; the save that follows must not
// destroy what the user had in it.
TEST(SaveSettings, KeepsARejectedFileOnceBesideIt) {
    TempFolder folder;
    // The number 1 is no boolean, so the whole file is rejected, and with it a member that exists
    // nowhere else.
    const std::string rejected = R"({"swapped": 1, "mine": "precious"})";
    const fs::path path = folder.write("settings.json", rejected);
    ASSERT_EQ(load_settings(path), Settings());
    ASSERT_TRUE(save_settings(Settings(), path));
    EXPECT_EQ(read_file(folder / "settings.json.rejected"), rejected);
    EXPECT_EQ(read_file(path), settings_text(Settings()).value());

    ASSERT_TRUE(save_settings(sample_settings(), path));  // the file is usable now
    // A usable file is simply replaced; copying it here would overwrite the rejected text.
    EXPECT_EQ(read_file(folder / "settings.json.rejected"), rejected);

    folder.write("settings.json", "not json");  // a newer rejected file replaces the copy
    ASSERT_TRUE(save_settings(Settings(), path));
    EXPECT_EQ(read_file(folder / "settings.json.rejected"), "not json");
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"settings.json", "settings.json.rejected"}));

    // Blank files are unusable to load_settings too, but hold nothing worth a copy.
    for (const char* nothing_to_keep : {"", " \n"}) {
        TempFolder other;
        ASSERT_TRUE(save_settings(Settings(), other.write("settings.json", nothing_to_keep)));
        EXPECT_EQ(names_in(other.path()), std::vector<std::string>{"settings.json"});
    }
}

TEST(SaveSettings, TheSharedTemporaryFallbackMustBeThisUsersPrivateFolder) {
    TempFolder temporary;
    // With the other three variables unset, the data folder falls back to TMPDIR, which several
    // users may share; hence the user id in the folder's name below.
    ScopedEnvironment environment{{"LOCALAPPDATA", nullptr},
                            {"XDG_DATA_HOME", nullptr},
                            {"HOME", nullptr},
                            {"TMPDIR", temporary.path().c_str()}};
    const fs::path path = default_settings_path().value();
    const fs::path data = temporary / ("Kestrane-" + std::to_string(getuid()));
    ASSERT_EQ(path, data / "settings.json");

    ASSERT_TRUE(save_settings(Settings(), path));
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::mask, fs::perms(0700));

    // Group and others may now enter the folder, which is enough for a refusal although the owner
    // is right.
    fs::permissions(data, fs::perms(0755));
    EXPECT_EQ(save_settings(sample_settings(), path).error(),
              "Operation not permitted (os error 1)");
    fs::permissions(data, fs::perms(0700));
    // Giving a folder away normally takes root, so this part is skipped for other users. A group
    // of -1 leaves the group unchanged. The mode is back at 0700 by now, which leaves the owner as
    // the one reason to refuse.
    if (chown(data.c_str(), getuid() + 1, static_cast<gid_t>(-1)) == 0) {
        EXPECT_FALSE(save_settings(sample_settings(), path));
        ASSERT_EQ(chown(data.c_str(), getuid(), static_cast<gid_t>(-1)), 0);
    }
    // The defaults of the first save are still there, so the refused saves wrote nothing.
    EXPECT_EQ(load_settings(path), Settings());

    fs::remove_all(data);
    // The link leads to a folder of the same user, and following it would put settings.json
    // straight into the temporary folder.
    fs::create_directory_symlink(temporary.path(), data);
    EXPECT_FALSE(save_settings(sample_settings(), path));
    EXPECT_FALSE(fs::exists(temporary / "settings.json"));
}

TEST(DefaultSettingsPath, LiesInTheDataFolder) {
    ScopedEnvironment environment{{"LOCALAPPDATA", "/data/local"}};
    EXPECT_EQ(default_settings_path(), fs::path("/data/local/Kestrane/settings.json"));
}

}  // namespace
}  // namespace kestrane
