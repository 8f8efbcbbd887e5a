#pragma once
// The resources a Windows executable carries, read in place.
#include "vcl/Resources.h"

namespace vcl::win32 {
// Every resource of a named type (such as "VCLSTYLE") and of type RCDATA in
// the program's own file, by type and name as the resource compiler stored
// them (upper case). The data stays where Windows mapped it, for the whole run.
Resources ExecutableResources();
}  // namespace vcl::win32
