#pragma once
#include "vcl/Resources.h"

namespace selvara {
// Everything the executable carries: style, icon, version, stored layout.
vcl::Resources AppResources();
}  // namespace selvara
