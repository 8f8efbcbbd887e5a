#pragma once
// The browser control's user-data folder on a Linux desktop: the setting
// names Windows' variables, which land in the desktop's own folders here.
#include <functional>
#include <optional>

#include "vcl/System.h"

namespace vcl::gtk {
// The setting as the engine takes it: variables expanded, slashes for backslashes.
String UserDataFolder(const String& setting);
// Expands %NAME% as Windows does: an undefined name, or a lone '%', stays as written.
String ExpandEnvironmentStrings(StringView text, const std::function<std::optional<String>(const String&)>& lookup);
// The process environment, with the desktop's stand-ins for Windows' variables.
std::optional<String> GetEnvironmentVariable(const String& name);
}  // namespace vcl::gtk
