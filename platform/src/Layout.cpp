/*
 * Turns the text of a stored layout into a tree of objects, each with a name, a class name, its
 * properties and its child objects. Callers then read a property's value as one expected kind. The
 * parser walks the UTF-8 text once, keeping a position and a line number so that every error names
 * the line it was found on; every error is an EReadError. Values are whole numbers, quoted
 * strings, sets of names, True or False, or a bare name.
 */
#include "vcl/Layout.h"

#include <cctype>
#include <string>

#include "vcl/Text.h"

namespace vcl::layout {
namespace {

class Parser {
public:
    // Only views the text, so the text must outlive the parser; Parse uses it within one call.
    explicit Parser(std::string_view text) : s_(text) {}

    // Exactly one top-level object is allowed, so a second object after the first 'end' fails.
    Object ParseRoot() {
        SkipSpace();
        Object root = ParseObject();
        SkipSpace();
        if (pos_ != s_.size()) Fail(u"text after the last 'end'");
        return root;
    }

private:
    [[noreturn]] void Fail(const String& what) const {
        throw EReadError(text::ReadError(u"stored layout", line_, what));
    }

    // Only '\n' advances line_, so '\r\n' counts once. A // comment runs to the end of its line
    // and leaves the newline for the next pass to count.
    void SkipSpace() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    static bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // A name starts with a letter or underscore and goes on with letters, digits and underscores;
    // no space after it is skipped.
    String Ident() {
        SkipSpace();
        if (pos_ >= s_.size() || !IdentStart(s_[pos_])) Fail(u"a name was expected");
        size_t start = pos_;
        while (pos_ < s_.size() && IdentChar(s_[pos_])) ++pos_;
        return FromUtf8(s_.substr(start, pos_ - start));
    }

    void Expect(char c) {
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != c) Fail(String(u"'") + char16_t(c) + u"' was expected");
        ++pos_;
    }

    // Matches only a whole word and does not move past it, so "ending" is not "end"; callers
    // advance by the word's length themselves.
    bool PeekWord(std::string_view w) {
        SkipSpace();
        if (s_.substr(pos_, w.size()) != w) return false;
        size_t after = pos_ + w.size();
        return after >= s_.size() || !IdentChar(s_[after]);
    }

    // The object's line is that of its 'object' keyword. 'end' and 'object' are tested before
    // property names, so neither can name a property.
    Object ParseObject() {
        if (!PeekWord("object")) Fail(u"'object' was expected");
        Object o;
        o.line = line_;
        pos_ += 6;
        o.name = Ident();
        Expect(':');
        o.className = Ident();
        for (;;) {
            SkipSpace();
            if (pos_ >= s_.size()) Fail(u"'end' was expected before the end of the text");
            if (PeekWord("end")) {
                pos_ += 3;
                return o;
            }
            if (PeekWord("object")) {
                o.children.push_back(ParseObject());
                continue;
            }
            Property p;
            p.line = line_;
            p.name = Ident();
            // A dot must follow the name directly to join it, giving one name such as Font.Name.
            while (pos_ < s_.size() && s_[pos_] == '.') {
                ++pos_;
                p.name += u"." + Ident();
            }
            Expect('=');
            p.value = ParseValue();
            // The check uses the joined name, so Font.Name twice fails while Font.Name and
            // Font.Height pass.
            for (const auto& q : o.properties)
                if (q.name == p.name) Fail(u"property " + p.name + u" is given twice");
            o.properties.push_back(std::move(p));
        }
    }

    // The first character picks the kind. True and False match case-sensitively, and any other
    // name becomes an Identifier.
    Value ParseValue() {
        SkipSpace();
        if (pos_ >= s_.size()) Fail(u"a value was expected");
        char c = s_[pos_];
        if (c == '\'') return ParseString();
        if (c == '[') return ParseSet();
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return ParseInt();
        String id = Ident();
        if (id == u"True") return true;
        if (id == u"False") return false;
        return Identifier{id};
    }

