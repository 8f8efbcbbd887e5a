// Where the Windows program looks for the WebView2 runtime when no loader
// library sits beside it, and what it takes from administrators' settings:
// the rules on their own, over a scripted system.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "RuntimeSearch.h"
#include "vcl/Text.h"

namespace {

using vcl::String;
using vcl::webview2::FindRuntimes;
using vcl::webview2::RegistryValue;
using vcl::webview2::RuntimeSystem;
using vcl::webview2::RuntimeType;
using Hive = RuntimeSystem::Hive;
using View = RuntimeSystem::View;

// Converts to UTF-8 so that both sides of each comparison below are std::string, which gtest
// compares and prints directly.
std::string U8(const String& s) { return vcl::ToUtf8(s); }

// Registry key prefixes under which the channels' install entries and the administrators' policies
// are read; both end with a separator so a GUID or policy name can be appended.
const String kClientState = u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
const String kPolicies = u"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";
// Appended to a runtime folder to give the library whose presence makes that folder usable.
const String kDll = u"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// The install key of the first GUID, the stable one, for rows that write that entry without going
// through Install.
const String kStableKey = kClientState + u"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Indexed by Channel, so these must stay in the same order as the enum below.
const char16_t* const kGuids[] = {u"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", u"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
                                  u"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", u"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
enum Channel { Stable, Beta, Dev, Canary };

// Builds the aggregate as type, text, number: Text leaves the number at 0 and Number leaves the
// text empty.
RegistryValue Text(const String& s) { return {RegistryValue::Type::Text, s, 0}; }
RegistryValue Number(std::uint32_t n) { return {RegistryValue::Type::Number, {}, n}; }

// The registry as Windows keeps it: names of keys and values without regard
// to case, the machine's hive in two views, the person's in one.
struct System : RuntimeSystem {
    // Environment variables looked up by exact name. A variable set to an empty string is still
    // returned, unlike one that is absent.
    std::map<String, String> variables;
    // The key path and value name are lowercased both when written and when read, so the match
    // ignores case. For example, a policy stored for "portal.exe" is found when the program runs
    // as "Portal.exe".
    std::map<std::tuple<Hive, View, String, String>, RegistryValue> registry;
    // Matched as exact strings, so "D:\\Fixed\\" + kDll is a different file from kDll after
    // "D:\\Fixed"; rows rely on this to show where the search trims a trailing separator.
    std::set<String> files;
    // Rows may rename this to check that policies are looked up under the name the program has at
    // run time.
    String exe = u"selvara-browser.exe";

    // The person's hive has one view, so both views fold to Native there. Install writes Bits32
    // for either hive, and for CurrentUser that lands under Native, where reads in any view find
    // it.
    static View Where(Hive hive, View view) { return hive == Hive::CurrentUser ? View::Native : view; }
    void Put(Hive hive, View view, const String& key, const String& name, RegistryValue value) {
        registry[{hive, Where(hive, view), vcl::text::LowerAscii(key), vcl::text::LowerAscii(name)}] = std::move(value);
    }
    std::optional<String> Variable(const String& name) const override {
        auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<String>(it->second);
    }
    std::optional<RegistryValue> ReadValue(Hive hive, View view, const String& key,
                                           const String& name) const override {
        auto it = registry.find({hive, Where(hive, view), vcl::text::LowerAscii(key), vcl::text::LowerAscii(name)});
        return it == registry.end() ? std::nullopt : std::optional<RegistryValue>(it->second);
    }
    // Only paths placed in files exist; nothing on the real disk is consulted.
    bool FileExists(const String& path) const override { return files.count(path) > 0; }
    // Relative browser-folder settings are resolved against this, e.g. "runtime" becomes
    // C:\Apps\Selvara\runtime.
    String ExecutableFolder() const override { return u"C:\\Apps\\Selvara"; }
    String ExecutableName() const override { return exe; }
};

// A runtime of a channel registered as its installer does it, with its library in place.
void Install(System& s, Channel channel, Hive hive, const String& folder) {
    // Writes the folder as text under the channel's install key in the 32-bit view, and adds the
    // library file so the folder passes the existence check.
    s.Put(hive, View::Bits32, kClientState + kGuids[channel], u"EBWebView", Text(folder));
    s.files.insert(folder + kDll);
}

// app is either the program's file name or "*" for every program. The view defaults to Native
// because the rows expect the machine's 32-bit view of policies to be ignored.
void Policy(System& s, Hive hive, const String& policy, const String& app, RegistryValue value,
            View view = View::Native) {
    s.Put(hive, view, kPolicies + policy, app, std::move(value));
}

// The last component of each runtime folder is its version, which the search compares with the
// minimum.
const String kMachineRuntime = u"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
const String kUserRuntime = u"C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\131.0.2903.70";
const String kBeta = u"C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView Beta\\Application\\132.0.2957.26";
const String kDev = u"C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView Dev\\Application\\133.0.3014.1";
const String kCanary = u"C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView SxS\\Application\\134.0.3050.0";
const String kFixed = u"D:\\Fixed";

// A candidate the search is expected to return: the library's full path and whether it came from a
// channel's entry or from a browser-folder setting.
struct Found {
    String dll;
    RuntimeType type;
};
Found Installed(const String& folder) { return {folder + kDll, RuntimeType::Installed}; }
Found FixedAt(const String& folder) { return {folder + kDll, RuntimeType::FixedVersion}; }

// One scenario: setUp writes the registry, variables and files, and the other fields are what
// FindRuntimes should return for it.
struct Row {
    const char* name;
    std::function<void(System&)> setUp;
    String browserFolder;                     // the program's own setting
    // Compared element by element, with both path and type, so order matters.
    std::vector<Found> runtimes;              // in the order to try them
    // Left empty, the program keeps its own user-data folder.
    std::optional<String> userDataFolder;     // in place of the program's
    String arguments;                         // after the program's
    // Each string needs only to appear as a substring of some refusal line; neither the order nor
    // extra lines are checked.
    std::vector<String> refused;              // each within some refusal line
    // Compared whole and in order, so the default empty list asserts that no setting was taken.
    std::vector<String> taken = {};           // the settings said, all of them
};

class RuntimeSearchRow : public ::testing::TestWithParam<Row> {};

TEST_P(RuntimeSearchRow, FindsAndTakesWhatTheLoaderWould) {
    const Row& r = GetParam();
    System system;
    r.setUp(system);
    // browserFolder is the program's own setting; the rows show it is used only when no variable
    // or policy names a folder.
    const auto search = FindRuntimes(system, r.browserFolder);
    // ASSERT rather than EXPECT, so the loop below never indexes past the end of candidates.
    ASSERT_EQ(search.candidates.size(), r.runtimes.size()) << r.name;
    for (size_t i = 0; i < r.runtimes.size(); ++i) {
        EXPECT_EQ(U8(search.candidates[i].dll), U8(r.runtimes[i].dll)) << r.name << " #" << i;
        EXPECT_EQ(search.candidates[i].type, r.runtimes[i].type) << r.name << " #" << i;
    }
    EXPECT_EQ(search.userDataFolder, r.userDataFolder) << r.name;
    EXPECT_EQ(U8(search.additionalArguments), U8(r.arguments)) << r.name;
    for (const String& mention : r.refused) {
        bool seen = false;
        for (const auto& line : search.refused) seen = seen || line.find(mention) != String::npos;
        EXPECT_TRUE(seen) << r.name << ": no refusal mentions " << U8(mention);
    }
    // Converted to std::string vectors so a mismatch prints both whole lists.
    std::vector<std::string> taken, expected;
    for (const auto& line : search.taken) taken.push_back(U8(line));
    for (const String& line : r.taken) expected.push_back(U8(line));
    EXPECT_EQ(taken, expected) << r.name;
}

INSTANTIATE_TEST_SUITE_P(
    Installed, RuntimeSearchRow,
    ::testing::Values(
        Row{"nothing installed", [](System&) {}, u"", {}, {}, u"", {u"stable channel, HKLM\\", u"HKCU\\", u"not set"}},
        Row{"per person",
            [](System& s) { Install(s, Stable, Hive::CurrentUser, kUserRuntime); },
            u"",
            {Installed(kUserRuntime)},
            {},
            u"",
            {u"HKLM\\"}},
        Row{"for the machine before the person, in the machine's 32-bit view",
            [](System& s) {
                // The machine's stable entry is written in the 32-bit view and found first. The
                // entry pointing at kDev is written in the machine's native view, and the expected
                // list leaves kDev out although its library exists, so the machine's channel
                // entries are read only from the 32-bit view.
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Stable, Hive::CurrentUser, kUserRuntime);
                s.Put(Hive::LocalMachine, View::Native, kStableKey, u"EBWebView", Text(kDev));
                s.files.insert(kDev + kDll);
            },
            u"",
            {Installed(kMachineRuntime), Installed(kUserRuntime)},
            {},
            u"",
            {}},
        Row{"the same folder under both keys is one runtime",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                // The person's entry names the same folder with a trailing separator. Only the
                // unslashed library exists, so finding it shows the separator is trimmed, and the
                // expected single candidate shows duplicates are merged.
                Install(s, Stable, Hive::CurrentUser, kMachineRuntime + u"\\");
                s.files = {kMachineRuntime + kDll};
            },
            u"",
            {Installed(kMachineRuntime)},
            {},
            u"",
            {}},
        Row{"a version too old, then one without a version",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, u"C:\\EdgeWebView\\Application\\85.0.564.70");
                Install(s, Stable, Hive::CurrentUser, u"C:\\EdgeWebView\\Application");
            },
            u"",
            {},
            {},
            u"",
            {u"85.0.564.70 is older than 86.0.616.0", u"no version at the end of C:\\EdgeWebView\\Application"}},
        Row{"an entry that is not a full path would depend on the working folder",
            [](System& s) {
                // Neither a path without a drive nor one with a drive but no separator after it,
                // as in C:Application, counts as full.
                Install(s, Stable, Hive::LocalMachine, u"EdgeWebView\\Application\\120.0.2210.91");
                Install(s, Stable, Hive::CurrentUser, u"C:Application\\120.0.2210.91");
            },
            u"",
            {},
            {},
            u"",
            {u"EdgeWebView\\Application\\120.0.2210.91 is not a full path",
             u"C:Application\\120.0.2210.91 is not a full path"}},
        Row{"an entry whose folder lacks the library, one of another type",
            [](System& s) {
                // A number where text is expected is refused, as is a text entry whose folder has
                // no library.
                s.Put(Hive::LocalMachine, View::Bits32, kStableKey, u"EBWebView", Number(120));
                s.Put(Hive::CurrentUser, View::Bits32, kStableKey, u"EBWebView", Text(kUserRuntime));
            },
            u"",
            {},
            {},
            u"",
            {u"EBWebView: a number, not text",
             u"no runtime at C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\131.0.2903.70"}},
        Row{"the program's browser folder when nothing else names one; relative to the program",
            [](System& s) { s.files = {u"C:\\Apps\\Selvara\\runtime" + kDll}; },
            u"runtime",
            {FixedAt(u"C:\\Apps\\Selvara\\runtime")},
            {},
            u"",
            {},
            {u"the browser folder setting: runtime"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return "row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    BrowserFolder, RuntimeSearchRow,
    ::testing::Values(
        Row{"the variable names a fixed runtime, tried before the installed one",
            [](System& s) {
                // The variable comes before both the policy and the program's setting, so
                // E:\Policy is not even reported as taken. Its trailing separator is trimmed in
                // the candidate but kept in the taken line. The installed stable runtime is still
                // tried afterward.
                s.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"D:\\Fixed\\";
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"selvara-browser.exe", Text(u"E:\\Policy"));
                Install(s, Stable, Hive::CurrentUser, kUserRuntime);
                s.files.insert(kFixed + kDll);
            },
            u"E:\\Setting",
            {FixedAt(kFixed), Installed(kUserRuntime)},
            {},
            u"",
            {},
            {u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: D:\\Fixed\\"}},
        Row{"the policy for the program by name, over the program's setting",
            [](System& s) {
                // A policy for the program by name replaces the program's E:\Setting.
                Policy(s, Hive::CurrentUser, u"BrowserExecutableFolder", u"selvara-browser.exe", Text(kFixed));
                s.files.insert(kFixed + kDll);
            },
            u"E:\\Setting",
            {FixedAt(kFixed)},
            {},
            u"",
            {},
            {u"policy HKCU BrowserExecutableFolder selvara-browser.exe: D:\\Fixed"}},
        Row{"the name the program has now, renamed, over every program",
            [](System& s) {
                // Both the "*" entry and the one under the old name hold E:\Old, whose library
                // exists. Only the entry matching the current name, stored lowercase, is taken,
                // and the taken line shows the name as the program has it.
                s.exe = u"Portal.exe";
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"*", Text(u"E:\\Old"));
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"selvara-browser.exe", Text(u"E:\\Old"));
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"portal.exe", Text(kFixed));
                s.files = {u"E:\\Old" + kDll, kFixed + kDll};
            },
            u"",
            {FixedAt(kFixed)},
            {},
            u"",
            {},
            {u"policy HKLM BrowserExecutableFolder Portal.exe: D:\\Fixed"}},
        Row{"the machine's for every program over the person's by name; by name over every program",
            [](System& s) {
                // The machine's hive is read before the person's: its "*" folder beats the
                // person's by-name E:\Mine, whose library exists. Within one hive, by name comes
                // before "*", so E:\Data beats E:\All.
                Policy(s, Hive::CurrentUser, u"BrowserExecutableFolder", u"selvara-browser.exe", Text(u"E:\\Mine"));
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"*", Text(kFixed));
                Policy(s, Hive::LocalMachine, u"UserDataFolder", u"*", Text(u"E:\\All"));
                Policy(s, Hive::LocalMachine, u"UserDataFolder", u"selvara-browser.exe", Text(u"E:\\Data"));
                s.files = {u"E:\\Mine" + kDll, kFixed + kDll};
            },
            u"",
            {FixedAt(kFixed)},
            u"E:\\Data",
            u"",
            {},
            {u"policy HKLM BrowserExecutableFolder *: D:\\Fixed",
             u"policy HKLM UserDataFolder selvara-browser.exe: E:\\Data"}},
        Row{"a policy's folder that is not usable is refused as the variable's is, then the channels",
            [](System& s) {
                // D:\Missing has no library, so it is refused while still reported as taken, and
                // the search goes on to the channels instead of to lower-ranked folder settings.
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"*", Text(u"D:\\Missing"));
                Install(s, Stable, Hive::CurrentUser, kUserRuntime);
            },
            u"",
            {Installed(kUserRuntime)},
            {},
            u"",
            {u"policy HKLM BrowserExecutableFolder *: no runtime at D:\\Missing\\EBWebView"},
            {u"policy HKLM BrowserExecutableFolder *: D:\\Missing"}},
        Row{"the Edge browser's own folder is refused",
            [](System& s) {
                // The library is present, yet the browser's own application folder is refused. The
                // mixed-case APPLICATION suggests this match ignores case.
                s.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"C:\\Program Files\\Microsoft\\edge\\APPLICATION";
                s.files = {u"C:\\Program Files\\Microsoft\\edge\\APPLICATION" + kDll};
            },
            u"",
            {},
            {},
            u"",
            {u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: C:\\Program Files\\Microsoft\\edge\\APPLICATION is the Edge browser's"},
            {u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: C:\\Program Files\\Microsoft\\edge\\APPLICATION"}},
        Row{"a number is no folder, and what comes after it is not looked at",
            [](System& s) {
                // A number under the machine's by-name entry stops the lookup: the person's "*"
                // entry, whose library exists, is never used, and nothing is taken.
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"selvara-browser.exe", Number(1));
                Policy(s, Hive::CurrentUser, u"BrowserExecutableFolder", u"*", Text(u"runtime"));
                s.files = {u"C:\\Apps\\Selvara\\runtime" + kDll};
            },
            u"",
            {},
            {},
            u"",
            {u"policy HKLM BrowserExecutableFolder selvara-browser.exe: a number, not text, passed over"}},
        Row{"empty ones are passed over; policies of the machine's 32-bit view are not read",
            [](System& s) {
                // A value of spaces only and an empty value are passed over and the lookup
                // continues, unlike a number. The machine's "*" entry written in the 32-bit view
                // is not read, though its library exists.
                s.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"  ";
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"selvara-browser.exe", Text(u""));
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"*", Text(u"E:\\Wow"), View::Bits32);
                Policy(s, Hive::CurrentUser, u"BrowserExecutableFolder", u"*", Text(u"runtime"));
                s.files = {u"C:\\Apps\\Selvara\\runtime" + kDll, u"E:\\Wow" + kDll};
            },
            u"",
            {FixedAt(u"C:\\Apps\\Selvara\\runtime")},
            {},
            u"",
            {u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: empty, passed over",
             u"policy HKLM BrowserExecutableFolder selvara-browser.exe: empty, passed over"},
            {u"policy HKCU BrowserExecutableFolder *: runtime"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return "row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Channels, RuntimeSearchRow,
    ::testing::Values(
        Row{"beta only, for the machine",
            [](System& s) { Install(s, Beta, Hive::LocalMachine, kBeta); },
            u"",
            {Installed(kBeta)},
            {},
            u"",
            {u"stable channel, HKLM\\" + kStableKey + u"\\EBWebView: not set"}},
        Row{"channel by channel, each for the machine then the person",
            [](System& s) {
                // Written out of order, yet the expected result runs stable, beta, dev, canary, so
                // the order comes from the channel, not from the order of writing.
                Install(s, Canary, Hive::CurrentUser, kCanary);
                Install(s, Beta, Hive::LocalMachine, kBeta);
                Install(s, Stable, Hive::CurrentUser, kUserRuntime);
                Install(s, Dev, Hive::CurrentUser, kDev);
            },
            u"",
            {Installed(kUserRuntime), Installed(kBeta), Installed(kDev), Installed(kCanary)},
            {},
            u"",
            {}},
        Row{"canary first by the policy, a number",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Canary, Hive::CurrentUser, kCanary);
                // A search kind of 1 reverses the channel order, putting canary before stable.
                Policy(s, Hive::LocalMachine, u"ChannelSearchKind", u"*", Number(1));
            },
            u"",
            {Installed(kCanary), Installed(kMachineRuntime)},
            {},
            u"",
            {},
            {u"policy HKLM ChannelSearchKind *: 1 (the least stable channel first)"}},
        Row{"canary first by the policy as text; only 1 turns the order",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Canary, Hive::CurrentUser, kCanary);
                // Text with spaces around 1 counts as 1, and the taken line keeps the raw text,
                // spaces and all.
                Policy(s, Hive::CurrentUser, u"ChannelSearchKind", u"selvara-browser.exe", Text(u" 1 "));
            },
            u"",
            {Installed(kCanary), Installed(kMachineRuntime)},
            {},
            u"",
            {},
            {u"policy HKCU ChannelSearchKind selvara-browser.exe:  1  (the least stable channel first)"}},
        Row{"any other value keeps the stable channel first",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Canary, Hive::CurrentUser, kCanary);
                // A search kind of 2 keeps stable first. Because the newer policy is set, the
                // older ReleaseChannelPreference of 1 is neither applied nor reported.
                Policy(s, Hive::LocalMachine, u"ChannelSearchKind", u"*", Number(2));
                Policy(s, Hive::LocalMachine, u"ReleaseChannelPreference", u"*", Number(1));
            },
            u"",
            {Installed(kMachineRuntime), Installed(kCanary)},
            {},
            u"",
            {},
            {u"policy HKLM ChannelSearchKind *: 2 (the stable channel first)"}},
        Row{"the older policy when the newer is not set",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Canary, Hive::CurrentUser, kCanary);
                // With the newer policy absent, the older one as text "1" reverses the order.
                Policy(s, Hive::CurrentUser, u"ReleaseChannelPreference", u"*", Text(u"1"));
            },
            u"",
            {Installed(kCanary), Installed(kMachineRuntime)},
            {},
            u"",
            {},
            {u"policy HKCU ReleaseChannelPreference *: 1 (the least stable channel first)"}},
        Row{"the variables over the policies, the newer variable over the older",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Canary, Hive::CurrentUser, kCanary);
                // The newer variable's 0 wins over the older variable's 1 and over the policy's 1;
                // only the winner is reported.
                s.variables[u"WEBVIEW2_CHANNEL_SEARCH_KIND"] = u"0";
                s.variables[u"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = u"1";
                Policy(s, Hive::LocalMachine, u"ChannelSearchKind", u"selvara-browser.exe", Number(1));
            },
            u"",
            {Installed(kMachineRuntime), Installed(kCanary)},
            {},
            u"",
            {},
            {u"WEBVIEW2_CHANNEL_SEARCH_KIND: 0 (the stable channel first)"}},
        Row{"the older variable over the policies",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Canary, Hive::CurrentUser, kCanary);
                // Any variable outranks every policy, so the older variable's 1 wins over the
                // newer policy's 0.
                s.variables[u"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = u"1";
                Policy(s, Hive::LocalMachine, u"ChannelSearchKind", u"selvara-browser.exe", Number(0));
            },
            u"",
            {Installed(kCanary), Installed(kMachineRuntime)},
            {},
            u"",
            {},
            {u"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE: 1 (the least stable channel first)"}},
        Row{"the channels named, in the order of the search kind",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Beta, Hive::CurrentUser, kBeta);
                Install(s, Canary, Hive::CurrentUser, kCanary);
                // "3,1" keeps canary and beta only; stable, though installed, is left out with a
                // refusal. The order follows the search kind, least stable first, not the order of
                // the list. The taken lines list the channels before the search kind.
                Policy(s, Hive::LocalMachine, u"ReleaseChannels", u"*", Text(u"3,1"));
                s.variables[u"WEBVIEW2_CHANNEL_SEARCH_KIND"] = u"1";
            },
            u"",
            {Installed(kCanary), Installed(kBeta)},
            {},
            u"",
            {u"stable channel: left out by policy HKLM ReleaseChannels *"},
            {u"policy HKLM ReleaseChannels *: 3,1 (beta, canary)",
             u"WEBVIEW2_CHANNEL_SEARCH_KIND: 1 (the least stable channel first)"}},
        Row{"an entry that names no channel is the stable one; the variable over the policy",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                Install(s, Beta, Hive::CurrentUser, kBeta);
                Install(s, Dev, Hive::CurrentUser, kDev);
                // "2" picks dev, and " beta", the empty item and "7" each name no channel, so each
                // counts as stable; beta is left out despite its name. The variable replaces the
                // policy's "1".
                s.variables[u"WEBVIEW2_RELEASE_CHANNELS"] = u"2, beta,,7";
                Policy(s, Hive::LocalMachine, u"ReleaseChannels", u"*", Text(u"1"));
            },
            u"",
            {Installed(kMachineRuntime), Installed(kDev)},
            {},
            u"",
            {u"beta channel: left out by WEBVIEW2_RELEASE_CHANNELS"},
            {u"WEBVIEW2_RELEASE_CHANNELS: 2, beta,,7 (stable, dev)"}},
        Row{"channels named of which none is installed: none found",
            [](System& s) {
                Install(s, Stable, Hive::LocalMachine, kMachineRuntime);
                // A number 2 keeps dev alone. Dev is not installed, so nothing is found, even
                // though stable is.
                Policy(s, Hive::CurrentUser, u"ReleaseChannels", u"selvara-browser.exe", Number(2));
            },
            u"",
            {},
            {},
            u"",
            {u"stable channel: left out by policy HKCU ReleaseChannels selvara-browser.exe",
             u"dev channel, HKCU\\SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
             u"\\EBWebView: not set"},
            {u"policy HKCU ReleaseChannels selvara-browser.exe: 2 (dev)"}},
        Row{"a browser folder wins over the channel settings",
            [](System& s) {
                // The fixed folder is the only candidate, yet the channel policy is still read and
                // reported, after the folder.
                Policy(s, Hive::LocalMachine, u"BrowserExecutableFolder", u"*", Text(kFixed));
                Policy(s, Hive::LocalMachine, u"ReleaseChannels", u"*", Text(u"3"));
                s.files.insert(kFixed + kDll);
            },
            u"",
            {FixedAt(kFixed)},
            {},
            u"",
            {},
            {u"policy HKLM BrowserExecutableFolder *: D:\\Fixed", u"policy HKLM ReleaseChannels *: 3 (canary)"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return "row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    UserDataAndArguments, RuntimeSearchRow,
    ::testing::Values(
        Row{"the user-data folder from the policy, by name only",
            [](System& s) {
                Install(s, Stable, Hive::CurrentUser, kUserRuntime);
                // The machine's "*" entry is refused because this policy applies only by name; the
                // person's by-name network share path counts as full.
                Policy(s, Hive::LocalMachine, u"UserDataFolder", u"*", Text(u"E:\\All"));
                Policy(s, Hive::CurrentUser, u"UserDataFolder", u"selvara-browser.exe", Text(u"\\\\srv\\profiles\\p"));
            },
            u"",
            {Installed(kUserRuntime)},
            u"\\\\srv\\profiles\\p",
            u"",
            {u"policy HKLM UserDataFolder *: passed over, this one is only taken for a program by name"},
            {u"policy HKCU UserDataFolder selvara-browser.exe: \\\\srv\\profiles\\p"}},
        Row{"the user-data folder from the variable, over the policy",
            [](System& s) {
                Install(s, Stable, Hive::CurrentUser, kUserRuntime);
                // The variable outranks the machine's by-name policy.
                s.variables[u"WEBVIEW2_USER_DATA_FOLDER"] = u"E:\\Mine";
                Policy(s, Hive::LocalMachine, u"UserDataFolder", u"selvara-browser.exe", Text(u"E:\\Data"));
            },
            u"",
            {Installed(kUserRuntime)},
            u"E:\\Mine",
            u"",
            {},
            {u"WEBVIEW2_USER_DATA_FOLDER: E:\\Mine"}},
        Row{"a user-data folder that is not a full path is refused; the program keeps its own",
            [](System& s) {
                // The empty variable is passed over. The machine's by-name "Data" is refused as
                // not full, and the person's E:\Data is then not used, so the program keeps its
                // own folder.
                s.variables[u"WEBVIEW2_USER_DATA_FOLDER"] = u"";
                Policy(s, Hive::LocalMachine, u"UserDataFolder", u"selvara-browser.exe", Text(u"Data"));
                Policy(s, Hive::CurrentUser, u"UserDataFolder", u"selvara-browser.exe", Text(u"E:\\Data"));
            },
            u"",
            {},
            {},
            u"",
            {u"WEBVIEW2_USER_DATA_FOLDER: empty, passed over",
             u"policy HKLM UserDataFolder selvara-browser.exe: Data is not a full path"}},
        Row{"the policy's switches, for every program",
            [](System& s) {
                // Unlike the user-data folder, switches are taken from a "*" entry.
                Policy(s, Hive::CurrentUser, u"AdditionalBrowserArguments", u"*", Text(u"--lang=fr --disable-gpu"));
            },
            u"",
            {},
            {},
            u"--lang=fr --disable-gpu",
            {},
            {u"policy HKCU AdditionalBrowserArguments *: --lang=fr --disable-gpu"}},
        Row{"the variable of the switches masks the policy, and the runtime adds it itself",
            [](System& s) {
                // With the variable set, the returned arguments stay empty because the runtime
                // reads that variable itself, and the machine's policy is masked.
                s.variables[u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = u"--lang=de";
                Policy(s, Hive::LocalMachine, u"AdditionalBrowserArguments", u"*", Text(u"--lang=fr"));
            },
            u"",
            {},
            {},
            u"",
            {},
            {u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: --lang=de (the runtime adds it itself)"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return "row" + std::to_string(info.index); });

// Refusals are said up to the runtime that is used, not past it.
TEST(RuntimeSearch, CountsTheRefusalsBeforeEachRuntime) {
    // Only person-hive entries exist, so each machine entry ahead of a found one is refused.
    System s;
    Install(s, Stable, Hive::CurrentUser, kUserRuntime);
    Install(s, Canary, Hive::CurrentUser, kCanary);
    const auto search = FindRuntimes(s, u"");
    ASSERT_EQ(search.candidates.size(), 2u);
    // refusedBefore counts the refusal lines that precede this candidate, so it can index into
    // refused.
    EXPECT_EQ(search.candidates[0].refusedBefore, 1u);  // the machine's stable entry
    ASSERT_GE(search.refused.size(), 6u);
    EXPECT_NE(search.refused[0].find(u"stable channel, HKLM\\"), String::npos);
    // Counts add up across channels: 1 for stable's machine entry, 2 each for beta and dev, and 1
    // for canary's machine entry, giving 6, which places canary's machine refusal at index 5.
    EXPECT_EQ(search.candidates[1].refusedBefore, 6u);  // then beta's and dev's two each, canary's machine one
    EXPECT_NE(search.refused[5].find(u"canary channel, HKLM\\"), String::npos);
}

TEST(RuntimeSearch, AppendsTheAdministratorsSwitchesAfterTheProgramsOwn) {
    using vcl::webview2::AppendArguments;
    // Joined with one space, with no stray space when either side is empty.
    EXPECT_EQ(U8(AppendArguments(u"--a", u"--b=1")), "--a --b=1");
    EXPECT_EQ(U8(AppendArguments(u"", u"--b")), "--b");
    EXPECT_EQ(U8(AppendArguments(u"--a", u"")), "--a");
    EXPECT_EQ(U8(AppendArguments(u"", u"")), "");
}

// Exactly four dot-separated decimal numbers, each fitting in 32 bits (4294967295 passes,
// 4294967296 fails), with no empty part, no surrounding space and no letters.
TEST(RuntimeVersion, IsFourNumbersAndNothingElse) {
    using vcl::webview2::ParseVersion;
    using vcl::webview2::Version;
    struct Case {
        const char16_t* text;
        std::optional<Version> version;
    } cases[] = {{u"120.0.2210.91", Version{120, 0, 2210, 91}},
                 {u"86.0.616.0", Version{86, 0, 616, 0}},
                 {u"4294967295.0.0.1", Version{4294967295u, 0, 0, 1}},
                 {u"4294967296.0.0.1", std::nullopt},
                 {u"1.2.3", std::nullopt},
                 {u"1.2.3.4.5", std::nullopt},
                 {u"1..2.3", std::nullopt},
                 {u"1.2.3.", std::nullopt},
                 {u" 1.2.3.4", std::nullopt},
                 {u"a.b.c.d", std::nullopt},
                 {u"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.text), c.version) << U8(c.text);
    // Versions compare part by part from the left, so 85 in the first place is below the minimum
    // however large the rest.
    EXPECT_LT((Version{85, 9, 9999, 9}), vcl::webview2::kMinimumVersion);
}

}  // namespace
