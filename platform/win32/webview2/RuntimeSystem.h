#pragma once
// The system the runtime search reads: this process's environment, the
// registry and the file system.
#include "RuntimeSearch.h"

namespace vcl::webview2 {

class WindowsRuntimeSystem final : public RuntimeSystem {
public:
    std::optional<String> Variable(const String& name) const override;
    std::optional<String> RegistryString(Hive hive, const String& key, const String& value) const override;
    bool FileExists(const String& path) const override;
    String ExecutableFolder() const override;
};

}  // namespace vcl::webview2
