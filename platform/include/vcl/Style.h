#pragma once
// The visual style: a name and its colours, read from "key = value" lines.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vcl/System.h"

namespace vcl {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

// Each colour starts as what the style's look uses when the style does not
// say, or says it in a form this reader does not take.
struct StyleColors {
    Color window{0xf3, 0xf3, 0xf3};
    Color text{0x1b, 0x1b, 0x1b};
    Color buttonFace{0xfb, 0xfb, 0xfb};
    Color buttonHover{0xf5, 0xf5, 0xf5};
    Color buttonPressed{0xeb, 0xeb, 0xeb};
    Color buttonText{0x1b, 0x1b, 0x1b};
    Color buttonBorder{0xd0, 0xd0, 0xd0};
    Color editFace{0xff, 0xff, 0xff};
    Color editText{0x1b, 0x1b, 0x1b};
    Color editBorder{0xd0, 0xd0, 0xd0};
    Color focusAccent{0x00, 0x5f, 0xb8};
    Color selection{0x00, 0x78, 0xd4};
};

struct StyleData {
    String Name;
    StyleColors Colors;
};

// Colours are "#rrggbb" or "#rgb". Null without a name or with a line that
// is not "key = value"; a key this reader does not know is skipped.
std::optional<StyleData> ParseStyle(std::string_view text);
// A colour value as the style file writes it; null when it is not one.
std::optional<Color> ParseColor(std::string_view value);

}  // namespace vcl
