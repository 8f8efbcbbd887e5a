// Where the Windows program looks for the WebView2 runtime when no loader
// library sits beside it: the rules on their own, over a scripted system.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "RuntimeSearch.h"

namespace {

using vcl::String;
using vcl::webview2::FindRuntimes;
using vcl::webview2::RuntimeSystem;
using vcl::webview2::RuntimeType;

std::string U8(const String& s) { return vcl::ToUtf8(s); }

const String kKey = u"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const String kDll = u"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

struct System : RuntimeSystem {
    std::map<String, String> variables;
    std::optional<String> machine, user;  // the EBWebView values
    std::set<String> files;
    std::optional<String> Variable(const String& name) const override {
        auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<String>(it->second);
    }
    std::optional<String> RegistryString(Hive hive, const String& key, const String& value) const override {
        if (key != kKey || value != u"EBWebView") return std::nullopt;
        return hive == Hive::LocalMachine ? machine : user;
    }
    bool FileExists(const String& path) const override { return files.count(path) > 0; }
    String ExecutableFolder() const override { return u"C:\\Apps\\Selvara"; }
};

const String kMachineRuntime = u"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
const String kUserRuntime = u"C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\131.0.2903.70";

struct Found {
    String dll;
    RuntimeType type;
};

struct Case {
    const char* name;
    std::function<void(System&)> setUp;
    String browserFolder;
    std::vector<Found> expected;
    std::vector<const char16_t*> refusedMentions;  // each must appear in some refusal line
};

class RuntimeSearchCase : public ::testing::TestWithParam<Case> {};

TEST_P(RuntimeSearchCase, FindsWhatTheLoaderWouldInItsOrder) {
    const Case& c = GetParam();
    System system;
    c.setUp(system);
    auto search = FindRuntimes(system, c.browserFolder);
    ASSERT_EQ(search.candidates.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(U8(search.candidates[i].dll), U8(c.expected[i].dll)) << c.name << " #" << i;
        EXPECT_EQ(search.candidates[i].type, c.expected[i].type) << c.name << " #" << i;
    }
    for (const char16_t* mention : c.refusedMentions) {
        bool seen = false;
        for (const auto& line : search.refused) seen = seen || line.find(mention) != String::npos;
        EXPECT_TRUE(seen) << c.name << ": no refusal mentions " << U8(mention);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeSearchCase,
    ::testing::Values(
        Case{"nothing installed", [](System&) {}, u"", {}, {u"HKLM\\", u"HKCU\\", u"not set"}},
        Case{"per person",
             [](System& s) {
                 s.user = kUserRuntime;
                 s.files.insert(kUserRuntime + kDll);
             },
             u"",
             {{kUserRuntime + kDll, RuntimeType::Installed}},
             {u"HKLM\\"}},
        Case{"for the machine before the person",
             [](System& s) {
                 s.machine = kMachineRuntime;
                 s.user = kUserRuntime;
                 s.files = {kMachineRuntime + kDll, kUserRuntime + kDll};
             },
             u"",
             {{kMachineRuntime + kDll, RuntimeType::Installed}, {kUserRuntime + kDll, RuntimeType::Installed}},
             {}},
        Case{"the same folder under both keys is one runtime",
             [](System& s) {
                 s.machine = kMachineRuntime;
                 s.user = kMachineRuntime + u"\\";
                 s.files = {kMachineRuntime + kDll};
             },
             u"",
             {{kMachineRuntime + kDll, RuntimeType::Installed}},
             {}},
        Case{"a version too old, then one without a version, then a folder without the library",
             [](System& s) {
                 s.machine = u"C:\\EdgeWebView\\Application\\85.0.564.70";
                 s.files.insert(u"C:\\EdgeWebView\\Application\\85.0.564.70" + kDll);
                 s.user = u"C:\\EdgeWebView\\Application";
             },
             u"",
             {},
             {u"85.0.564.70 is older than 86.0.616.0", u"no version at the end of C:\\EdgeWebView\\Application"}},
        Case{"an entry that is not a full path would depend on the working folder",
             [](System& s) {
                 s.machine = u"EdgeWebView\\Application\\120.0.2210.91";
                 s.files.insert(u"EdgeWebView\\Application\\120.0.2210.91" + kDll);
                 s.user = u"C:Application\\120.0.2210.91";
                 s.files.insert(u"C:Application\\120.0.2210.91" + kDll);
             },
             u"",
             {},
             {u"EdgeWebView\\Application\\120.0.2210.91 is not a full path",
              u"C:Application\\120.0.2210.91 is not a full path"}},
        Case{"an entry whose folder lacks the library",
             [](System& s) { s.user = kUserRuntime; },
             u"",
             {},
             {u"no runtime at C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\131.0.2903.70"}},
        Case{"the variable names a fixed runtime, tried before the installed one",
             [](System& s) {
                 s.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"D:\\Fixed\\";
                 s.user = kUserRuntime;
                 s.files = {u"D:\\Fixed" + kDll, kUserRuntime + kDll};
             },
             u"E:\\Setting",
             {{u"D:\\Fixed" + kDll, RuntimeType::FixedVersion}, {kUserRuntime + kDll, RuntimeType::Installed}},
             {}},
        Case{"the browser folder setting when no variable is set; relative to the program",
             [](System& s) { s.files = {u"C:\\Apps\\Selvara\\runtime" + kDll}; },
             u"runtime",
             {{u"C:\\Apps\\Selvara\\runtime" + kDll, RuntimeType::FixedVersion}},
             {}},
        Case{"the Edge browser's own folder is refused",
             [](System& s) {
                 s.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"C:\\Program Files\\Microsoft\\edge\\APPLICATION";
                 s.files = {u"C:\\Program Files\\Microsoft\\edge\\APPLICATION" + kDll};
             },
             u"",
             {},
             {u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: C:\\Program Files\\Microsoft\\edge\\APPLICATION is the Edge browser's"}},
        Case{"a blank variable names nothing",
             [](System& s) { s.variables[u"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = u"  "; },
             u"",
             {},
             {u"HKCU\\"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(RuntimeVersion, IsFourNumbersAndNothingElse) {
    using vcl::webview2::ParseVersion;
    using vcl::webview2::Version;
    struct Row {
        const char16_t* text;
        std::optional<Version> version;
    } rows[] = {{u"120.0.2210.91", Version{120, 0, 2210, 91}},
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
    for (const auto& r : rows) EXPECT_EQ(ParseVersion(r.text), r.version) << U8(r.text);
    EXPECT_LT((Version{85, 9, 9999, 9}), vcl::webview2::kMinimumVersion);
}

}  // namespace
