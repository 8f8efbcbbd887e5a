/*
 * Turns the user-data setting into a folder path, falling back to the text as written.
 */
#include "UserData.h"

#include "Variables.h"

namespace vcl::win32 {

String UserDataFolder(const String& setting) { return ExpandVariables(setting).value_or(setting); }

}  // namespace vcl::win32
