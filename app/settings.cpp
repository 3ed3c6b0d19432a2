/*
 * Turns the settings into JSON text and back, and keeps them in a file. Loading parses the bytes,
 * hands each member to its reader through the table known_keys, puts unknown members aside in
 * extra_settings so that a save writes them again, and at last corrects values such as a size out
 * of range. One unusable known value, apart from the order, makes the whole file count as
 * rejected, and load_settings then returns the defaults. Saving builds the full text before it
 * touches the disk, keeps a rejected old file as a copy, and then replaces the file through a
 * temporary one.
 */
#include "app/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/json_reader.hpp"
#include "app/json_writer.hpp"
#include "app/unicode.hpp"
#include "platform/data_folder.hpp"
#include "platform/file_read.hpp"
#include "platform/file_replace.hpp"

namespace kestrane {
namespace {

// [SECTION] Reading

using Json = nlohmann::json;
using Rejection = std::unexpected<std::string>;

// The position of a text is the numeric value of its Order, both when parsing and when writing, so
// this list and the enumerators must keep the same order.
constexpr std::array<std::string_view, 5> order_texts = {"oldest", "newest", "name", "largest",
                                                         "smallest"};
constexpr float default_thumbnail_size = 190;
constexpr float min_thumbnail_size = 100;
constexpr float max_thumbnail_size = 2400;

Rejection rejected(std::string_view what) {
    return Rejection("unusable value for " + std::string(what));
}

// The nearest 32-bit float, infinite beyond the largest one (the halfway point to 2^128
// rounds up, since the largest float has an odd significand).
float nearest_f32(double value) {
    constexpr double overflow_threshold = 0x1.ffffffp127;
    // A plain cast of a double beyond float's range is undefined in C++, so the test comes first:
    // 1e39 gives infinity, -1e39 minus infinity, and 1e38 goes on to the cast.
    if (std::abs(value) >= overflow_threshold) {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        return value < 0 ? -infinity : infinity;
    }
    return static_cast<float>(value);
}

// The JSON library keeps non-negative integers, negative integers and decimals as three types:
// 190, -5 and 190.5 take the three branches in turn. Everything else, null and booleans included,
// is rejected. The result may be infinite, which later steps have to deal with.
std::expected<float, std::string> number_as_f32(const Json& value, std::string_view what) {
    switch (value.type()) {
        case Json::value_t::number_unsigned:
            return static_cast<float>(value.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return static_cast<float>(value.get<std::int64_t>());
        case Json::value_t::number_float:
            return nearest_f32(value.get<double>());
        default:
            return rejected(what);
    }
}

std::expected<std::array<float, 2>, std::string> read_pair(const Json& value,
                                                           std::string_view what) {
    if (!value.is_array() || value.size() != 2) {
        return rejected(what);
    }
    std::array<float, 2> pair{};
    for (std::size_t i = 0; i < 2; ++i) {
        auto number = number_as_f32(value[i], what);
        if (!number) {
            return std::unexpected(number.error());
        }
        pair[i] = *number;
    }
    return pair;
}

// The members of a record given as an object (by name, all required, others ignored) or as
// an array (exactly that many elements, in order). None when a member is missing.
template <std::size_t N>
std::optional<std::array<const Json*, N>> record_members(const Json& value,
                                                         const std::array<const char*, N>& names) {
    // The pointers lead into the given value and stay valid only as long as it does.
    std::array<const Json*, N> members{};
    if (value.is_array()) {
        if (value.size() != N) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < N; ++i) {
            members[i] = &value[i];
        }
        return members;
    }
    for (std::size_t i = 0; i < N; ++i) {
        const auto found = value.find(names[i]);
        if (found == value.end()) {
            return std::nullopt;
        }
        members[i] = &*found;
    }
    return members;
}

std::expected<Resume, std::string> read_resume(const Json& value) {
    // The order of the names is also the order of the elements in the array form and of the
    // bindings below, so all must change together: ["/a", "b.jpg", 3, 0.5] reads as folder, photo,
    // index and fraction.
    const auto members = record_members<4>(value, {"folder", "photo", "index", "fraction"});
    if (!members) {
        return rejected("resume");
    }
    const auto& [folder, photo, index, fraction] = *members;
    // The index must be stored as an unsigned integer, so -1 and 3.0 are both refused.
    if (!folder->is_string() || !photo->is_string() || !index->is_number_unsigned()) {
        return rejected("resume");
    }
    auto fraction_value = number_as_f32(*fraction, "resume");
    if (!fraction_value) {
        return std::unexpected(fraction_value.error());
    }
    return Resume{folder->get<std::string>(), photo->get<std::string>(),
                  index->get<std::uint64_t>(), *fraction_value};
}

std::expected<Window, std::string> read_window(const Json& value) {
    const auto members = record_members<3>(value, {"position_pixels", "size", "maximized"});
    if (!members) {
        return rejected("window");
    }
    const auto& [position, size, maximized] = *members;
    auto position_value = read_pair(*position, "window");
    auto size_value = read_pair(*size, "window");
    if (!position_value || !size_value || !maximized->is_boolean()) {
        return rejected("window");
    }
    return Window{*position_value, *size_value, maximized->get<bool>()};
}

// A binding as an object of optional members or an array of at most four elements.
std::expected<Shortcut, std::string> read_shortcut(const Json& value) {
    // A null pointer stands for a member that isn't given, which leaves the default of Shortcut in
    // place. A JSON null counts as given and is refused, being neither a string nor a boolean.
    std::array<const Json*, 4> members{};
    if (value.is_array()) {
        if (value.size() > members.size()) {
            return rejected("shortcuts");
        }
        // A short array fills the members from the front: ["S", true] sets key and ctrl and leaves
        // shift and alt at their defaults.
        for (std::size_t i = 0; i < value.size(); ++i) {
            members[i] = &value[i];
        }
    } else if (value.is_object()) {
        const std::array<const char*, 4> names = {"key", "ctrl", "shift", "alt"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto found = value.find(names[i]);
            members[i] = found == value.end() ? nullptr : &*found;
        }
    } else {
        return rejected("shortcuts");
    }
    Shortcut shortcut;
    if (members[0] != nullptr) {
        if (!members[0]->is_string()) {
            return rejected("shortcuts");
        }
        shortcut.key = members[0]->get<std::string>();
    }
    bool* flags[] = {&shortcut.ctrl, &shortcut.shift, &shortcut.alt};
    for (std::size_t i = 0; i < 3; ++i) {
        if (const Json* flag = members[i + 1]) {
            if (!flag->is_boolean()) {
                return rejected("shortcuts");
            }
            *flags[i] = flag->get<bool>();
        }
    }
    return shortcut;
}

// "order" never rejects the file: whatever it cannot read is Oldest.
Order read_order(const Json& value) {
    // Starts as an error, so that a form not tried below, such as a number or an object with two
    // members, ends as Oldest too.
    std::expected<Order, std::string> order = std::unexpected(std::string());
    if (value.is_string()) {
        order = parse_order_value(value.get_ref<const std::string&>());
    } else if (value.is_object() && value.size() == 1) {
        // The object form has the text as its only key: {"newest": null} is Newest, while
        // {"newest": 1} fails in parse_order_value and becomes Oldest.
        order = parse_order_value(value.begin().key(), &value.begin().value());
    }
    return order.value_or(Order::Oldest);
}

// [SECTION] The known keys

using MemberResult = std::expected<void, std::string>;

// A string, or null for an absent field.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& value,
                                                                       std::string_view key) {
    // The result has two levels: the outer one tells of a wrong type, the inner one tells null
    // from a text, so an empty string stays distinct from null.
    if (value.is_null()) {
        return std::optional<std::string>();
    }
    if (!value.is_string()) {
        return rejected(key);
    }
    return std::optional<std::string>(value.get<std::string>());
}

MemberResult read_last_folder(Settings& settings, const Json& value) {
    auto text = optional_string(value, "last_folder");
    if (!text) {
        return std::unexpected(text.error());
    }
    settings.last_folder.reset();
    if (*text) {
        settings.last_folder = std::move(**text);
    }
    return {};
}

MemberResult read_language(Settings& settings, const Json& value) {
    auto text = optional_string(value, "language");
    if (!text) {
        return std::unexpected(text.error());
    }
    settings.language = std::move(*text);
    return {};
}

// A record given as an object or an array, or null for an absent field.
template <class Record>
MemberResult read_optional_record(std::optional<Record>& field, const Json& value,
                                  std::string_view key,
                                  std::expected<Record, std::string> (*read)(const Json&)) {
    // Null is what write_resume and write_window put down for an absent record, so it must read
    // back as one.
    if (value.is_null()) {
        field.reset();
        return {};
    }
    if (!value.is_object() && !value.is_array()) {
        return rejected(key);
    }
    auto record = read(value);
    if (!record) {
        return std::unexpected(record.error());
    }
    field = std::move(*record);
    return {};
}

MemberResult read_resume_member(Settings& settings, const Json& value) {
    return read_optional_record(settings.resume, value, "resume", read_resume);
}

MemberResult read_window_member(Settings& settings, const Json& value) {
    return read_optional_record(settings.window, value, "window", read_window);
}

MemberResult read_thumbnail_size(Settings& settings, const Json& value) {
    auto size = number_as_f32(value, "thumbnail_size");
    if (!size) {
        return std::unexpected(size.error());
    }
    // Not limited here: correct_loaded_settings does that for a file, and a direct caller of
    // settings_from_json gets the number as it was given.
    settings.thumbnail_size = *size;
    return {};
}

MemberResult read_flag(bool& field, const Json& value, std::string_view key) {
    if (!value.is_boolean()) {
        return rejected(key);
    }
    field = value.get<bool>();
    return {};
}

MemberResult read_swapped(Settings& settings, const Json& value) {
    return read_flag(settings.swapped, value, "swapped");
}

MemberResult read_newest_first(Settings& settings, const Json& value) {
    return read_flag(settings.newest_first, value, "newest_first");
}

MemberResult read_order_member(Settings& settings, const Json& value) {
    settings.order = read_order(value);
    return {};
}

MemberResult read_shortcuts(Settings& settings, const Json& value) {
    if (!value.is_object()) {
        return rejected("shortcuts");
    }
    // The object replaces the whole map, so an action it doesn't name has no entry afterwards. One
    // unusable binding fails the whole read.
    settings.shortcuts.clear();
    for (const auto& [action, binding] : value.items()) {
        auto shortcut = read_shortcut(binding);
        if (!shortcut) {
            return std::unexpected(shortcut.error());
        }
        settings.shortcuts[action] = std::move(*shortcut);
    }
    return {};
}

struct KnownKey {
    std::string_view key;
    MemberResult (*read)(Settings&, const Json&);
};

// A member that settings_text writes must also stand here. Without its entry it would be loaded
// into extra_settings, and the next save would write the key twice, once from the field and once
// from there.
constexpr KnownKey known_keys[] = {
    {"last_folder", read_last_folder}, {"resume", read_resume_member},
    {"window", read_window_member},    {"thumbnail_size", read_thumbnail_size},
    {"swapped", read_swapped},         {"newest_first", read_newest_first},
    {"order", read_order_member},      {"shortcuts", read_shortcuts},
    {"language", read_language},
};

const KnownKey* find_known_key(std::string_view key) {
    for (const KnownKey& known : known_keys) {
        if (known.key == key) {
            return &known;
        }
    }
    return nullptr;
}

// The corrections that only a record read from a file needs.
void correct_loaded_settings(Settings& settings, bool has_order) {
    // newest_first decides only when the file has no order member at all: {"newest_first": true}
    // gives Newest, but with "order": "name" beside it the order read stays. An unreadable order
    // counts as present and stays Oldest.
    if (!has_order && settings.newest_first) {
        settings.order = Order::Newest;
    }
    // Tested before the limits, as std::clamp would turn infinity into 2400: a size of 1e39
    // becomes 190 instead. Finite sizes move to the nearest limit, 50 to 100 and 5000 to 2400.
    if (!std::isfinite(settings.thumbnail_size)) {
        settings.thumbnail_size = default_thumbnail_size;
    }
    settings.thumbnail_size =
        std::clamp(settings.thumbnail_size, min_thumbnail_size, max_thumbnail_size);
}

// The settings held by a file's bytes; none when the file is unusable as a whole.
std::optional<Settings> settings_from_bytes(std::string_view bytes) {
    std::optional<Json> value = parse_json_strictly(bytes);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    // Asked before the value is moved from, since the settings alone can't tell whether the file
    // had the member.
    const bool has_order = value->contains("order");
    auto settings = settings_from_json(std::move(*value));
    if (!settings) {
        return std::nullopt;
    }
    correct_loaded_settings(*settings, has_order);
    return std::move(*settings);
}

// [SECTION] Writing

constexpr std::string_view invalid_path_text = "path contains invalid UTF-8 characters";

bool is_valid_utf8(std::string_view bytes) {
    return to_valid_utf8(bytes) == bytes;
}

bool is_finite_window(const Window& window) {
    return std::all_of(window.position_pixels.begin(), window.position_pixels.end(),
                       [](float x) { return std::isfinite(x); }) &&
           std::all_of(window.size.begin(), window.size.end(),
                       [](float x) { return std::isfinite(x); });
}

// A non-finite number would be written as null and make the whole file unusable at the next
// start; these replacements keep the rest of the file readable.
float writable_fraction(float fraction) {
    // The range is enforced here too: 1.5 is written as 1 and -0.2 as 0. NaN must be caught first,
    // as std::clamp has no meaningful answer for it.
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0F, 1.0F) : 0.0F;
}

