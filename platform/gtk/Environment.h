#pragma once
// Where the Windows names the layer uses land on a Linux desktop.
#include <optional>

#include "vcl/System.h"

namespace vcl::native {
// The user-data folder setting, expanded, as a path of this system.
String UserDataPath(const String& expanded);
// The process environment, with the desktop's stand-ins for Windows' variables.
std::optional<String> GetEnvironmentVariable(const String& name);
}  // namespace vcl::native
