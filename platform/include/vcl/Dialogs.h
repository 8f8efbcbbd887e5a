#pragma once
// Modal message boxes: what the layer asks of a platform's dialogs.
#include <vector>

#include "vcl/System.h"

namespace vcl {

enum class TMsgIcon { Error, Stop, Warning, Information };

// Buttons are captions in order, '&' before an access key; the result is the
// index of the button chosen, kDismissed when the box was closed without
// one, or kNotShown when it could not be shown at all, after the backend has
// written the box's text and why to stderr.
class Dialogs {
public:
    static constexpr int kDismissed = -1;
    static constexpr int kNotShown = -2;
    virtual ~Dialogs() = default;
    virtual int MessageBox(const String& caption, const String& text, TMsgIcon icon,
                           const std::vector<String>& buttons) = 0;
};

}  // namespace vcl