float writable_thumbnail_size(float size) {
    // A finite size is written even outside the limits; the next load clamps it.
    return std::isfinite(size) ? size : default_thumbnail_size;
}

void write_pair(JsonWriter& writer, std::string_view name, const std::array<float, 2>& pair) {
    writer.key(name).begin_array().f32(pair[0]).f32(pair[1]).end_array();
}

void write_resume(JsonWriter& writer, const std::optional<Resume>& resume) {
    writer.key("resume");
    if (!resume) {
        writer.null();
        return;
    }
    writer.begin_object()
        .key("folder")
        .string(resume->folder.native())
        .key("photo")
        .string(resume->photo.native())
        .key("index")
        .unsigned_integer(resume->index)
        .key("fraction")
        .f32(writable_fraction(resume->fraction))
        .end_object();
}

void write_window(JsonWriter& writer, const std::optional<Window>& window) {
    writer.key("window");
    // A number such as 1e39 passes read_pair as infinity, which JSON has no form for, so one such
    // coordinate makes the whole window be saved as absent.
    if (!window || !is_finite_window(*window)) {
        writer.null();
        return;
    }
    writer.begin_object();
    write_pair(writer, "position_pixels", window->position_pixels);
    write_pair(writer, "size", window->size);
    writer.key("maximized").boolean(window->maximized).end_object();
}

