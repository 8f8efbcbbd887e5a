/*
 * Finds runtimes the way the loader library would. It first reads each setting from environment
 * variables and then policy values: browser folder, release channels, channel order, user-data
 * folder and extra arguments. It then lists candidate DLLs, a fixed-version folder first, then
 * each allowed channel in order, machine hive before user hive. Search keeps the system and the
 * result: Find applies precedence, and Take and Refuse log. Found drops duplicates and missing
 * files. Each candidate records how many refusals came before it, so the caller can interleave the
 * log with its load attempts.
 */
#include "RuntimeSearch.h"

#include <initializer_list>
#include <iterator>
#include <string>

#include "vcl/Text.h"

namespace vcl::webview2 {

namespace {

using Hive = RuntimeSystem::Hive;
using View = RuntimeSystem::View;

// Joined with a channel's GUID to form the key that is read in the 32-bit view.
constexpr char16_t kClientState[] = u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
// Joined with a policy name; the value read under it is named by program.
constexpr char16_t kPolicies[] = u"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";

// In the order searched by default; the registry and the variables number them 0 to 3.
constexpr struct {
    const char16_t* name;
    // A channel's position in kChannels is also its bit in the channel mask.
    const char16_t* guid;
} kChannels[] = {
    {u"stable", u"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {u"beta", u"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {u"dev", u"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {u"canary", u"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
};
// One bit for each of the four kChannels entries: bits 0 to 3 all set.
constexpr unsigned kAllChannels = 0xF;

// Searched in this order, machine before user.
constexpr struct {
    Hive hive;
    const char16_t* name;
} kHives[] = {{Hive::LocalMachine, u"HKLM"}, {Hive::CurrentUser, u"HKCU"}};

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
    // Any drive letter counts, "C:x" included.
    if (path.size() >= 2 && path[1] == u':') return true;
    return !path.empty() && IsSeparator(path[0]);
}

// C:\... or \\server\share\...: a folder that does not depend on where the
// program happens to be started.
bool IsFullPath(StringView path) {
    // The separator after the colon is required, so "C:x" is not a full path.
    if (path.size() >= 3 && path[1] == u':' && IsSeparator(path[2])) return true;
    // Two leading separators, as in a UNC path; a single "\x" is not enough.
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// Whether the folder lies inside the Edge browser's own installation.
bool IsEdgeBrowserFolder(StringView folder) {
    // The added backslash lets a folder ending in "Application" match too.
    String p = String(folder) + u"\\";
    // Normalising gives "C:/X/Edge/Application" → "c:\x\edge\application\", which matches.
    for (auto& c : p) c = c == u'/' ? u'\\' : text::LowerAscii(c);
    return p.find(u"\\edge\\application\\") != String::npos;
}

// A setting as found: where it came from, and what it holds.
struct Setting {
    String origin;
    RegistryValue value;
};

String NotText(const RegistryValue& v) {
    return v.type == RegistryValue::Type::Number ? u"a number, not text" : u"neither text nor a number";
}

class Search {
public:
    // The program's file name is read once and used as the policy value name.
    Search(const RuntimeSystem& system, RuntimeSearch& out)
        : system_(system), out_(out), exe_(system.ExecutableName()) {}

    // The first of the variables, then of the policies, that is set. A policy
    // is looked up in the machine's hive, then the person's, each first for
    // this program by its file name, then for every program ("*"). Empty ones
    // are passed over.
    std::optional<Setting> Find(std::initializer_list<const char16_t*> variables,
                                std::initializer_list<const char16_t*> policies, bool forEveryProgram) {
        for (const char16_t* name : variables) {
            const std::optional<String> v = system_.Variable(name);
            // An unset variable is skipped silently.
            if (!v) continue;
            // A blank one is logged as refused, and the next name is tried.
            if (text::IsBlank(*v)) {
                out_.refused.push_back(String(name) + u": empty, passed over");
                continue;
            }
            return Setting{name, {RegistryValue::Type::Text, *v, 0}};
        }
        for (const char16_t* policy : policies) {
            for (const auto& h : kHives) {
                // The program's own name comes before "*", and an empty name is skipped.
                for (const String& app : {exe_, String(u"*")}) {
                    if (app.empty()) continue;
                    std::optional<RegistryValue> v =
                        system_.ReadValue(h.hive, View::Native, kPolicies + String(policy), app);
                    if (!v) continue;
                    const String origin = u"policy " + String(h.name) + u" " + policy + u" " + app;
                    // Only the user-data folder passes false, so a "*" policy for it is refused
                    // and the search goes on.
                    if (app == u"*" && !forEveryProgram) {
                        out_.refused.push_back(origin + u": passed over, this one is only taken for a program by name");
                        continue;
                    }
                    // Only blank text is passed over here; a number is kept, and Text decides
                    // later.
                    if (v->type == RegistryValue::Type::Text && text::IsBlank(v->text)) {
                        out_.refused.push_back(origin + u": empty, passed over");
                        continue;
                    }
                    // The first match wins, so later sources are neither read nor logged.
                    return Setting{origin, std::move(*v)};
                }
            }
        }
        return std::nullopt;
    }

    // The setting's text; a number where text is meant is refused.
    std::optional<String> Text(const Setting& s) {
        if (s.value.type == RegistryValue::Type::Text) return s.value.text;
        out_.refused.push_back(s.origin + u": " + NotText(s.value) + u", passed over");
        return std::nullopt;
    }

    void Take(const String& line) { out_.taken.push_back(line); }
    void Refuse(const String& line) { out_.refused.push_back(line); }

    // A DLL already listed, compared without case, is dropped silently, with no refusal line.
    void Found(const String& dll, RuntimeType type, const String& origin) {
        for (const auto& c : out_.candidates)
            if (text::EqualsNoCase(c.dll, dll)) return;
        if (!system_.FileExists(dll)) {
            Refuse(origin + u": no runtime at " + dll);
            return;
        }
        // refusedBefore counts the refusals logged so far, which the caller says before trying
        // this one.
        out_.candidates.push_back({dll, type, origin, out_.refused.size()});
    }

private:
    const RuntimeSystem& system_;
    RuntimeSearch& out_;
    const String exe_;
};

// "0,2": the channels by number. An entry that names no channel counts as
// the stable one, as the loader library has it; empty entries are none.
unsigned ParseReleaseChannels(StringView list) {
    // "0, 2" sets bits 0 and 2 (mask 5). "7" or "x" sets bit 0. ",," gives 0, so no channel is
    // searched.
    unsigned mask = 0;
    while (true) {
        const size_t comma = list.find(u',');
        const StringView entry = text::TrimBlanks(list.substr(0, comma));
        if (!entry.empty()) {
            const bool oneDigit = entry.size() == 1 && entry[0] >= u'0' && entry[0] <= u'3';
            mask |= 1u << (oneDigit ? entry[0] - u'0' : 0);
        }
        // The last entry has no comma after it.
        if (comma == StringView::npos) return mask;
        list.remove_prefix(comma + 1);
    }
}

String ChannelNames(unsigned mask) {
    // Mask 5 gives "stable, dev", and mask 0 gives "no channel".
    String out;
    for (unsigned i = 0; i < std::size(kChannels); ++i)
        if (mask & (1u << i)) out += (out.empty() ? u"" : u", ") + String(kChannels[i].name);
    return out.empty() ? u"no channel" : out;
}

}  // namespace

// Accepts exactly as many dot-separated decimal parts as Version holds, with no sign, empty part
// or trailing text.
std::optional<Version> ParseVersion(StringView text) {
    Version v{};
    size_t part = 0;
    size_t i = 0;
    while (true) {
        const size_t start = i;
        std::uint64_t n = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            n = n * 10 + static_cast<std::uint64_t>(text[i] - u'0');
            // Checked after each digit, so n stays far within 64 bits.
            if (n > 0xFFFFFFFFu) return std::nullopt;
            ++i;
        }
        if (i == start) return std::nullopt;
        v[part++] = static_cast<std::uint32_t>(n);
        // After the last part, the text must end; extra text fails.
        if (part == v.size()) return i == text.size() ? std::optional<Version>(v) : std::nullopt;
        if (i == text.size() || text[i] != u'.') return std::nullopt;
        ++i;
    }
}

String VersionText(const Version& v) {
    String s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? u"." : u"") + text::Num(v[i]);
    return s;
}

String RuntimeDll(StringView folder) {
    // Trailing separators are dropped first, so "C:\r\" and "C:\r" give the same DLL path.
    return String(WithoutTrailingSeparators(folder)) + u"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

String AppendArguments(const String& own, const String& added) {
    // A blank addition keeps own; a blank own gives the addition; otherwise they are joined with
    // one space.
    if (text::IsBlank(added)) return own;
    if (text::IsBlank(own)) return added;
    return own + u" " + added;
}

RuntimeSearch FindRuntimes(const RuntimeSystem& system, const String& browserExecutableFolder) {
    RuntimeSearch out;
    Search search(system, out);

    // Read first, so that the log says every setting in force before what was looked at.
    String fixed, fixedOrigin;
    // A variable or policy overrides the caller's folder. If the setting is found but is not text,
    // neither it nor the caller's folder is used.
    if (auto s = search.Find({u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}, {u"BrowserExecutableFolder"}, true)) {
        if (auto folder = search.Text(*s)) {
            fixed = *folder;
            fixedOrigin = s->origin;
        }
    } else if (!text::IsBlank(browserExecutableFolder)) {
        fixed = browserExecutableFolder;
        fixedOrigin = u"the browser folder setting";
    }
    if (!fixed.empty()) search.Take(fixedOrigin + u": " + fixed);

    // By default every channel may be searched.
    unsigned channels = kAllChannels;
    String channelsOrigin;
    if (auto s = search.Find({u"WEBVIEW2_RELEASE_CHANNELS"}, {u"ReleaseChannels"}, true)) {
        // A number is the one channel it names.
        std::optional<String> list =
            s->value.type == RegistryValue::Type::Number ? text::Num(s->value.number) : search.Text(*s);
        if (list) {
            channels = ParseReleaseChannels(*list);
            channelsOrigin = s->origin;
            search.Take(s->origin + u": " + *list + u" (" + ChannelNames(channels) + u")");
        }
    }

    bool leastStableFirst = false;
    if (auto s = search.Find({u"WEBVIEW2_CHANNEL_SEARCH_KIND", u"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"},
                             {u"ChannelSearchKind", u"ReleaseChannelPreference"}, true)) {
        // Only 1 turns the order round; any other value is the default.
        String shown;
        if (s->value.type == RegistryValue::Type::Number) {
            // Only the number 1 counts; 0 or 2 keeps stable first.
            leastStableFirst = s->value.number == 1;
            shown = text::Num(s->value.number);
        } else if (auto kind = search.Text(*s)) {
            // Blanks are trimmed, so " 1 " counts, but "01" does not.
            leastStableFirst = text::TrimBlanks(*kind) == u"1";
            shown = *kind;
        }
        if (!shown.empty())
            search.Take(s->origin + u": " + shown +
                        (leastStableFirst ? u" (the least stable channel first)" : u" (the stable channel first)"));
    }

    // A "*" policy is not taken for the user-data folder.
    if (auto s = search.Find({u"WEBVIEW2_USER_DATA_FOLDER"}, {u"UserDataFolder"}, false)) {
        if (auto folder = search.Text(*s)) {
            // One relative to wherever the program happened to be started is not one to make.
            if (!IsFullPath(*folder)) {
                search.Refuse(s->origin + u": " + *folder + u" is not a full path");
            } else {
                out.userDataFolder = *folder;
                search.Take(s->origin + u": " + *folder);
            }
        }
    }

    // The runtime reads the variable of this one itself: only the policy is ours to hand on.
    constexpr char16_t kArgumentsVariable[] = u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
    if (auto s = search.Find({kArgumentsVariable}, {u"AdditionalBrowserArguments"}, true)) {
        if (auto arguments = search.Text(*s)) {
            // Policy origins begin with "policy ", so only the variable's origin equals its name.
            const bool variable = s->origin == kArgumentsVariable;
            if (!variable) out.additionalArguments = *arguments;
            search.Take(s->origin + u": " + *arguments + (variable ? u" (the runtime adds it itself)" : u""));
        }
    }

    if (!fixed.empty()) {
        // A relative folder "rt" becomes "<program folder>\rt", while "\x" and "C:x" are used as
        // they are.
        const String folder = IsAbsolute(fixed) ? fixed : system.ExecutableFolder() + u"\\" + fixed;
        // The Edge browser's own folder holds no runtime that may be hosted.
        if (IsEdgeBrowserFolder(folder)) search.Refuse(fixedOrigin + u": " + folder + u" is the Edge browser's");
        else search.Found(RuntimeDll(folder), RuntimeType::FixedVersion, fixedOrigin);
    }

    constexpr unsigned kCount = std::size(kChannels);
    for (unsigned step = 0; step < kCount; ++step) {
        // With leastStableFirst, step 0 reads index 3 (canary), and step 3 reads stable.
        const unsigned index = leastStableFirst ? kCount - 1 - step : step;
        const auto& channel = kChannels[index];
        // The mask differs from all channels only after a setting was taken, so channelsOrigin is
        // never empty here.
        if (!(channels & (1u << index))) {
            search.Refuse(String(channel.name) + u" channel: left out by " + channelsOrigin);
            continue;
        }
        const String key = kClientState + String(channel.guid);
        for (const auto& h : kHives) {
            const String origin =
                String(channel.name) + u" channel, " + String(h.name) + u"\\" + key + u"\\EBWebView";
            // The channel folder is read from the 32-bit view of each hive.
            const std::optional<RegistryValue> value = system.ReadValue(h.hive, View::Bits32, key, u"EBWebView");
            // Unset and blank both count as not set.
            if (!value || (value->type == RegistryValue::Type::Text && text::IsBlank(value->text))) {
                search.Refuse(origin + u": not set");
                continue;
            }
            if (value->type != RegistryValue::Type::Text) {
                search.Refuse(origin + u": " + NotText(*value));
                continue;
            }
            const String& folder = value->text;
            if (!IsFullPath(folder)) {
                search.Refuse(origin + u": " + folder + u" is not a full path");
                continue;
            }
            const std::optional<Version> version = ParseVersion(LastComponent(folder));
            if (!version) {
                search.Refuse(origin + u": no version at the end of " + folder);
                continue;
            }
            if (*version < kMinimumVersion) {
                search.Refuse(origin + u": version " + VersionText(*version) + u" is older than " +
                              VersionText(kMinimumVersion));
                continue;
            }
            // Both hives may add a candidate, and an identical DLL path is dropped by Found.
            search.Found(RuntimeDll(folder), RuntimeType::Installed, origin);
        }
    }
    return out;
}

}  // namespace vcl::webview2
