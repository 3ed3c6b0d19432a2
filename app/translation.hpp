// The interface language and the English-to-French texts of the user interface. Any thread:
// `ui_language` is written by the UI thread only (at start-up, then by the settings window) and
// read without a lock everywhere; the translation map is built once, on the first French lookup,
// and only read afterwards. The tables are constant data.
//
// This module and its tables are also compiled into the shell extension: they use the C++
// standard library only.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

namespace kestrane {

enum class UiLanguage : std::uint8_t { English = 0, French = 1 };

// The language the interface speaks now; English until the start-up decision sets it.
[[nodiscard]] UiLanguage ui_language();
// UI thread only. A message built on another thread at the same moment may still come out in
// the previous language.
void set_ui_language(UiLanguage language);
[[nodiscard]] inline bool ui_is_french() {
    return ui_language() == UiLanguage::French;
}

// One English text and its French text; both live as long as the process.
struct TranslationPair {
    std::string_view english;
    std::string_view french;
};

// The texts of the interface, in their fixed order.
extern const std::array<TranslationPair, 128> UI_TEXTS;
// Sentences that replace an interface text where the Windows wording names something the Linux
// build does not have.
extern const std::array<TranslationPair, 1> LINUX_TEXTS;
// Messages of the program's own safeguards around the user's files (a turn whose last step
// failed, a file changed since it was turned, a sorted file gone from its sorting folder).
extern const std::array<TranslationPair, 5> SAFEGUARD_TEXTS;
// Texts and tag names of the photo-tagging feature; nothing shows them yet.
extern const std::array<TranslationPair, 70> TAG_TEXTS;
extern const std::array<TranslationPair, 453> TAG_VOCABULARY;

// The label of the `open_source` action (it opens the folder in the system's file manager) and
// the message of an image the system codecs could not decode ({file}, {error}). Both keys of the
// translation map; the Windows build keeps the sentences that name Explorer and Windows' codecs.
#if defined(_WIN32)
inline constexpr std::string_view OPEN_SOURCE_LABEL = "Show the folder in Explorer";
inline constexpr std::string_view CANNOT_DECODE_TEXT =
    "Cannot decode {file}. Windows may need a compatible image codec: {error}";
#else
inline constexpr std::string_view OPEN_SOURCE_LABEL = "Show the folder in the file manager";
inline constexpr std::string_view CANNOT_DECODE_TEXT = "Cannot decode {file}: {error}";
#endif

// English text -> French text, keyed by exact bytes, over every table above.
using TranslationMap = std::unordered_map<std::string_view, std::string_view>;

// A fresh map of all the tables; a later table's entry would replace an earlier one's, but no
// English text appears twice.
[[nodiscard]] TranslationMap build_translation_map();
// The process's map, built on the first call (one thread builds it, the others wait).
[[nodiscard]] const TranslationMap& translation_map();

// The French text of `english` when `is_french` is set and the map has one, else `english`
// itself. A view of the argument or of a table; allocates nothing, and leaves the map unbuilt
// in English.
[[nodiscard]] std::string_view translate(bool is_french, std::string_view english);

// One value for a placeholder "{name}": a text (borrowed: it must outlive the call it is passed
// to) or a whole number, inserted as decimal digits.
struct PlaceholderArg {
    using Value = std::variant<std::string_view, std::int64_t, std::uint64_t>;

    PlaceholderArg(std::string_view placeholder, std::string_view text)
        : placeholder(placeholder), value(text) {}
    template <std::integral Number>
    requires(!std::same_as<Number, bool> && !std::same_as<Number, char>)
        PlaceholderArg(std::string_view placeholder, Number number)
        : placeholder(placeholder), value(as_value(number)) {}

    std::string_view placeholder;  // without braces: "file", "error", "n", ...
    Value value;

  private:
    template <std::integral Number>
    static Value as_value(Number number) {
        if constexpr (std::is_signed_v<Number>) {
            return static_cast<std::int64_t>(number);
        } else {
            return static_cast<std::uint64_t>(number);
        }
    }
};

// The template with every "{name}" that has an argument replaced by that argument's value (the
// first argument of that name wins). One pass over the template: an inserted value is never
// scanned again, so a file named "x{error}.jpg" is shown as it is. Placeholders without an
// argument stay as written.
[[nodiscard]] std::string fill_placeholders(std::string_view template_text,
                                            std::span<const PlaceholderArg> args);
[[nodiscard]] std::string fill_placeholders(std::string_view template_text,
                                            std::initializer_list<PlaceholderArg> args);

// `english` translated into the current interface language, then filled.
[[nodiscard]] std::string translate_with_args(std::string_view english,
                                              std::span<const PlaceholderArg> args);
[[nodiscard]] std::string translate_with_args(std::string_view english,
                                              std::initializer_list<PlaceholderArg> args);

// Whether a count of `n` takes the singular text: in English for 1 only, in French for 0 and 1.
[[nodiscard]] bool uses_singular(UiLanguage language, std::uint64_t n);

// The singular or plural English text chosen for `n` in the current interface language,
// translated, with "{n}" filled with `n`.
[[nodiscard]] std::string translate_count(std::uint64_t n, std::string_view singular,
                                          std::string_view plural);

}  // namespace kestrane