void write_shortcuts(JsonWriter& writer,
                     const std::map<std::string, Shortcut, std::less<>>& shortcuts) {
    writer.key("shortcuts").begin_object();
    // The map is sorted by action, so the same bindings give the same text. All four members are
    // written, though read_shortcut would do without them.
    for (const auto& [action, shortcut] : shortcuts) {
        writer.key(action)
            .begin_object()
            .key("key")
            .string(shortcut.key)
            .key("ctrl")
            .boolean(shortcut.ctrl)
            .key("shift")
            .boolean(shortcut.shift)
            .key("alt")
            .boolean(shortcut.alt)
            .end_object();
    }
    writer.end_object();
}

// JSON text is UTF-8, while a native path may hold other bytes. Replacing those would save a path
// that names another file, so settings_text refuses instead.
bool has_valid_paths(const Settings& settings) {
    const bool last_folder_valid =
        !settings.last_folder || is_valid_utf8(settings.last_folder->native());
    const bool resume_valid =
        !settings.resume || (is_valid_utf8(settings.resume->folder.native()) &&
                             is_valid_utf8(settings.resume->photo.native()));
    return last_folder_valid && resume_valid;
}

// [SECTION] Saving

std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
    // The extension gives way to the process id: settings.json becomes settings.1234.tmp in
    // process 1234. Two running processes thus don't write to the same temporary, and it stays in
    // the folder of its target.
    std::filesystem::path temporary = path;
    temporary.replace_extension(std::to_string(platform::process_id()) + ".tmp");
    return temporary;
}

