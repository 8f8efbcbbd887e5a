#pragma once
// Where the WebView2 runtime is, found as its loader library finds it, for
// when no loader library sits beside the program. The rules are pure; the
// environment, the registry and the files are reached through RuntimeSystem,
// so that they are tested without Windows.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vcl/System.h"

namespace vcl::webview2 {

// The values the runtime's entry takes for where it was found.
enum class RuntimeType : int { Installed = 0, FixedVersion = 1 };

using Version = std::array<std::uint32_t, 4>;
// The first runtime that was ever released; older ones cannot host a view.
inline constexpr Version kMinimumVersion{86, 0, 616, 0};
// "120.0.2210.91": four decimal numbers joined by dots, nothing else.
std::optional<Version> ParseVersion(StringView text);
String VersionText(const Version& v);

class RuntimeSystem {
public:
    enum class Hive { LocalMachine, CurrentUser };
    virtual ~RuntimeSystem() = default;
    virtual std::optional<String> Variable(const String& name) const = 0;
    // A string value; the machine's hive in its 32-bit view, where the runtime's installer writes.
    virtual std::optional<String> RegistryString(Hive hive, const String& key, const String& value) const = 0;
    virtual bool FileExists(const String& path) const = 0;
    virtual String ExecutableFolder() const = 0;
};

struct RuntimeCandidate {
    String dll;  // the runtime's EmbeddedBrowserWebView.dll, a full path
    RuntimeType type;
    String origin;  // where it was named, for the log
};

struct RuntimeSearch {
    std::vector<RuntimeCandidate> candidates;  // in the order to try them
    std::vector<String> refused;               // each place looked at in vain, and why
};

// A fixed-version runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else
// by the control's browser folder; then the installed runtime of the stable
// channel, for the machine, then for the person.
RuntimeSearch FindRuntimes(const RuntimeSystem& system, const String& browserExecutableFolder);

// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
String RuntimeDll(StringView folder);

}  // namespace vcl::webview2
