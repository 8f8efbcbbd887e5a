// On Windows the resources are the executable's own, compiled in by windres.
#include "AppResources.h"
#include "toolkit/ModuleResources.h"

namespace selvara {
vcl::Resources AppResources() { return vcl::win32::ExecutableResources(); }
}  // namespace selvara