bool is_blank(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Loading silently falls back to the defaults for a file it rejects, and the next save would
// replace what the user had in it. Such a file is kept once beside, replacing an older copy.
std::expected<void, std::string> keep_rejected_file(const std::filesystem::path& path) {
    const auto bytes = platform::read_file_contents(path);
    // Nothing is kept for a file that can't be read, is blank or is usable. load_settings decides
    // by the same settings_from_bytes, so the copy is made for just the content that loading would
    // pass over.
    if (!bytes || is_blank(*bytes) || settings_from_bytes(*bytes)) {
        return {};
    }
    std::filesystem::path copy = path;
    // Appended to the full name: settings.json.rejected gets the temporary settings.json.1234.tmp,
    // apart from the one for settings.json itself.
    copy += ".rejected";
    if (auto kept = platform::replace_file_contents(copy, temporary_path_for(copy), *bytes);
        !kept) {
        return std::unexpected(kept.error().text());
    }
    return {};
}

}  // namespace

std::expected<Order, std::string> parse_order_value(std::string_view text,
                                                    const nlohmann::json* attached) {
    const auto found = std::find(order_texts.begin(), order_texts.end(), text);
    if (found == order_texts.end()) {
        return std::unexpected("unknown order \"" + std::string(text) +
                               "\", expected oldest, newest, name, largest or smallest");
    }
    // No attachment and a null one are treated alike; another value is an error even when the text
    // is known.
    if (attached != nullptr && !attached->is_null()) {
        return std::unexpected("unexpected value attached to order \"" + std::string(text) + "\"");
    }
    return static_cast<Order>(found - order_texts.begin());
}

