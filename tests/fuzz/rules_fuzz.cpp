// Hostile text against the rules that take the user's and the pages' text:
// typed addresses, the caption cut, the new-window scheme rule, the UTF-8
// edges, the stored-layout reader and the site decisions' file. Each checks
// what must hold for any input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OtherPrograms.h"
#include "Rules.h"
#include "vcl/Layout.h"
#include "vcl/Permissions.h"

using vcl::String;

#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            __builtin_printf("check failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                \
        }                                                                \
    } while (0)

static bool StartsNoCase(const String& s, const char16_t* p) {
    size_t i = 0;
    for (; p[i]; ++i) {
        if (i >= s.size()) return false;
        char16_t c = s[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != p[i]) return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    String text;
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    // Typed addresses.
    String address = selvara::AddressFromEntry(text);
    size_t b = 0, e = text.size();
    while (b < e && text[b] <= u' ') ++b;
    while (e > b && text[e - 1] <= u' ') --e;
    String trimmed = text.substr(b, e - b);
    CHECK(address.empty() == trimmed.empty());
    if (!address.empty()) {
        CHECK(StartsNoCase(address, u"http://") || StartsNoCase(address, u"https://"));
        CHECK(address.size() >= trimmed.size());
        CHECK(address.compare(address.size() - trimmed.size(), trimmed.size(), trimmed) == 0);
        CHECK(address == trimmed || address == u"https://" + trimmed);
        CHECK(selvara::AddressFromEntry(address) == address);
    }

    // The caption: the first 18 code units, then the suffix, whatever the title.
    String caption = selvara::CaptionFromTitle(text);
    size_t kept = text.size() < 18 ? text.size() : 18;
    CHECK(caption.size() == kept + 15);
    CHECK(caption.compare(0, kept, text, 0, kept) == 0);
    CHECK(caption.compare(kept, String::npos, u" ...  - Orlimar") == 0);

    // Pages get only web addresses opened.
    if (selvara::MayOpenFromPage(text)) {
        size_t colon = text.find(u':');
        CHECK(colon == 4 || colon == 5);
        CHECK(StartsNoCase(text, colon == 4 ? u"http:" : u"https:"));
    }

    // UTF-8 at the edges: always valid, and the way back is stable.
    std::string utf8 = vcl::ToUtf8(text);
    String back = vcl::FromUtf8(utf8);
    CHECK(vcl::ToUtf8(back) == utf8);
    CHECK(back.size() <= text.size());
    std::string raw(reinterpret_cast<const char*>(data), size);
    CHECK(vcl::FromUtf8(vcl::ToUtf8(vcl::FromUtf8(raw))) == vcl::FromUtf8(raw));

    // The layout reader fails only with its own error.
    try {
        vcl::layout::Parse(raw);
    } catch (const vcl::EReadError&) {
    }

    // The site decisions' file: what it reads writes back the same, and no
    // scheme it keeps is one never handed on.
    using vcl::permissions::DecisionStore;
    for (const std::string& file : {raw, "# selvara site decisions 1\n" + raw}) {
        const auto read = DecisionStore::Parse(file);
        if (!read) continue;
        CHECK(DecisionStore::Parse(DecisionStore::Serialize(*read)) == read);
        for (const auto& o : read->openers) CHECK(vcl::programs::MayHandOn(o.scheme));
    }
    return 0;
}
