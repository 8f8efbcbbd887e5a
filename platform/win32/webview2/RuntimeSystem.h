#pragma once
// What the runtime search reads of the system: the process's environment, the
// registry and the files. WindowsRuntimeSystem reads the real ones; tests
// give a table.
#include <cstdint>
#include <optional>

#include "vcl/System.h"

namespace vcl::webview2 {

struct RegistryValue {
    enum class Type { Text, Number, Other };
    Type type = Type::Other;
    String text;               // Text: as stored, environment strings expanded when stored as such
    std::uint32_t number = 0;  // Number: a DWORD
};

class RuntimeSystem {
public:
    enum class Hive { LocalMachine, CurrentUser };
    // The machine's hive has a 32-bit view on 64-bit Windows, where 32-bit
    // programs (the runtime's installer) write; the person's hive has one view.
    enum class View { Native, Bits32 };
    virtual ~RuntimeSystem() = default;
    virtual std::optional<String> Variable(const String& name) const = 0;
    // The value `name` of `key`, if both exist.
    virtual std::optional<RegistryValue> ReadValue(Hive hive, View view, const String& key,
                                                   const String& name) const = 0;
    virtual bool FileExists(const String& path) const = 0;
    virtual String ExecutableFolder() const = 0;
    // The executable's file name as it lies now, renamed or not: "selvara-browser.exe".
    virtual String ExecutableName() const = 0;
};

}  // namespace vcl::webview2
