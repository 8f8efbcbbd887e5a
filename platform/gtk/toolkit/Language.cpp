/*
 * Turns a POSIX locale name into a language tag. It cuts the name at '.' or '@', turns '_' into
 * '-', and falls back to "en" for an unexpected character, an empty name, C or POSIX.
 */
#include "Toolkit.h"

namespace vcl::gtk {

String LanguageTag(std::string_view locale) {
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    String tag;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain && c != '_' && c != '-') return u"en";  // no locale name GLib could have made
        tag += c == '_' ? u'-' : static_cast<char16_t>(c);
    }
    if (tag.empty() || tag == u"C" || tag == u"POSIX") return u"en";
    return tag;
}

}  // namespace vcl::gtk
