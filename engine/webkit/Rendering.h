// How pages are drawn on this machine.
#pragma once

#include <string>

namespace selvara::webkit {

// Whether a GPU offers a render node in deviceFolder (/dev/dri). Without one,
// GL is only the software rasteriser: compositing through it loads Mesa and
// LLVM into every engine process and sets up an EGL display before the first
// page can start, and then draws more slowly than plain software painting.
bool HasRenderNode(const std::string& deviceFolder);

}  // namespace selvara::webkit
