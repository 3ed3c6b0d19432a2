/*
 * Checks the translation tables and the functions that read them. The tables are joined into one
 * map keyed by the English text; translate looks a text up there, translate_count first picks
 * singular or plural by the current language's rule, and translate_with_args fills the
 * placeholders after the lookup. The table tests guard what the map relies on: exact bytes, unique
 * keys and a French text for each interface row. The current language is shared state, so tests
 * that change it use a scoped guard, and the others count on English.
 */
#include "app/translation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/thread.hpp"

namespace kestrane {
namespace {

// Sets the interface language for one test and puts English back at the end.
class ScopedUiLanguage {
  public:
    // The end sets English, not the language that was active before, so these guards do not nest:
    // when an inner one ends, the outer one's language is gone.
    explicit ScopedUiLanguage(UiLanguage language) { set_ui_language(language); }
    ~ScopedUiLanguage() { set_ui_language(UiLanguage::English); }
};

TEST(TranslationTables, RowsHoldTheirExactBytes) {
    // Written with escapes so that an editor's or a converter's idea of "…", "·", "é" or an
    // apostrophe cannot make the table and this test agree on the wrong bytes.
    struct Row {
        // Position in UI_TEXTS. The numbers pin the order of the rows, so a row inserted earlier
        // in the table shifts them and they must be updated here.
        std::size_t index;
        std::string_view english;
        // A literal is split where the letter after an escape is itself a hex digit: in "\xC3\x89"
        // followed by "chap", the c would otherwise be read as part of the escape.
        std::string_view french;
    } rows[] = {
        {0, "Open a photo folder", "Ouvrir un dossier de photos"},
        {3, "Nothing is deleted. Keep and reject move photos into separate folders.",
         "Rien n'est supprim\xC3\xA9 : garder et rejeter rangent les photos dans deux dossiers."},
        {16, "Checking exact copies\xE2\x80\xA6", "Recherche des copies exactes\xE2\x80\xA6"},
        {22, "Thumbnail size \xC2\xB7 Scroll to resize",
         "Taille des vignettes \xC2\xB7 Molette pour changer"},
        {52, "{action}: press keys \xC2\xB7 Esc cancels",
         "{action} : appuyez sur les touches \xC2\xB7 \xC3\x89"
         "chap annule"},
        {76, "Show the folder in Explorer", "Afficher le dossier dans l'Explorateur"},
        {92, "{keys} is already used for {action}.",
         "{keys} sert d\xC3\xA9j\xC3\xA0 pour \xC2\xAB {action} \xC2\xBB."},
        {123, ". Recovery pending for {file}: {error}. Use Undo to retry.",
         ". Reprise en attente pour {file} : {error}. Annuler pour r\xC3\xA9"
         "essayer."},
        {125, "Cannot decode {file}. Windows may need a compatible image codec: {error}",
         "Impossible de lire {file}. Windows a peut-\xC3\xAAtre besoin d'un codec d'image "
         "adapt\xC3\xA9 : {error}"},
        {127, "No folder dialog found: install zenity, or drop a folder on the window.",
         "Aucune fen\xC3\xAAtre de choix de dossier : installez zenity, ou d\xC3\xA9posez un "
         "dossier sur la fen\xC3\xAAtre."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UI_TEXTS[row.index].english, row.english) << "row " << row.index;
        EXPECT_EQ(UI_TEXTS[row.index].french, row.french) << "row " << row.index;
    }
    // The line breaks and the {why} placeholder belong to the key. A caller whose text differs in
    // one of them finds no translation.
    EXPECT_EQ(TAG_TEXTS[45].english,
              "The AI model could not start, so there are no suggestions and no search.\n"
              "Sorting works as usual.\n\n{why}");
    // First and last word of the vocabulary, which shows a row lost or added at either end.
    EXPECT_EQ(TAG_VOCABULARY.front().english, "person");
    EXPECT_EQ(TAG_VOCABULARY.back().english, "drawing");
}

// An empty French text would leave a blank in the interface. Looking each key up as well shows
// that the map gives back this row's French and not that of another row with the same key.
TEST(TranslationTables, EveryInterfaceTextHasItsFrench) {
    for (const auto& table :
         {std::span<const TranslationPair>(UI_TEXTS), std::span<const TranslationPair>(LINUX_TEXTS),
          std::span<const TranslationPair>(SAFEGUARD_TEXTS)}) {
        for (const TranslationPair& pair : table) {
            EXPECT_FALSE(pair.french.empty()) << pair.english;
            EXPECT_EQ(translate(true, pair.english), pair.french) << pair.english;
        }
    }
}

// All tables feed one map, where a second row with the same English text could not have an entry
// of its own. Such a pair would show the wrong French for one of its uses, so keys must be unique
// across the tables, not just within each.
TEST(TranslationTables, NoEnglishKeyHidesAnother) {
    std::set<std::string_view> interface_texts;
    for (const auto& table :
         {std::span<const TranslationPair>(UI_TEXTS), std::span<const TranslationPair>(LINUX_TEXTS),
          std::span<const TranslationPair>(SAFEGUARD_TEXTS)}) {
        for (const TranslationPair& pair : table) {
            // The second part of the insert result is false when the key was there already, so a
            // repeated text is reported by name.
            EXPECT_TRUE(interface_texts.insert(pair.english).second) << pair.english;
        }
    }
    std::set<std::string_view> tag_keys;
    for (const auto& table : {std::span<const TranslationPair>(TAG_TEXTS),
                              std::span<const TranslationPair>(TAG_VOCABULARY)}) {
        for (const TranslationPair& pair : table) {
            // A tag must not reuse an interface text either, even though the two kinds are kept in
            // separate tables.
            EXPECT_FALSE(interface_texts.contains(pair.english)) << pair.english;
            EXPECT_TRUE(tag_keys.insert(pair.english).second) << pair.english;
        }
    }
    // Equal sizes mean that no row was dropped while the map was built. A table added to the map
    // has to be added to this sum as well.
    EXPECT_EQ(translation_map().size(), UI_TEXTS.size() + LINUX_TEXTS.size() +
                                            SAFEGUARD_TEXTS.size() + TAG_TEXTS.size() +
                                            TAG_VOCABULARY.size());
}

// These constants are used as lookup keys, so each must match its table row byte for byte; a small
// edit on one side alone would leave the text in English.
TEST(TranslationTables, LinuxWordingsAreTranslatedKeys) {
    EXPECT_EQ(OPEN_SOURCE_LABEL, UI_TEXTS[77].english);
    EXPECT_EQ(translate(true, OPEN_SOURCE_LABEL),
              "Afficher le dossier dans le gestionnaire de fichiers");
    // The wording for Linux leaves out the sentence about Windows codecs that row 125 of UI_TEXTS
    // has.
    EXPECT_EQ(translate(true, CANNOT_DECODE_TEXT), "Impossible de lire {file} : {error}");
}

TEST(Translate, EnglishReturnsTheArgumentItself) {
    const std::string text = "By name";
    // Compares addresses, not contents: English hands back the caller's own view without a copy.
    // The result therefore stays valid only as long as the argument's storage does.
    EXPECT_EQ(translate(false, text).data(), text.data());
    EXPECT_EQ(translate(true, text), "Par nom");
}

// Keys match exactly. Another capital, a trailing space, an added full stop or a shortened
// template is a different text, and it comes back untouched.
TEST(Translate, FrenchKeepsTextsThatAreNoKey) {
    for (std::string_view text : {"By Name", "By name ", "By name.", "", "Cannot open {folder}",
                                  "Not a text of this program: {file}"}) {
        // Copied so that its address is this string's own; equal addresses then prove that the
        // argument itself came back and not an equal text stored elsewhere.
        const std::string copy(text);
        EXPECT_EQ(translate(true, copy).data(), copy.data()) << text;
    }
    // A count template on its own is not a key and stays as it is, while a word of the tag
    // vocabulary is found through the same function.
    EXPECT_EQ(translate(true, "{n} photo"), "{n} photo");
    EXPECT_EQ(translate(true, "person"), "personne");
}

// Eight threads look a text up at about the same time. They must all see one complete map at one
// address, so building it has to be safe against concurrent callers.
TEST(Translate, ThreadsMakingTheFirstLookupShareOneMap) {
    constexpr int thread_count = 8;
    std::array<const TranslationMap*, thread_count> maps{};
    std::array<std::string_view, thread_count> texts{};
    std::vector<platform::ScopedThread> threads;
    for (int i = 0; i < thread_count; ++i) {
        // Each thread writes only its own slot, so the arrays need no lock. The index is captured
        // by value because the loop goes on changing it, and the arrays by reference because the
        // results are read later.
        threads.push_back(*platform::ScopedThread::start([&maps, &texts, i] {
            texts[i] = translate(true, "Dismiss");
            maps[i] = &translation_map();
        }));
    }
    // Joining before the checks makes the writes of every thread visible here and ends their use
    // of the arrays.
    for (auto& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < thread_count; ++i) {
        EXPECT_EQ(texts[i], "Fermer");
        EXPECT_EQ(maps[i], maps[0]);
    }
}

// English uses the singular for 1 only, French for 0 and 1: zero gives "0 new photos" but "0
// nouvelle photo". The largest 64-bit count must print unsigned, not as -1.
TEST(TranslateCount, FollowsEachLanguagesPluralRule) {
    struct Case {
        UiLanguage language;
        std::uint64_t n;
        std::string_view expected;
    } cases[] = {
        {UiLanguage::English, 0, "0 new photos"},
        {UiLanguage::English, 1, "1 new photo"},
        {UiLanguage::English, 2, "2 new photos"},
        {UiLanguage::English, 1234, "1234 new photos"},
        {UiLanguage::French, 0, "0 nouvelle photo"},
        {UiLanguage::French, 1, "1 nouvelle photo"},
        {UiLanguage::French, 2, "2 nouvelles photos"},
        {UiLanguage::French, std::numeric_limits<std::uint64_t>::max(),
         "18446744073709551615 nouvelles photos"},
    };
    for (const Case& c : cases) {
        // Built anew in each round, so the language is back to English before the next case sets
        // its own.
        ScopedUiLanguage language(c.language);
        EXPECT_EQ(translate_count(c.n, "{n} new photo", "{n} new photos"), c.expected) << c.n;
    }
}

// The singular sentence has no {n}, so nothing is inserted and the number does not show.
TEST(TranslateCount, TextWithoutCountIsOnlyTranslated) {
    const std::string_view singular =
        "That photo was removed by another program: it has left the grid.";
    const std::string_view plural =
        "{n} photos were removed by another program: they have left the grid.";
    EXPECT_EQ(translate_count(1, singular, plural), singular);
    ScopedUiLanguage french(UiLanguage::French);
    // French takes the singular for 0 too, so even a count of zero yields the sentence about one
    // photo.
    EXPECT_EQ(translate_count(0, singular, plural),
              "Cette photo a \xC3\xA9t\xC3\xA9 supprim\xC3\xA9"
              "e par un autre programme : elle a quitt\xC3\xA9 la grille.");
    EXPECT_EQ(translate_count(3, singular, plural),
              "3 photos ont \xC3\xA9t\xC3\xA9 supprim\xC3\xA9"
              "es par un autre programme : elles ont quitt\xC3\xA9 la grille.");
}

// The template is read once from left to right, and inserted values are not scanned again. With
// file = "x{error}.jpg" the {error} inside the name survives, though an error argument exists.
// Replacing one argument after another would fail that case.
TEST(FillPlaceholders, InsertsEveryValueOnceAndVerbatim) {
    struct Case {
        std::string_view template_text;
        // Names and values, where a value may be text or a signed or unsigned integer. When a name
        // occurs twice, the first entry wins.
        std::vector<PlaceholderArg> args;
        std::string_view expected;
    } cases[] = {
        {"{file} and {file}", {{"file", "a.jpg"}}, "a.jpg and a.jpg"},
        // A value is never expanded again, whatever placeholders it holds.
        {"Could not move {file}: {error}",
         {{"file", "x{error}.jpg"}, {"error", "denied"}},
         "Could not move x{error}.jpg: denied"},
        {"{file}", {{"file", "{file}{file}"}}, "{file}{file}"},
        {"{error} in {file}", {{"file", "{error}"}, {"error", "{file}"}}, "{file} in {error}"},
        // Placeholders without an argument, and arguments without a placeholder.
        {"Cannot open {folder}: {error}", {{"error", "gone"}}, "Cannot open {folder}: gone"},
        {"Nothing to sort", {{"file", "a.jpg"}}, "Nothing to sort"},
        {"{n} photos", {}, "{n} photos"},
        // Braces that are no placeholder are copied as they are.
        {"{{file}} {file {} }", {{"file", "a"}}, "{a} {file {} }"},
        {"{", {{"file", "a"}}, "{"},
        {"{file}", {{"file", "first"}, {"file", "second"}}, "first"},
        {"{n} / {total}", {{"n", std::int64_t{-3}}, {"total", 7u}}, "-3 / 7"},
        {"caf\xC3\xA9 {file}.", {{"file", "\xC3\xA9t\xC3\xA9"}}, "caf\xC3\xA9 \xC3\xA9t\xC3\xA9."},
    };
    // In "{{file}} {file {} }" only the inner {file} is a placeholder, which gives "{a}"; the
    // unclosed "{file " and the empty braces are copied.
    for (const Case& c : cases) {
        EXPECT_EQ(fill_placeholders(c.template_text, c.args), c.expected) << c.template_text;
    }
}

TEST(TranslateWithArgs, FillsTheTranslatedTemplate) {
    // The lookup comes first and the filling second. The other way round, "Could not move a.jpg:
    // denied" would be searched for and match no key.
    EXPECT_EQ(translate_with_args("Could not move {file}: {error}",
                                  {{"file", "a.jpg"}, {"error", "denied"}}),
              "Could not move a.jpg: denied");
    ScopedUiLanguage french(UiLanguage::French);
    // Only the template is translated; the error text stays in the language it came in.
    EXPECT_EQ(translate_with_args("Could not move {file}: {error}",
                                  {{"file", "a.jpg"}, {"error", "denied"}}),
              "Impossible de d\xC3\xA9placer a.jpg : denied");
    // Values are shown as they are, even when one is itself a text of the table.
    EXPECT_EQ(translate_with_args("Cannot open {folder}: {error}",
                                  {{"folder", "Dismiss"}, {"error", "{folder}"}}),
              "Impossible d'ouvrir Dismiss : {folder}");
}

}  // namespace
}  // namespace kestrane
