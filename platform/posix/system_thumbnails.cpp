/*
 * Works out where the desktop's thumbnail cache would hold pictures of a photo. The path is made
 * absolute and normalized, then escaped into a URI, and the MD5 of that URI in hexadecimal names
 * the file looked for in each size folder. One differing byte in the URI gives another name, so
 * the escaping must match that of the programs that filled the cache. Whether the files exist is
 * left to the caller.
 */
#include "platform/system_thumbnails.hpp"

#include <openssl/evp.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <system_error>

namespace kestrane::platform {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = getenv(name);
    // An empty or relative value counts as unset, so a relative XDG_CACHE_HOME falls through to
    // HOME.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> cache_root() {
    if (auto cache = absolute_variable("XDG_CACHE_HOME")) {
        return *cache / "thumbnails";
    }
    if (auto home = absolute_variable("HOME")) {
        return *home / ".cache" / "thumbnails";
    }
    return std::nullopt;
}

bool kept_in_uri(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9')) {
        return true;
    }
    // strchr also matches the NUL that ends its string, so without the first test a zero byte
    // would count as kept.
    return byte != 0 && std::strchr("!$&'()*+,-./:=@_~", byte) != nullptr;
}

std::optional<std::string> md5_hex(const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr) != 1) {
        return std::nullopt;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

}  // namespace

std::string file_uri(const std::filesystem::path& absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char byte : absolute_path.native()) {
        if (kept_in_uri(byte)) {
            uri.push_back(static_cast<char>(byte));
        } else {
            uri.push_back('%');
            uri.push_back(hex[byte >> 4]);
            uri.push_back(hex[byte & 15]);
        }
    }
    return uri;
}

std::optional<SystemThumbnailQuery> system_thumbnail_query(const std::filesystem::path& photo) {
    const auto root = cache_root();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(photo, error);
    if (!root || error) {
        return std::nullopt;
    }
    SystemThumbnailQuery query;
    // Works on the text alone, without following symbolic links: "/a/./b/../c.jpg" is hashed as
    // "/a/c.jpg".
    query.uri = file_uri(absolute.lexically_normal());
    const auto name = md5_hex(query.uri);
    if (!name) {
        return std::nullopt;
    }
    for (const char* size : {"large", "x-large", "xx-large"}) {
        query.files.push_back(*root / size / (*name + ".png"));
    }
    return query;
}

}  // namespace kestrane::platform