std::expected<Settings, std::string> settings_from_json(nlohmann::json object) {
    if (!object.is_object()) {
        return std::unexpected(std::string("settings are not an object"));
    }
    Settings settings;
    for (auto& [key, value] : object.items()) {
        if (const KnownKey* known = find_known_key(key)) {
            // The first unusable member ends the reading and discards what was read before it.
            if (auto read = known->read(settings, value); !read) {
                return std::unexpected(read.error());
            }
        } else {
            settings.extra_settings[key] = std::move(value);
        }
    }
    return settings;
}

Settings load_settings(const std::filesystem::path& path) {
    const auto bytes = platform::read_file_contents(path);
    // A missing file and one that can't be read both give the defaults, and the caller isn't told
    // which it was.
    if (!bytes) {
        return Settings();
    }
    return settings_from_bytes(*bytes).value_or(Settings());
}

std::expected<std::string, std::string> settings_text(const Settings& settings) {
    if (!has_valid_paths(settings)) {
        return std::unexpected(std::string(invalid_path_text));
    }
    JsonWriter writer;
    writer.begin_object().key("last_folder");
    if (settings.last_folder) {
        writer.string(settings.last_folder->native());
    } else {
        writer.null();
    }
    write_resume(writer, settings.resume);
    write_window(writer, settings.window);
    writer.key("thumbnail_size").f32(writable_thumbnail_size(settings.thumbnail_size));
    writer.key("swapped").boolean(settings.swapped);
    writer.key("newest_first").boolean(settings.newest_first);
    // Each Order value needs its text in order_texts, or the index would run past the end.
    writer.key("order").string(order_texts[static_cast<std::size_t>(settings.order)]);
    write_shortcuts(writer, settings.shortcuts);
    writer.key("language");
    if (settings.language) {
        writer.string(*settings.language);
    } else {
        writer.null();
    }
    for (const auto& [key, value] : settings.extra_settings) {
        writer.key(key).value(value);
    }
    writer.end_object();
    return writer.take();
}

std::expected<void, std::string> save_settings(const Settings& settings,
                                               const std::filesystem::path& path) {
    // Built first, so that a path that isn't valid UTF-8 stops the save before a folder or file is
    // touched.
    const auto text = settings_text(settings);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (path.has_parent_path()) {
        if (auto folder = platform::make_private_folder(path.parent_path()); !folder) {
            return std::unexpected(folder.error().text());
        }
    }
    // Must come before the replacement, which does away with the old content; if the copy fails,
    // the save stops and the old file stays.
    if (auto kept = keep_rejected_file(path); !kept) {
        return kept;
    }
    if (auto replaced = platform::replace_file_contents(path, temporary_path_for(path), *text);
        !replaced) {
        return std::unexpected(replaced.error().text());
    }
    return {};
}

std::optional<std::filesystem::path> default_settings_path() {
    // An empty result is passed on by transform, so without a data folder there is no settings
    // path either.
    return platform::data_folder().transform(
        [](const std::filesystem::path& folder) { return folder / "settings.json"; });
}

}  // namespace kestrane
