#pragma once
// The system the runtime search reads: this process's environment, the
// registry and the file system.
#include "RuntimeSearch.h"

namespace vcl::webview2 {

class WindowsRuntimeSystem final : public RuntimeSystem {
public:
    std::optional<String> Variable(const String& name) const override;
    std::optional<RegistryValue> ReadValue(Hive hive, View view, const String& key,
                                           const String& name) const override;
    bool FileExists(const String& path) const override;
    String ExecutableFolder() const override;
    String ExecutableName() const override;
};

// A folder for the engine's profile that this program is to make where it
// is missing, as the engine would: each level made here is the person's
// alone, so that a folder an administrator put in a shared place keeps
// others out; levels that exist are left as they are. 0 when the folder is
// there, else the error.
unsigned long MakeOwnerOnlyFolder(const String& path);

}  // namespace vcl::webview2