    bool AtDigit() const { return pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])); }

    // A run of decimal digits no larger than limit.
    std::int64_t Digits(std::int64_t limit, const char16_t* missing, const char16_t* tooLarge) {
        if (!AtDigit()) Fail(missing);
        std::int64_t v = 0;
        while (AtDigit()) {
            v = v * 10 + (s_[pos_++] - '0');
            // Checking after each digit keeps v at most limit, so v*10+9 cannot overflow; with
            // limit 0xFFFF, #65536 fails at its last digit.
            if (v > limit) Fail(tooLarge);
        }
        return v;
    }

    // The sign must touch the digits, and the magnitude is at most 0x7FFFFFFF, so the value fits
    // an int either way.
    Value ParseInt() {
        bool neg = s_[pos_] == '-';
        if (neg) ++pos_;
        std::int64_t v = Digits(0x7FFFFFFF, u"a number was expected", u"number out of range");
        return neg ? -v : v;
    }

    // 'text' with '' for a quote, optionally joined by '+' to further parts and
    // #NNNN code units, so any UTF-16 text can be written in plain ASCII.
    Value ParseString() {
        String out;
        for (;;) {
            SkipSpace();
            if (pos_ < s_.size() && s_[pos_] == '\'') {
                ++pos_;
                std::string raw;
                for (;;) {
                    // A quoted piece may not run past its line.
                    if (pos_ >= s_.size() || s_[pos_] == '\n') Fail(u"unterminated string");
                    if (s_[pos_] == '\'') {
                        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                            raw += '\'';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    raw += s_[pos_++];
                }
                // Each quoted piece is converted from UTF-8 on its own: 'It''s' + 'ok' gives
                // It'sok.
                out += FromUtf8(raw);
            } else if (pos_ < s_.size() && s_[pos_] == '#') {
                ++pos_;
                out += static_cast<char16_t>(
                    Digits(0xFFFF, u"a code unit number was expected after '#'", u"code unit out of range"));
            } else {
                Fail(u"a string was expected");
            }
            SkipSpace();
            if (pos_ < s_.size() && s_[pos_] == '+') {
                ++pos_;
                continue;
            }
            return out;
        }
    }

    // [] is an empty set. Items are names split by commas, so a trailing comma fails because a
    // name is expected, and repeated items are kept.
    Value ParseSet() {
        Expect('[');
        Set set;
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return set;
        }
        for (;;) {
            set.push_back(Identifier{Ident()});
            SkipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            Expect(']');
            return set;
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
    int line_ = 1;
};

[[noreturn]] void WrongType(const Property& p, const char16_t* what) {
    throw EReadError(text::ReadError(u"stored layout", p.line, u"property " + p.name + u" needs " + what));
}

}  // namespace

Object Parse(std::string_view utf8) { return Parser(utf8).ParseRoot(); }

// Each As function returns the held value, by reference into p for strings, names and sets, or
// throws. Caption = 5 read with AsString fails, saying the property needs a string.
std::int64_t AsInt(const Property& p) {
    if (auto v = std::get_if<std::int64_t>(&p.value)) return *v;
    WrongType(p, u"a number");
}
bool AsBool(const Property& p) {
    if (auto v = std::get_if<bool>(&p.value)) return *v;
    WrongType(p, u"True or False");
}
const String& AsString(const Property& p) {
    if (auto v = std::get_if<String>(&p.value)) return *v;
    WrongType(p, u"a string");
}
const String& AsIdent(const Property& p) {
    if (auto v = std::get_if<Identifier>(&p.value)) return v->name;
    WrongType(p, u"a name");
}
const Set& AsSet(const Property& p) {
    if (auto v = std::get_if<Set>(&p.value)) return *v;
    WrongType(p, u"a set");
}

}  // namespace vcl::layout
