// Where the Windows names the layer uses land on a Linux desktop.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "Environment.h"
#include "vcl/Text.h"

namespace vcl::native {

namespace {
std::optional<String> Get(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return FromUtf8(v);
}
}  // namespace

std::optional<String> GetEnvironmentVariable(const String& name) {
    if (auto v = Get(ToUtf8(name).c_str())) return v;
    // The user's local application-data folder, as the desktop defines it.
    if (text::EqualsNoCase(name, u"LOCALAPPDATA")) {
        if (auto xdg = Get("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == u'/') return xdg;
        std::optional<String> home = Get("HOME");
        if (!home || home->empty()) {
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = FromUtf8(pw->pw_dir);
        }
        if (home && !home->empty()) return *home + u"/.local/share";
    }
    return std::nullopt;
}

String UserDataPath(const String& expanded) {
    String path = expanded;
    for (auto& c : path)
        if (c == u'\\') c = u'/';
    return path;
}

}  // namespace vcl::native
