/*
 * Repairs byte strings into well-formed UTF-8 and lower-cases them with ICU. Pure ASCII takes a
 * short path in both functions and never touches ICU's case map. Other text given to lower_case
 * first passes through to_valid_utf8 and is then mapped with a case map held per thread, so calls
 * on different threads share nothing that changes.
 */
#include "app/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace kestrane {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_ascii(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One root-locale case map per thread: building it is the costly part of a lower-casing.
UCaseMap* root_case_map() {
    // The initialiser runs at a thread's first call and the map is closed when the thread ends. A
    // failed opening is remembered as null too, so that thread does not try again.
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
    }();
    return map.get();
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    if (is_ascii(bytes)) {
        return std::string(bytes);
    }
    std::string text;
    text.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t start = offset;
        UChar32 code_point = 0;
        // U8_NEXT moves `offset` past one character or one ill-formed sequence, at least one byte,
        // so the loop ends. A lone 0xC3 as the last byte makes `code_point` negative and becomes
        // one U+FFFD.
        U8_NEXT(data, offset, length, code_point);
        if (code_point < 0) {
            text += replacement_character;
        } else {
            text.append(bytes.substr(static_cast<std::size_t>(start),
                                     static_cast<std::size_t>(offset - start)));
        }
    }
    return text;
}

std::string lower_case(std::string_view text) {
    if (is_ascii(text)) {
        std::string lowered(text);
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return lowered;
    }
    const std::string valid = to_valid_utf8(text);
    UCaseMap* map = root_case_map();
    // Full lower-casing grows a text by at most three times (U+0130 gives two characters).
    std::string lowered(valid.size() * 3 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    // Without a map `status` stays at success, so the -1 is what leads to the fallback below.
    int32_t written =
        map == nullptr
            ? -1
            : ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()),
                                   valid.data(), static_cast<int32_t>(valid.size()), &status);
    // On overflow ICU returns the length it needs, which sizes the second try exactly. The status
    // must be reset first, since ICU functions do nothing when handed a failure. The missing room
    // for a terminator is only a warning, which U_FAILURE does not count.
    if (status == U_BUFFER_OVERFLOW_ERROR && written > 0) {
        lowered.assign(static_cast<std::size_t>(written), '\0');
        status = U_ZERO_ERROR;
        written = ucasemap_utf8ToLower(map, lowered.data(), written, valid.data(),
                                       static_cast<int32_t>(valid.size()), &status);
    }
    if (U_FAILURE(status) || written < 0) {
        return valid;  // the case tables could not be loaded: keep the text as it is
    }
    lowered.resize(static_cast<std::size_t>(written));
    return lowered;
}

}  // namespace kestrane
