#pragma once
// The desktop's programs for addresses of other schemes (mailto:, tel:, a
// chat program's own), as the shell knows them.
#include "vcl/System.h"

namespace vcl::win32 {

// The name a person knows the scheme's program by; empty when the shell has
// none for it.
String DefaultProgramForScheme(const String& scheme);
// Hands the address to the scheme's program. A failure when the shell could not.
HResult OpenWithShell(const String& uri);

}  // namespace vcl::win32
