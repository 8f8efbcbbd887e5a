#pragma once
// The text form of a stored layout: nested objects with typed properties.
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     Anchors = [akLeft, akTop]
//     object Panel1: TPanel
//       ...
//     end
//   end
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "vcl/System.h"

namespace vcl::layout {

struct Identifier {
    String name;
    bool operator==(const Identifier&) const = default;
};
using Set = std::vector<Identifier>;
using Value = std::variant<std::int64_t, bool, String, Identifier, Set>;

struct Property {
    String name;
    Value value;
    int line = 0;
};

struct Object {
    String name;
    String className;
    std::vector<Property> properties;
    std::vector<Object> children;
    int line = 0;
};

// Throws EReadError naming the line on any fault.
Object Parse(std::string_view utf8);

// Typed reads of a property value; each throws EReadError with the property's name and line.
std::int64_t AsInt(const Property& p);
bool AsBool(const Property& p);
const String& AsString(const Property& p);
const String& AsIdent(const Property& p);
const Set& AsSet(const Property& p);

}  // namespace vcl::layout
