/*
 * Reads a style description made of key = value lines, with a required Name and colours in #rgb or
 * #rrggbb form that keys map onto StyleColors fields. Unknown keys and bad colour values are
 * passed over, leaving the field's default. Only a line without '=' or a missing name rejects the
 * whole style.
 */
#include "vcl/Style.h"

#include <string>

namespace vcl {

namespace {

// Carriage returns are trimmed too, so files with CRLF line ends parse.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pointer to the colour field that a key names, or null for any other key; keys are matched
// case-sensitively.
Color* Slot(StyleColors& c, std::string_view key) {
    struct Entry {
        std::string_view key;
        Color StyleColors::*member;
    };
    static constexpr Entry kKeys[] = {
        {"window", &StyleColors::window},
        {"text", &StyleColors::text},
        {"button.face", &StyleColors::buttonFace},
        {"button.hover", &StyleColors::buttonHover},
        {"button.pressed", &StyleColors::buttonPressed},
        {"button.text", &StyleColors::buttonText},
        {"button.border", &StyleColors::buttonBorder},
        {"edit.face", &StyleColors::editFace},
        {"edit.text", &StyleColors::editText},
        {"edit.border", &StyleColors::editBorder},
        {"focus.accent", &StyleColors::focusAccent},
        {"selection", &StyleColors::selection},
    };
    for (const auto& e : kKeys)
        if (e.key == key) return &(c.*e.member);
    return nullptr;
}

}  // namespace

// The three-digit form repeats each digit: "#f80" gives 15*17 = 255, 8*17 = 136 and 0, the same as
// "#ff8800".
std::optional<Color> ParseColor(std::string_view v) {
    if ((v.size() != 7 && v.size() != 4) || v[0] != '#') return std::nullopt;
    const size_t width = v.size() == 7 ? 2 : 1;
    std::uint8_t parts[3];
    for (size_t i = 0; i < 3; ++i) {
        int value = 0;
        for (size_t k = 0; k < width; ++k) {
            int d = HexDigit(v[1 + i * width + k]);
            if (d < 0) return std::nullopt;
            value = value * 16 + d;
        }
        parts[i] = static_cast<std::uint8_t>(width == 1 ? value * 17 : value);
    }
    return Color{parts[0], parts[1], parts[2]};
}

std::optional<StyleData> ParseStyle(std::string_view text) {
    StyleData style;
    bool named = false;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = Trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Only a line that starts with '#' is a comment; a '#' after a value is part of the value.
        if (line.empty() || line.front() == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        if (key == "Name") {
            style.Name = FromUtf8(value);
            // The last Name line wins, and an empty one leaves the style unnamed.
            named = !style.Name.empty();
        } else if (Color* slot = Slot(style.Colors, key)) {
            if (auto color = ParseColor(value)) *slot = *color;
        }
    }
    if (!named) return std::nullopt;
    return style;
}

}  // namespace vcl
