/*
 * Converts between UTF-16 String and UTF-8, putting U+FFFD in place of anything that cannot be
 * encoded or decoded, and looks up embedded resources by type and name. Resource results point
 * into the resource list and stay valid while that list is unchanged.
 */
#include "vcl/System.h"

#include "vcl/Resources.h"
#include "vcl/Text.h"

namespace vcl {

std::string ToUtf8(StringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. Either half alone becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Precondition: i < s.size(). Decodes one code point at i and advances i past it; on any bad
// sequence i moves by one byte only, so decoding picks up again at the next byte.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    constexpr char32_t kReplacement = 0xFFFD;
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 1) {
        ++i;
        return b;
    }
    if (len == 0 || i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    char32_t c = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (n & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, such as C0 80 decoding to 0, as well as values above U+10FFFF and
    // encoded surrogates.
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return c;
}

String FromUtf8(std::string_view text) {
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) text::AppendCodePoint(out, DecodeUtf8(text, i));
    return out;
}

// The first entry of that type and name, or null.
const ResourceEntry* Resources::Find(std::string_view type, std::string_view name) const {
    for (const auto& e : entries_)
        if (e.type == type && e.name == name) return &e;
    return nullptr;
}

std::vector<const ResourceEntry*> Resources::All(std::string_view type) const {
    std::vector<const ResourceEntry*> out;
    for (const auto& e : entries_)
        if (e.type == type) out.push_back(&e);
    return out;
}

std::vector<const ResourceEntry*> Resources::All(std::string_view type, std::string_view name) const {
    std::vector<const ResourceEntry*> out;
    for (const auto& e : entries_)
        if (e.type == type && e.name == name) out.push_back(&e);
    return out;
}

}  // namespace vcl
