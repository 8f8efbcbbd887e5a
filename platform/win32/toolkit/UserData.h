#pragma once
// The browser control's user-data folder on Windows.
#include "vcl/System.h"

namespace vcl::win32 {
// The setting as the engine takes it: environment variables expanded by
// Windows itself; a setting that cannot be expanded stays as written.
String UserDataFolder(const String& setting);
}  // namespace vcl::win32
