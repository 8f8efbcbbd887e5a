/*
 * Maps the browser control's user-data setting to a Linux path. %NAME% references are expanded
 * against the environment, where an unset LOCALAPPDATA falls back to XDG_DATA_HOME or
 * ~/.local/share. Backslashes then become slashes.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "UserData.h"
#include "vcl/Text.h"

namespace vcl::gtk {

namespace {
std::optional<String> Get(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return FromUtf8(v);
}
}  // namespace

std::optional<String> GetEnvironmentVariable(const String& name) {
    // A variable that is really set wins, LOCALAPPDATA included.
    if (auto v = Get(ToUtf8(name).c_str())) return v;
    // The user's local application-data folder, as the desktop defines it.
    if (text::EqualsNoCase(name, u"LOCALAPPDATA")) {
        // Only an absolute XDG_DATA_HOME is used; the XDG base-directory rules ignore relative
        // ones.
        if (auto xdg = Get("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == u'/') return xdg;
        std::optional<String> home = Get("HOME");
        if (!home || home->empty()) {
            // With HOME unset or empty, the home folder comes from the password database.
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = FromUtf8(pw->pw_dir);
        }
        if (home && !home->empty()) return *home + u"/.local/share";
    }
    return std::nullopt;
}

// Example: with HOME=/home/u and no LOCALAPPDATA or XDG_DATA_HOME, "%LOCALAPPDATA%\App" gives
// "/home/u/.local/share\App". "%%" has an empty name and is kept as written.
String ExpandEnvironmentStrings(StringView text, const std::function<std::optional<String>(const String&)>& lookup) {
    String out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            out += text[i++];
            continue;
        }
        size_t close = text.find(u'%', i + 1);
        if (close == StringView::npos) {
            out.append(text.substr(i));
            break;
        }
        String name(text.substr(i + 1, close - i - 1));
        std::optional<String> value;
        if (!name.empty() && lookup) value = lookup(name);
        if (value) out += *value;
        else out.append(text.substr(i, close - i + 1));
        i = close + 1;
    }
    return out;
}

String UserDataFolder(const String& setting) {
    String path = ExpandEnvironmentStrings(setting, GetEnvironmentVariable);
    for (auto& c : path)
        if (c == u'\\') c = u'/';
    return path;
}

}  // namespace vcl::gtk
