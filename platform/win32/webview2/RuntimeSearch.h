#pragma once
// Where the WebView2 runtime is, and what administrators set for this
// program, worked out as the runtime's loader library does, for when no
// loader library sits beside the program. The rules are pure; the
// environment, the registry and the files are reached through RuntimeSystem,
// so that they are tested without Windows.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "RuntimeSystem.h"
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

struct RuntimeCandidate {
    String dll;  // the runtime's EmbeddedBrowserWebView.dll, a full path
    RuntimeType type;
    String origin;  // where it was named, for the log
    size_t refusedBefore = 0;  // how many refusals the search said before it found this one
};

struct RuntimeSearch {
    std::vector<RuntimeCandidate> candidates;  // in the order to try them
    std::vector<String> refused;               // each place looked at in vain, and why
    std::vector<String> taken;                 // each setting in force, with where it came from
    // An administrator's or the person's user-data folder, in place of the program's own.
    std::optional<String> userDataFolder;
    // An administrator's switches for the browser, to go after the program's own.
    String additionalArguments;
};

// Each setting comes from its variable, else from its policy (the machine's,
// then the person's; for this program by name, then for every program), else
// from the program:
// - the browser folder (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, BrowserExecutableFolder,
//   then `browserExecutableFolder`) names a fixed-version runtime, tried first;
// - then the installed runtimes, channel by channel (stable, beta, dev, canary,
//   or the other way round; each for the machine, then for the person), only
//   of the channels named by WEBVIEW2_RELEASE_CHANNELS or ReleaseChannels, in
//   the order WEBVIEW2_CHANNEL_SEARCH_KIND, WEBVIEW2_RELEASE_CHANNEL_PREFERENCE,
//   ChannelSearchKind or ReleaseChannelPreference says;
// - WEBVIEW2_USER_DATA_FOLDER or UserDataFolder (by name only), and
//   AdditionalBrowserArguments (the variable of that one the runtime reads itself).
// A variable or value that is empty counts as not set.
RuntimeSearch FindRuntimes(const RuntimeSystem& system, const String& browserExecutableFolder);

// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
String RuntimeDll(StringView folder);

// The program's switches, then the administrator's, one space apart.
String AppendArguments(const String& own, const String& added);

}  // namespace vcl::webview2
