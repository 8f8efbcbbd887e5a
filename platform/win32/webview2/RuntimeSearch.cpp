#include "RuntimeSearch.h"

#include <string>

#include "vcl/Text.h"

namespace vcl::webview2 {

namespace {

constexpr char16_t kClientState[] =
    u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

StringView WithoutTrailingSeparators(StringView path) {
    while (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
    return path;
}

String LastComponent(StringView path) {
    path = WithoutTrailingSeparators(path);
    size_t at = path.size();
    while (at > 0 && !IsSeparator(path[at - 1])) --at;
    return String(path.substr(at));
}

// C:\..., \\server\share\..., or a path from the root of the drive.
bool IsAbsolute(StringView path) {
    if (path.size() >= 2 && path[1] == u':') return true;
    return !path.empty() && IsSeparator(path[0]);
}

// C:\... or \\server\share\...: a folder that does not depend on where the
// program happens to be started.
bool IsFullPath(StringView path) {
    if (path.size() >= 3 && path[1] == u':' && IsSeparator(path[2])) return true;
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// Whether the folder lies inside the Edge browser's own installation.
bool IsEdgeBrowserFolder(StringView folder) {
    String p = String(folder) + u"\\";
    for (auto& c : p) c = c == u'/' ? u'\\' : text::LowerAscii(c);
    return p.find(u"\\edge\\application\\") != String::npos;
}

}  // namespace

std::optional<Version> ParseVersion(StringView text) {
    Version v{};
    size_t part = 0;
    size_t i = 0;
    while (true) {
        const size_t start = i;
        std::uint64_t n = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            n = n * 10 + static_cast<std::uint64_t>(text[i] - u'0');
            if (n > 0xFFFFFFFFu) return std::nullopt;
            ++i;
        }
        if (i == start) return std::nullopt;
        v[part++] = static_cast<std::uint32_t>(n);
        if (part == v.size()) return i == text.size() ? std::optional<Version>(v) : std::nullopt;
        if (i == text.size() || text[i] != u'.') return std::nullopt;
        ++i;
    }
}

String VersionText(const Version& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "." : "") + std::to_string(v[i]);
    return FromUtf8(s);
}

String RuntimeDll(StringView folder) {
    return String(WithoutTrailingSeparators(folder)) + u"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

RuntimeSearch FindRuntimes(const RuntimeSystem& system, const String& browserExecutableFolder) {
    RuntimeSearch out;
    auto found = [&](const String& dll, RuntimeType type, const String& origin) {
        for (const auto& c : out.candidates)
            if (text::EqualsNoCase(c.dll, dll)) return;
        if (!system.FileExists(dll)) {
            out.refused.push_back(origin + u": no runtime at " + dll);
            return;
        }
        out.candidates.push_back({dll, type, origin});
    };

    const std::optional<String> variable = system.Variable(u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    const bool fromVariable = variable && !text::IsBlank(*variable);
    const String fixed = fromVariable ? *variable : browserExecutableFolder;
    if (!text::IsBlank(fixed)) {
        const String origin = fromVariable ? u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER" : u"the browser folder setting";
        const String folder = IsAbsolute(fixed) ? fixed : system.ExecutableFolder() + u"\\" + fixed;
        // The Edge browser's own folder holds no runtime that may be hosted.
        if (IsEdgeBrowserFolder(folder)) out.refused.push_back(origin + u": " + folder + u" is the Edge browser's");
        else found(RuntimeDll(folder), RuntimeType::FixedVersion, origin);
    }

    const struct {
        RuntimeSystem::Hive hive;
        const char16_t* name;
    } hives[] = {{RuntimeSystem::Hive::LocalMachine, u"HKLM"}, {RuntimeSystem::Hive::CurrentUser, u"HKCU"}};
    for (const auto& h : hives) {
        const String origin = String(h.name) + u"\\" + kClientState + u"\\EBWebView";
        const std::optional<String> folder = system.RegistryString(h.hive, kClientState, u"EBWebView");
        if (!folder || text::IsBlank(*folder)) {
            out.refused.push_back(origin + u": not set");
            continue;
        }
        if (!IsFullPath(*folder)) {
            out.refused.push_back(origin + u": " + *folder + u" is not a full path");
            continue;
        }
        const std::optional<Version> version = ParseVersion(LastComponent(*folder));
        if (!version) {
            out.refused.push_back(origin + u": no version at the end of " + *folder);
            continue;
        }
        if (*version < kMinimumVersion) {
            out.refused.push_back(origin + u": version " + VersionText(*version) + u" is older than " +
                                  VersionText(kMinimumVersion));
            continue;
        }
        found(RuntimeDll(*folder), RuntimeType::Installed, origin);
    }
    return out;
}

}  // namespace vcl::webview2
