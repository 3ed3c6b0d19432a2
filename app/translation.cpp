/*
 * Turns English interface texts into finished messages in the current language. The tables are
 * joined into one map keyed by the English text, and `translate` falls back to the English when
 * the map has no entry. Placeholders are filled after the lookup, because the keys are the
 * unfilled templates: a text already holding a file name would not be found. The map stores views
 * into the tables, so no text is copied until a message is built.
 */
#include "app/translation.hpp"

#include <atomic>
#include <charconv>

namespace kestrane {

// The size is part of the type declared in the header and must change there too when entries are
// added or removed: too many entries do not compile, and too few leave pairs of empty texts at the
// end.
const std::array<TranslationPair, 128> UI_TEXTS = {{
#include "app/ui_texts.inc"
}};

const std::array<TranslationPair, 1> LINUX_TEXTS = {{
    {"Cannot decode {file}: {error}", "Impossible de lire {file} : {error}"},
}};

const std::array<TranslationPair, 5> SAFEGUARD_TEXTS = {{
    {"The photo was turned, but a last step failed: {error}",
     "La photo a été tournée, mais une dernière étape a échoué : {error}"},
    {"the file has changed since it was turned", "le fichier a changé depuis qu'il a été tourné"},
    {"the file is no longer there", "le fichier n'est plus là"},
    {"its EXIF orientation entry holds more than one value",
     "son entrée d'orientation EXIF contient plus d'une valeur"},
    {"{file} was no longer in the sorting folder, so it was not moved back.",
     "{file} n'était plus dans le dossier de tri : il n'a pas été remis en place."},
}};

const std::array<TranslationPair, 70> TAG_TEXTS = {{
#include "app/tag_texts.inc"
}};

const std::array<TranslationPair, 453> TAG_VOCABULARY = {{
#include "app/tag_vocabulary.inc"
}};

namespace {

// One byte, read on every thread without ordering against other data: a worker may build one
// more message in the previous language, which is harmless.
std::atomic<UiLanguage> current_language{UiLanguage::English};

void insert_table(TranslationMap& map, std::span<const TranslationPair> table) {
    for (const TranslationPair& pair : table) {
        map.insert_or_assign(pair.english, pair.french);
    }
}

// Writes a placeholder's value: a text as it is, a number as decimal digits.
struct ValueWriter {
    std::string& out;

    void operator()(std::string_view text) const { out += text; }
    template <std::integral Number>
    void operator()(Number number) const {
        // The longest value, the lowest signed 64-bit number, takes 20 characters, so the
        // conversion cannot run out of room. `to_chars` writes no closing zero; the pointer it
        // returns marks the end.
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    }
};

// The first argument whose "{name}" starts `text`, or none.
const PlaceholderArg* placeholder_at(std::string_view text, std::span<const PlaceholderArg> args) {
    for (const PlaceholderArg& arg : args) {
        const std::string_view name = arg.placeholder;
        // `text` starts at a brace, so a name of length 4 needs 6 characters and its closing brace
        // at index 5. The size test must come first, as it keeps that index in range. "{files}"
        // does not match "file": index 5 holds an "s".
        if (text.size() >= name.size() + 2 && text[name.size() + 1] == '}' &&
            text.substr(1, name.size()) == name) {
            return &arg;
        }
    }
    return nullptr;
}

}  // namespace

UiLanguage ui_language() {
    return current_language.load(std::memory_order_relaxed);
}

void set_ui_language(UiLanguage language) {
    current_language.store(language, std::memory_order_relaxed);
}

TranslationMap build_translation_map() {
    TranslationMap map;
    // The sum only spares rehashing while the map fills; a new table also needs its own
    // `insert_table` line below.
    map.reserve(UI_TEXTS.size() + LINUX_TEXTS.size() + SAFEGUARD_TEXTS.size() + TAG_TEXTS.size() +
                TAG_VOCABULARY.size());
    insert_table(map, UI_TEXTS);
    insert_table(map, LINUX_TEXTS);
    insert_table(map, SAFEGUARD_TEXTS);
    insert_table(map, TAG_TEXTS);
    insert_table(map, TAG_VOCABULARY);
    return map;
}

const TranslationMap& translation_map() {
    // A function-local static is the one-time initialiser here: it is thread-safe with every
    // compiler and thread model we build with, std::call_once is not.
    static const TranslationMap map = build_translation_map();
    return map;
}

std::string_view translate(bool is_french, std::string_view english) {
    if (!is_french) {
        return english;
    }
    const TranslationMap& map = translation_map();
    auto found = map.find(english);
    return found == map.end() ? english : found->second;
}

std::string fill_placeholders(std::string_view template_text,
                              std::span<const PlaceholderArg> args) {
    std::string out;
    out.reserve(template_text.size());
    std::size_t done = 0;  // the template before `done` is in `out`
    for (std::size_t brace = template_text.find('{'); brace != std::string_view::npos;
         brace = template_text.find('{', done)) {
        const PlaceholderArg* arg = placeholder_at(template_text.substr(brace), args);
        if (arg == nullptr) {
            // Only the brace itself is passed over, so a placeholder right behind it is still
            // found: "{{n}" with n = 3 first copies "{", then matches "{n}" and ends as "{3".
            out += template_text.substr(done, brace + 1 - done);
            done = brace + 1;
            continue;
        }
        out += template_text.substr(done, brace - done);
        std::visit(ValueWriter{out}, arg->value);
        // Skips the name and its two braces. The next search starts here in the template, not in
        // `out`, which is why inserted text is not scanned.
        done = brace + arg->placeholder.size() + 2;
    }
    out += template_text.substr(done);
    return out;
}

std::string fill_placeholders(std::string_view template_text,
                              std::initializer_list<PlaceholderArg> args) {
    // The explicit span selects the other overload; passing `args` as it is would call this
    // function again without end. The list lives through the call, and the result owns its text.
    return fill_placeholders(template_text, std::span<const PlaceholderArg>(args));
}

std::string translate_with_args(std::string_view english, std::span<const PlaceholderArg> args) {
    return fill_placeholders(translate(ui_is_french(), english), args);
}

std::string translate_with_args(std::string_view english,
                                std::initializer_list<PlaceholderArg> args) {
    return translate_with_args(english, std::span<const PlaceholderArg>(args));
}

bool uses_singular(UiLanguage language, std::uint64_t n) {
    return language == UiLanguage::French ? n < 2 : n == 1;
}

std::string translate_count(std::uint64_t n, std::string_view singular, std::string_view plural) {
    // Read once, so that the plural rule and the translation use the same language even if it
    // changes meanwhile. For n = 0 French looks up the singular text, while English shows the
    // plural one.
    const UiLanguage language = ui_language();
    const std::string_view english = uses_singular(language, n) ? singular : plural;
    return fill_placeholders(translate(language == UiLanguage::French, english), {{"n", n}});
}

}  // namespace kestrane
