// What a page may ask of the person: the rule, the kept decisions and their
// file, the waiting questions, and the browser control asking through the bar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "Fakes.h"
#include "TempFolder.h"
#include "vcl/Permissions.h"

namespace selvara::test {
namespace {

namespace fs = std::filesystem;
using namespace vcl::permissions;
using vcl::String;

// A missing file gives an empty string, since the failed stream copies nothing.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- The rule ----

struct RuleCase {
    // name becomes the parameterized test's suffix, so it must be unique and a valid identifier.
    const char* name;
    Kind kind;
    // Only decided kinds are listed; any kind absent counts as Ask, through the lookup below.
    std::map<Kind, Decision> kept;
    Action action;
    State state;
};

class Rule : public ::testing::TestWithParam<RuleCase> {};

// Decide gives what to do with a request, and Query gives what the page is told when it asks for
// the state. Both see kept decisions only through the Lookup.
TEST_P(Rule, KindAndKeptDecisionGiveTheActionAndWhatThePageIsTold) {
    const RuleCase& c = GetParam();
    // Kinds missing from the row's map return Decision::Ask, the undecided value.
    const Lookup kept = [&](Kind k) {
        auto it = c.kept.find(k);
        return it == c.kept.end() ? Decision::Ask : it->second;
    };
    EXPECT_EQ(Decide(c.kind, kept), c.action);
    EXPECT_EQ(Query(c.kind, kept), c.state);
}

// A kind's own kept decision decides it; another kind's does not. ProtectedMedia is always denied
// and PointerLock always allowed, whatever is kept. DeviceList is allowed once camera or
// microphone is allowed, and denied otherwise, undecided included. CameraAndMicrophone needs both
// allowed to allow, one block to deny, and otherwise asks.
INSTANTIATE_TEST_SUITE_P(
    Table, Rule,
    ::testing::Values(
        RuleCase{"NotificationsUndecided", Kind::Notifications, {}, Action::Ask, State::Prompt},
        RuleCase{"NotificationsAllowed", Kind::Notifications, {{Kind::Notifications, Decision::Allow}}, Action::Allow,
                 State::Granted},
        RuleCase{"LocationBlocked", Kind::Geolocation, {{Kind::Geolocation, Decision::Block}}, Action::Deny,
                 State::Denied},
        RuleCase{"OtherKindsDecisionDoesNotCount", Kind::Geolocation, {{Kind::Camera, Decision::Allow}}, Action::Ask,
                 State::Prompt},
        RuleCase{"ProtectedMediaEvenIfAllowed", Kind::ProtectedMedia, {{Kind::ProtectedMedia, Decision::Allow}},
                 Action::Deny, State::Denied},
        RuleCase{"PointerLockEvenIfBlocked", Kind::PointerLock, {{Kind::PointerLock, Decision::Block}}, Action::Allow,
                 State::Granted},
        RuleCase{"DeviceListUndecided", Kind::DeviceList, {}, Action::Deny, State::Denied},
        RuleCase{"DeviceListWithCamera", Kind::DeviceList, {{Kind::Camera, Decision::Allow}}, Action::Allow,
                 State::Granted},
        RuleCase{"DeviceListWithMicrophone", Kind::DeviceList, {{Kind::Microphone, Decision::Allow}}, Action::Allow,
                 State::Granted},
        RuleCase{"DeviceListBothBlocked", Kind::DeviceList,
                 {{Kind::Camera, Decision::Block}, {Kind::Microphone, Decision::Block}}, Action::Deny, State::Denied},
        RuleCase{"BothDevicesOneAllowed", Kind::CameraAndMicrophone, {{Kind::Camera, Decision::Allow}}, Action::Ask,
                 State::Prompt},
        RuleCase{"BothDevicesBothAllowed", Kind::CameraAndMicrophone,
                 {{Kind::Camera, Decision::Allow}, {Kind::Microphone, Decision::Allow}}, Action::Allow, State::Granted},
        RuleCase{"BothDevicesOneBlocked", Kind::CameraAndMicrophone,
                 {{Kind::Camera, Decision::Allow}, {Kind::Microphone, Decision::Block}}, Action::Deny, State::Denied},
        RuleCase{"ClipboardUndecided", Kind::ClipboardRead, {}, Action::Ask, State::Prompt},
        RuleCase{"StorageAccessBlocked", Kind::StorageAccess, {{Kind::StorageAccess, Decision::Block}}, Action::Deny,
                 State::Denied},
        RuleCase{"ScreenShareAllowed", Kind::ScreenShare, {{Kind::ScreenShare, Decision::Allow}}, Action::Allow,
                 State::Granted}),
    [](const auto& info) { return std::string(info.param.name); });

// Walking kAllKinds makes any kind without a file name fail here. "Notifications" with a capital
// is not a name, and the empty name is refused.
TEST(PermissionRule, EveryKindHasAFileNameThatReadsBack) {
    for (Kind k : kAllKinds) {
        ASSERT_NE(KindName(k), nullptr);
        EXPECT_EQ(KindFromName(KindName(k)), k) << KindName(k);
    }
    EXPECT_EQ(KindFromName("Notifications"), std::nullopt);
    EXPECT_EQ(KindFromName(""), std::nullopt);
}

// OriginOf lowercases scheme and host and drops user info, path, query and fragment. It drops the
// scheme's default port (443 for https, 80 for http) but keeps any other. A port with non-digits,
// a missing host, a file, data or about address, or text with no scheme gives the empty origin.
TEST(PermissionRule, OriginOfAnAddress) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"https://Portal.Selvara.TEST/mail?x=1#top", u"https://portal.selvara.test"},
        {u"HTTPS://portal.test:443/", u"https://portal.test"},
        {u"http://portal.test:80", u"http://portal.test"},
        {u"https://portal.test:8443/a", u"https://portal.test:8443"},
        {u"https://user:pw@portal.test/", u"https://portal.test"},
        {u"https://[::1]:8443/x", u"https://[::1]:8443"},
        {u"https://[::1]/x", u"https://[::1]"},
        {u"https://portal.test:84x3/", u""},
        {u"https:///nohost", u""},
        {u"file:///etc/passwd", u""},
        {u"data:text/html,hi", u""},
        {u"about:blank", u""},
        {u"", u""},
        {u"portal.test", u""},
    };
    for (const auto& [uri, origin] : cases) EXPECT_EQ(OriginOf(uri), origin) << U8(uri);
}

// A frame of another origin is named as inside the top page. Chinese text is chosen for "zh" and
// for tags starting "zh-" or "zh_", even with an encoding suffix. "zha" and the empty tag fall
// back to English.
TEST(PermissionRule, QuestionNamesTheSiteTheFrameAndTheKindInTheInterfaceLanguage) {
    EXPECT_EQ(QuestionText(Kind::Notifications, u"https://a.test", u"https://a.test", u"en-US"),
              u"https://a.test wants to show you notifications.");
    EXPECT_EQ(QuestionText(Kind::Camera, u"https://a.test", u"https://b.test", u"en-GB"),
              u"https://b.test (inside https://a.test) wants to use your camera.");
    EXPECT_EQ(QuestionText(Kind::Geolocation, u"https://a.test", u"https://a.test", u"zh-CN"),
              u"https://a.test 想要获取你的位置。");
    EXPECT_EQ(QuestionText(Kind::Microphone, u"https://a.test", u"https://b.test", u"zh_TW.UTF-8"),
              u"https://b.test（嵌在 https://a.test 中）想要使用你的麦克风。");
    EXPECT_EQ(Buttons(u"zh-CN").allow, u"允许");
    EXPECT_EQ(Buttons(u"zh").block, u"阻止");
    EXPECT_EQ(Buttons(u"en-US").allow, u"Allow");
    EXPECT_EQ(Buttons(u"zha").block, u"Block") << "another language that starts with zh";
    EXPECT_EQ(Buttons(u"").block, u"Block");
}

// Kept kinds are listed in the order given, each with its decision, then each always-open scheme.
// An empty list gets a sentence of its own. The menu label follows the same language rule, so the
// "C" locale reads English.
TEST(PermissionRule, ASitesDecisionsAsTheBarSaysThem) {
    const std::vector<std::pair<Kind, Decision>> kept = {{Kind::Notifications, Decision::Allow},
                                                         {Kind::Geolocation, Decision::Block}};
    EXPECT_EQ(SiteDecisionsText(u"https://a.test", kept, {}, u"en-US"),
              u"https://a.test: Notifications allowed; Location blocked.");
    EXPECT_EQ(SiteDecisionsText(u"https://a.test", kept, {}, u"zh-CN"), u"https://a.test：通知已允许；位置已阻止。");
    EXPECT_EQ(SiteDecisionsText(u"https://a.test", {}, {}, u"en"), u"https://a.test: no permission decisions are kept.");
    EXPECT_EQ(SiteDecisionsText(u"https://a.test", kept, {u"mailto", u"tel"}, u"en-US"),
              u"https://a.test: Notifications allowed; Location blocked; opens mailto: links without asking; "
              u"opens tel: links without asking.");
    EXPECT_EQ(SiteDecisionsText(u"https://a.test", {}, {u"mailto"}, u"zh-CN"),
              u"https://a.test：直接打开 mailto: 链接，不再询问。");
    EXPECT_EQ(SitePermissionsLabel(u"zh_CN.UTF-8"), u"网站权限…");
    EXPECT_EQ(SitePermissionsLabel(u"C"), u"Site permissions…");
}

// ---- The kept decisions ----

TEST(DecisionFile, WrittenWholeOwnerOnlyAndReadAtStart) {
    // Set succeeds although the profile folder does not exist beforehand. The store in this scope
    // is destroyed before the file is checked.
    TempFolder dir;
    const fs::path file = dir.path / "profile" / "site-decisions.txt";
    {
        DecisionStore store(file);
        EXPECT_EQ(store.Get(u"https://a.test", Kind::Camera), Decision::Ask);
        EXPECT_TRUE(store.Set(u"https://a.test", Kind::Camera, Decision::Allow));
        EXPECT_TRUE(store.Set(u"https://a.test", Kind::Notifications, Decision::Block));
        EXPECT_TRUE(store.Set(u"https://b.test:8443", Kind::Notifications, Decision::Allow));
        EXPECT_TRUE(store.SetAlwaysOpens(u"https://a.test", u"mailto"));
        EXPECT_TRUE(store.SetAlwaysOpens(u"https://b.test:8443", u"tel"));
    }
    // On POSIX, group and other bits must all be clear, so only the owner can touch the file. The
    // void cast keeps the variable used where that check is compiled out.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
#ifndef _WIN32  // Windows keeps no such bits: the profile folder's own access list does the work there.
    EXPECT_EQ(fs::status(file).permissions() & others, fs::perms::none);
#endif
    (void)others;
    // Each write goes to a ".new" file that is renamed over the old one, so none is left behind.
    EXPECT_FALSE(fs::exists(file.string() + ".new")) << "the temporary file is renamed into place";

    // A new store over the same file sees every decision. Origins match exactly, port included.
    DecisionStore again(file);
    EXPECT_EQ(again.Get(u"https://a.test", Kind::Camera), Decision::Allow);
    EXPECT_EQ(again.Get(u"https://a.test", Kind::Notifications), Decision::Block);
    EXPECT_EQ(again.Get(u"https://b.test:8443", Kind::Notifications), Decision::Allow);
    EXPECT_EQ(again.Get(u"https://b.test", Kind::Notifications), Decision::Ask) << "another port is another site";
    EXPECT_EQ(again.ForKind(Kind::Notifications).size(), 2u);
    EXPECT_TRUE(again.AlwaysOpens(u"https://a.test", u"mailto"));
    EXPECT_FALSE(again.AlwaysOpens(u"https://a.test", u"tel")) << "kept per site and scheme";
    EXPECT_EQ(again.OpenedSchemes(u"https://b.test:8443"), std::vector<String>{u"tel"});

    // Reset returns the two kind decisions it forgot for a.test. Its mailto opener is forgotten
    // too but not counted, and the change reaches the file, as the third store shows.
    const auto forgotten = again.Reset(u"https://a.test");
    EXPECT_EQ(forgotten.size(), 2u);
    DecisionStore third(file);
    EXPECT_TRUE(third.ForSite(u"https://a.test").empty());
    EXPECT_FALSE(third.AlwaysOpens(u"https://a.test", u"mailto")) << "reset forgets it with the rest";
    EXPECT_EQ(third.Get(u"https://b.test:8443", Kind::Notifications), Decision::Allow);
    EXPECT_TRUE(third.AlwaysOpens(u"https://b.test:8443", u"tel"));
}

// Serialize and Parse round-trip both kind entries and opener pairs. An opener is written as an
// "open-" plus scheme kind field with the value "allow".
TEST(DecisionFile, TheTextReadsBackAndDamageIsRefused) {
    const DecisionStore::Contents contents = {
        {
            {u"https://a.test", Kind::Geolocation, Decision::Allow},
            {u"https://xn--fiq228c.test", Kind::ClipboardRead, Decision::Block},
        },
        {{u"https://a.test", u"mailto"}, {u"https://b.test:8443", u"ms-teams"}},
    };
    const std::string text = DecisionStore::Serialize(contents);
    EXPECT_EQ(DecisionStore::Parse(text), contents);
    EXPECT_NE(text.find("https://a.test\topen-mailto\tallow\n"), std::string::npos) << text;

    const std::string header = "# selvara site decisions 1\n";
    // Any of these makes Parse refuse the whole file: an empty file or another header; a last line
    // cut short without its newline; a wrong field count; a value other than allow or block; a
    // site that is not an origin or not written as kept; a kind that is never kept, such as
    // pointer-lock, which the rule settles; the same site and kind twice; or binary bytes.
    const std::pair<const char*, std::string> damaged[] = {
        {"empty", ""},
        {"another header", "# something else\nhttps://a.test\tcamera\tallow\n"},
        {"cut short", header + "https://a.test\tcamera\tall"},
        {"one field", header + "https://a.test\n"},
        {"bad value", header + "https://a.test\tcamera\tmaybe\n"},
        {"not a site", header + "file:///x\tcamera\tallow\n"},
        {"site not as kept", header + "https://A.test\tcamera\tallow\n"},
        {"kind never kept", header + "https://a.test\tpointer-lock\tblock\n"},
        {"twice", header + "https://a.test\tcamera\tallow\nhttps://a.test\tcamera\tblock\n"},
        {"binary", std::string("\x7f" "ELF\0\0\x01", 7)},
    };
    for (const auto& [what, t] : damaged) EXPECT_EQ(DecisionStore::Parse(t), std::nullopt) << what;

    // An unknown kind name skips only its line, so a file written by a later version still loads;
    // here only the camera entry is kept.
    const auto later = DecisionStore::Parse(header + "https://a.test\tmidi\tallow\nhttps://a.test\tcamera\tallow\n");
    ASSERT_TRUE(later) << "a kind of a later version is passed over, not the file";
    EXPECT_EQ(later->entries.size(), 1u);
}

// "Always open" lines: a scheme never handed on, or written otherwise than
// kept, is passed over and never opens anything; the rest of the file stays.
TEST(DecisionFile, AlwaysOpenLinesKeepOnlySchemesThatMayBeHandedOn) {
    // Each case appends its line after one valid camera line. Parse must still succeed and keep
    // the camera entry, whatever becomes of the opener line.
    const std::string header = "# selvara site decisions 1\n";
    const std::string camera = "https://a.test\tcamera\tallow\n";
    struct Case {
        const char* line;
        std::vector<DecisionStore::Opener> kept;
    };
    // Kept are lowercase schemes that may be handed on, "+" included. Passed over are schemes
    // never handed on, a single letter, an empty scheme, uppercase, a space or colon, and a
    // "block" value. Unlike a duplicated kind line, a repeated opener line is merged into one.
    const Case cases[] = {
        {"https://a.test\topen-mailto\tallow\n", {{u"https://a.test", u"mailto"}}},
        {"https://a.test\topen-web+chat\tallow\n", {{u"https://a.test", u"web+chat"}}},
        {"https://a.test\topen-javascript\tallow\n", {}},
        {"https://a.test\topen-file\tallow\n", {}},
        {"https://a.test\topen-c\tallow\n", {}},
        {"https://a.test\topen-\tallow\n", {}},
        {"https://a.test\topen-MAILTO\tallow\n", {}},
        {"https://a.test\topen-mail to\tallow\n", {}},
        {"https://a.test\topen-mailto:x\tallow\n", {}},
        {"https://a.test\topen-mailto\tblock\n", {}},
        {"https://a.test\topen-mailto\tallow\nhttps://a.test\topen-mailto\tallow\n", {{u"https://a.test", u"mailto"}}},
    };
    for (const auto& c : cases) {
        const auto parsed = DecisionStore::Parse(header + camera + c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->openers, c.kept) << c.line;
        EXPECT_EQ(parsed->entries.size(), 1u) << c.line;
    }
    // An opener line is still a line of the file: a bad origin or a bad value damages the whole
    // file.
    EXPECT_EQ(DecisionStore::Parse(header + "file:///x\topen-mailto\tallow\n"), std::nullopt)
        << "not a site: the file is damaged, as for any other line";
    EXPECT_EQ(DecisionStore::Parse(header + "https://a.test\topen-mailto\tmaybe\n"), std::nullopt);

    // The store refuses to keep what the file would not take back.
    DecisionStore store;
    // SetAlwaysOpens refuses each pair the parser would pass over or refuse (a scheme never handed
    // on, uppercase, one letter, an empty origin, a non-lowercase origin, a file origin) and keeps
    // nothing for it.
    const std::pair<const char16_t*, const char16_t*> refused[] = {
        {u"https://a.test", u"javascript"}, {u"https://a.test", u"MAILTO"}, {u"https://a.test", u"x"},
        {u"", u"mailto"},                   {u"https://A.test", u"mailto"}, {u"file:///", u"mailto"},
    };
    for (const auto& [origin, scheme] : refused) {
        EXPECT_FALSE(store.SetAlwaysOpens(origin, scheme)) << U8(origin) << " " << U8(scheme);
        EXPECT_FALSE(store.AlwaysOpens(origin, scheme));
    }
}

// A file of the first version reads as before; a file with "always open"
// lines reads, line by line, the way the first version's reader does.
TEST(DecisionFile, OldAndNewFilesReadBothWays) {
    // A first-version file with only kind lines gives entries and no openers.
    const std::string oldFile = "# selvara site decisions 1\nhttps://a.test\tnotifications\tblock\n";
    const auto read = DecisionStore::Parse(oldFile);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->entries, (std::vector<DecisionStore::Entry>{{u"https://a.test", Kind::Notifications, Decision::Block}}));
    EXPECT_TRUE(read->openers.empty());

    // Serializes the old entries plus one tel opener. The loop then checks every line after the
    // header the way the first version's reader would.
    const std::string now = DecisionStore::Serialize({read->entries, {{u"https://a.test", u"tel"}}});
    // What the first reader needs of every line: three fields, a site, and
    // "allow" or "block"; a kind it does not know it passes over.
    size_t pos = now.find('\n') + 1, lines = 0;
    while (pos < now.size()) {
        const size_t end = now.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = now.substr(pos, end - pos);
        pos = end + 1;
        ++lines;
        // Exactly two tabs mean three fields: site, kind and value.
        ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
        const std::string value = line.substr(line.rfind('\t') + 1);
        EXPECT_TRUE(value == "allow" || value == "block") << line;
        // The kind is the field between the first and the last tab.
        const std::string kind = line.substr(line.find('\t') + 1, line.rfind('\t') - line.find('\t') - 1);
        // An opener's kind field must be no kind name the reader knows, so an older reader skips
        // it as an unknown kind rather than misreading it.
        if (kind.rfind("open-", 0) == 0) {
            EXPECT_EQ(KindFromName(kind), std::nullopt) << line;
        }
    }
    // One kind line and one opener line.
    EXPECT_EQ(lines, 2u);
}

// Garbage content, or a folder at the file's path, is reported once, on a single stderr line, and
// the store starts empty. A damaged file is replaced by the next Set. A folder cannot be renamed
// over, so that case stops after the report.
TEST(DecisionFile, ADamagedOrUnreadableFileIsIgnoredOnceAndReplacedAtTheNextDecision) {
    TempFolder dir;
    const fs::path file = dir.path / "site-decisions.txt";
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "not ours\n\x01\x02"},
        {"a folder in its place", ""},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(file);
        // The folder case ignores its empty content; the folder itself stands where the file
        // should be.
        if (std::string(what) == "a folder in its place") fs::create_directory(file);
        else std::ofstream(file, std::ios::binary) << content;
        ::testing::internal::CaptureStderr();
        DecisionStore store(file);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("site decisions"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(store.Get(u"https://a.test", Kind::Camera), Decision::Ask);
        if (fs::is_directory(file)) continue;  // cannot be replaced by a rename; said, and kept for this run
        EXPECT_TRUE(store.Set(u"https://a.test", Kind::Camera, Decision::Block));
        EXPECT_EQ(DecisionStore(file).Get(u"https://a.test", Kind::Camera), Decision::Block);
    }
}

// Set returns false and reports "cannot be written". The decision still holds in memory for this
// run, and the file standing in the folder's place is left unchanged.
TEST(DecisionFile, AFolderThatCannotBeWrittenKeepsTheDecisionForThisRun) {
    TempFolder dir;
    // A file where the profile folder should be: no one, root included, writes under it.
    std::ofstream(dir.path / "profile") << "a file";
    DecisionStore store(dir.path / "profile" / "site-decisions.txt");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store.Set(u"https://a.test", Kind::Geolocation, Decision::Allow));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be written"), std::string::npos);
    EXPECT_EQ(store.Get(u"https://a.test", Kind::Geolocation), Decision::Allow);
    EXPECT_EQ(ReadFile(dir.path / "profile"), "a file");
}

// ---- The waiting questions ----

TEST(Questions, OneAtATimeTheSameOneAskedOnceAndAllAnsweredWhenThePageGoes) {
    // Add returns true only when the queue was empty, so the question is shown at once. A question
    // whose key is already waiting joins it and hears the same answer, so Size counts distinct
    // keys. Clear answers whatever is left with NotNow, in order.
    QuestionQueue q;
    std::vector<std::string> heard;
    auto question = [&](const char* key) {
        Question q;
        // Key and text both take the name, so questions with equal names share a key.
        q.key = q.text = vcl::FromUtf8(key);
        // key is captured by value; it points at a string literal, which outlives the queue.
        q.answered = [&heard, key](Answer a) {
            heard.push_back(std::string(key) + (a == Answer::Allow   ? " allow"
                                                : a == Answer::Block ? " block"
                                                                     : " notnow"));
        };
        return q;
    };
    EXPECT_TRUE(q.Add(question("camera")));
    EXPECT_FALSE(q.Add(question("location")));
    EXPECT_FALSE(q.Add(question("camera"))) << "the same request joins the one waiting";
    EXPECT_EQ(q.Size(), 2u);
    EXPECT_EQ(q.Front()->key, u"camera");
    q.Answer(Answer::Allow);
    EXPECT_EQ(heard, (std::vector<std::string>{"camera allow", "camera allow"}));
    EXPECT_EQ(q.Front()->key, u"location");
    EXPECT_FALSE(q.Add(question("clipboard")));
    q.Clear();
    EXPECT_EQ(q.Front(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"camera allow", "camera allow", "location notnow",
                                               "clipboard notnow"}));
}

// A question whose last field, the always text, is empty hears AllowAlways as Allow. Only a
// question that offers "always" hears AllowAlways itself.
TEST(Questions, AlwaysIsGivenOnlyToAQuestionThatOffersIt) {
    QuestionQueue q;
    std::vector<Answer> heard;
    Question plain{u"camera", u"camera", u"Allow", u"Block", false, [&](Answer a) { heard.push_back(a); }, u"Close", {}};
    Question offers = plain;
    offers.key = u"mailto";
    offers.always = u"Always allow this site to open these links";
    q.Add(plain);
    q.Add(offers);
    q.Answer(Answer::AllowAlways);
    q.Answer(Answer::AllowAlways);
    EXPECT_EQ(heard, (std::vector<Answer>{Answer::Allow, Answer::AllowAlways}));
}

TEST(Questions, AnAnswerThatAsksAgainFindsTheQueueMovedOn) {
    QuestionQueue q;
    int asked = 0;
    // Add returns true here because the answered question has already left the queue, so "b" is
    // shown at once.
    q.Add({u"a", u"a", u"Allow", u"Block", false, [&](Answer) { asked += q.Add({u"b", u"b", {}, {}, false, {}, {}, {}}); },
           {}, {}});
    q.Answer(Answer::Block);
    EXPECT_EQ(asked, 1) << "the next question is shown at once";
    ASSERT_NE(q.Front(), nullptr);
    EXPECT_EQ(q.Front()->key, u"b");
}

// ---- The browser control asking through the bar ----

class ControlAsks : public ::testing::Test {
protected:
    // This setup is the same as ProgramRequests but with no fixed clock; the page is at the portal
    // mail address.
    ControlAsks() {
        h.localAppData = vcl::FromUtf8(dir.path.string());
        form = &h.CreateForm();
        view = &h.engine->Ready();
        view->RaiseSource(u"https://portal.test/mail", true);
    }
    // page names the top page when the request comes from a frame; empty means the request is the
    // page's own.
    std::shared_ptr<FakePermissionRequest> Request(const char16_t* origin, Kind kind, const char16_t* page = u"") {
        auto r = std::make_shared<FakePermissionRequest>(origin, kind, page);
        view->events->PermissionRequested(r);
        return r;
    }
    // This dereferences lastBar, so use it only after a bar exists.
    FakePromptBar& Bar() { return *h.fake->lastBar; }
    // The profile folder, as the layout names it and the fake platform expands it.
    fs::path File() const { return fs::path(dir.path.string() + "\\bds.exe.WebView2") / "site-decisions.txt"; }

    TempFolder dir;
    Harness h;
    TForm1* form = nullptr;
    FakeView* view = nullptr;
};

// The first question shows the bar, leaves the request unanswered, and moves no focus. Block, the
// refuse button, stays the default.
TEST_F(ControlAsks, TheBarAsksAboveThePageAndTheAnswerIsKeptAndGiven) {
    const auto r = Request(u"https://portal.test", Kind::Notifications);
    ASSERT_NE(h.fake->lastBar, nullptr);
    EXPECT_TRUE(Bar().shown);
    EXPECT_EQ(Bar().content.text, u"https://portal.test wants to show you notifications.");
    EXPECT_EQ(Bar().content.accept, u"Allow");
    EXPECT_EQ(Bar().content.refuse, u"Block");
    EXPECT_EQ(Bar().content.dismiss, u"Close");
    EXPECT_FALSE(Bar().content.acceptIsDefault) << "Block is the default";
    EXPECT_TRUE(r->answers.empty()) << "the page waits for the person";
    EXPECT_EQ(h.fake->focus.widget, nullptr) << "the bar takes the focus from no one";

    // The bar takes the control's top, the page the rest.
    auto* browser = form->EdgeBrowser1;
    // While the bar is shown it takes the top 40 pixels of the control, and the native page host
    // shrinks by the same. A resize keeps that split, and answering gives the host the control's
    // full bounds back.
    const auto host = Native(*browser).bounds;
    EXPECT_EQ(Bar().widget.bounds, (std::array<int, 4>{browser->Left(), browser->Top(), browser->Width(), 40}));
    EXPECT_EQ(host, (std::array<int, 4>{browser->Left(), browser->Top() + 40, browser->Width(), browser->Height() - 40}));
    browser->SetBounds(browser->Left(), browser->Top(), browser->Width() + 100, browser->Height() + 50);
    EXPECT_EQ(Bar().widget.bounds[2], browser->Width());
    EXPECT_EQ(Native(*browser).bounds[3], browser->Height() - 40);

    // Accepting answers the page, hides the bar, logs the decision to the engine and writes it to
    // the profile file, where a fresh store reads it back.
    Bar().events.Accepted();
    EXPECT_EQ(r->answers, std::vector<Answer>{Answer::Allow});
    EXPECT_FALSE(Bar().shown);
    EXPECT_EQ(Native(*browser).bounds,
              (std::array<int, 4>{browser->Left(), browser->Top(), browser->Width(), browser->Height()}));
    EXPECT_NE(std::find(h.engine->log.begin(), h.engine->log.end(), "Decision https://portal.test notifications allow"),
              h.engine->log.end());
    EXPECT_EQ(DecisionStore(File()).Get(u"https://portal.test", Kind::Notifications), Decision::Allow);

    // Kept: the next request is answered without asking, and the page is told so.
    const int asked = Bar().asked;
    const auto again = Request(u"https://portal.test", Kind::Notifications);
    EXPECT_EQ(again->answers, std::vector<Answer>{Answer::Allow});
    EXPECT_EQ(Bar().asked, asked);
    // PermissionState answers the page's query from kept decisions, so another origin still reads
    // Prompt. KeptDecisions lists each origin holding a decision for the kind.
    EXPECT_EQ(view->events->PermissionState(u"https://portal.test", Kind::Notifications), State::Granted);
    EXPECT_EQ(view->events->PermissionState(u"https://other.test", Kind::Notifications), State::Prompt);
    const auto kept = view->events->KeptDecisions(Kind::Notifications);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, u"https://portal.test");
}

struct AnswerCase {
    const char* name;
    void (*press)(vcl::native::PromptEvents&);
    Answer given;
    Decision kept;
};

// Each way of answering runs on a fresh form and profile.
class ControlAnswers : public ControlAsks, public ::testing::WithParamInterface<AnswerCase> {};

// A camera-and-microphone request is kept as the same decision for each device separately. A
// dismissal keeps nothing, so only then does the second request show the bar again.
TEST_P(ControlAnswers, EachWayOfAnsweringIsGivenAndKeptOrNot) {
    const AnswerCase& c = GetParam();
    const auto r = Request(u"https://portal.test", Kind::CameraAndMicrophone);
    c.press(Bar().events);
    EXPECT_EQ(r->answers, std::vector<Answer>{c.given});
    EXPECT_EQ(form->EdgeBrowser1->Decisions().Get(u"https://portal.test", Kind::Camera), c.kept);
    EXPECT_EQ(form->EdgeBrowser1->Decisions().Get(u"https://portal.test", Kind::Microphone), c.kept);
    const auto next = Request(u"https://portal.test", Kind::CameraAndMicrophone);
    EXPECT_EQ(Bar().shown, c.kept == Decision::Ask) << "not now asks again next time";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlAnswers,
    ::testing::Values(AnswerCase{"Allow", [](vcl::native::PromptEvents& e) { e.Accepted(); }, Answer::Allow,
                                 Decision::Allow},
                      AnswerCase{"Block", [](vcl::native::PromptEvents& e) { e.Refused(); }, Answer::Block,
                                 Decision::Block},
                      AnswerCase{"EscOrClose", [](vcl::native::PromptEvents& e) { e.Dismissed(); }, Answer::NotNow,
                                 Decision::Ask}),
    [](const auto& info) { return std::string(info.param.name); });

// A second request of the same origin and kind joins the waiting question and gets its answer. A
// frame's request waits behind them and is shown next, and its origin is kept apart from the
// page's.
TEST_F(ControlAsks, OneQuestionAtATimeAndTheSameRequestAskedOnce) {
    const auto first = Request(u"https://portal.test", Kind::Geolocation);
    const auto twice = Request(u"https://portal.test", Kind::Geolocation);
    const auto frame = Request(u"https://maps.test", Kind::Geolocation, u"https://portal.test");
    EXPECT_EQ(Bar().asked, 1);
    Bar().events.Refused();
    EXPECT_EQ(first->answers, std::vector<Answer>{Answer::Block});
    EXPECT_EQ(twice->answers, std::vector<Answer>{Answer::Block});
    EXPECT_TRUE(frame->answers.empty());
    EXPECT_EQ(Bar().asked, 2);
    EXPECT_EQ(Bar().content.text, u"https://maps.test (inside https://portal.test) wants to know your location.");
    Bar().events.Accepted();
    EXPECT_EQ(frame->answers, std::vector<Answer>{Answer::Allow});
    EXPECT_EQ(form->EdgeBrowser1->Decisions().Get(u"https://maps.test", Kind::Geolocation), Decision::Allow);
    EXPECT_EQ(form->EdgeBrowser1->Decisions().Get(u"https://portal.test", Kind::Geolocation), Decision::Block);
}

struct GoneCase {
    const char* name;
    void (*leave)(ControlAsks&, FakeView&);
};

class PageGoes : public ControlAsks, public ::testing::WithParamInterface<GoneCase> {};

// A new document, a render process exit or an engine exit each answer every waiting request
// NotNow, take the bar down, and keep no decision.
TEST_P(PageGoes, WaitingRequestsAreDeniedAndTheBarGoes) {
    const auto a = Request(u"https://portal.test", Kind::Camera);
    const auto b = Request(u"https://portal.test", Kind::ClipboardRead);
    GetParam().leave(*this, *view);
    EXPECT_EQ(a->answers, std::vector<Answer>{Answer::NotNow});
    EXPECT_EQ(b->answers, std::vector<Answer>{Answer::NotNow});
    EXPECT_FALSE(Bar().shown);
    EXPECT_TRUE(form->EdgeBrowser1->Decisions().ForSite(u"https://portal.test").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageGoes,
    ::testing::Values(GoneCase{"MainFrameNavigation",
                               [](ControlAsks&, FakeView& v) { v.RaiseSource(u"https://portal.test/next", true); }},
                      GoneCase{"PageProcessEnded",
                               [](ControlAsks&, FakeView& v) {
                                   v.events->ProcessFailed(vcl::engine::ProcessFailedKind::RenderProcessExited);
                               }},
                      GoneCase{"EngineEnded",
                               [](ControlAsks&, FakeView& v) {
                                   v.events->ProcessFailed(vcl::engine::ProcessFailedKind::BrowserProcessExited);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// Ask queues this question ahead of the camera request. Its callback throws; the message goes to a
// dialog box, and the bar goes on to the next question.
TEST_F(ControlAsks, AnAnswerThatFailsIsReportedAndTheBarMovesOn) {
    vcl::permissions::Question q;
    q.key = q.text = u"failing";
    q.answered = [](Answer) { throw std::runtime_error("the answer could not be given"); };
    form->EdgeBrowser1->Ask(std::move(q));
    const auto next = Request(u"https://portal.test", Kind::Camera);
    ASSERT_EQ(Bar().content.text, u"failing");
    Bar().events.Accepted();
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].text, u"the answer could not be given");
    EXPECT_TRUE(Bar().shown);
    EXPECT_EQ(Bar().content.text, u"https://portal.test wants to use your camera.");
}

TEST_F(ControlAsks, AChangeWithinTheDocumentKeepsTheQuestion) {
    const auto a = Request(u"https://portal.test", Kind::Camera);
    // false marks a change within the same document, so the waiting question and its bar stay.
    view->RaiseSource(u"https://portal.test/mail#inbox", false);
    EXPECT_TRUE(a->answers.empty());
    EXPECT_TRUE(Bar().shown);
}

// Resetting the application tears down the form, and the waiting microphone request is answered
// NotNow.
TEST(ControlCloses, TheWindowClosingDeniesWhatWaits) {
    TempFolder dir;
    Harness h;
    h.localAppData = vcl::FromUtf8(dir.path.string());
    TForm1& form = h.CreateForm();
    FakeView& view = h.engine->Ready();
    auto r = std::make_shared<FakePermissionRequest>(u"https://portal.test", Kind::Microphone);
    view.events->PermissionRequested(r);
    ASSERT_TRUE(r->answers.empty());
    h.app.reset();
    (void)form;
    EXPECT_EQ(r->answers, std::vector<Answer>{Answer::NotNow});
}

// ProtectedMedia, PointerLock and DeviceList are settled by the rule (DeviceList is denied while
// neither device is allowed), and an empty origin has no site. Each is answered at once, and no
// bar is ever made.
TEST_F(ControlAsks, SettledKindsAndPagesWithoutASiteAreNeverAsked) {
    const std::tuple<const char16_t*, Kind, Answer> cases[] = {
        {u"https://portal.test", Kind::ProtectedMedia, Answer::NotNow},
        {u"https://portal.test", Kind::PointerLock, Answer::Allow},
        {u"https://portal.test", Kind::DeviceList, Answer::NotNow},
        {u"", Kind::Geolocation, Answer::NotNow},
    };
    for (const auto& [origin, kind, answer] : cases) {
        const auto r = Request(origin, kind);
        EXPECT_EQ(r->answers, std::vector<Answer>{answer}) << KindName(kind);
    }
    EXPECT_EQ(h.fake->lastBar, nullptr) << "no bar was needed";
}

// The question text and buttons follow the language set on the fake platform before the request.
TEST_F(ControlAsks, InAChineseSessionTheButtonsAreChinese) {
    h.fake->language = u"zh-CN";
    Request(u"https://portal.test", Kind::ClipboardRead);
    EXPECT_EQ(Bar().content.accept, u"允许");
    EXPECT_EQ(Bar().content.refuse, u"阻止");
    EXPECT_EQ(Bar().content.dismiss, u"关闭");
    EXPECT_EQ(Bar().content.text, u"https://portal.test 想要读取你复制的内容。");
}

// With a question shown, moving focus backwards out of the page reaches the bar. F6 then goes bar,
// address field, bar. Dismissing the bar gives the page focus back once, programmatically, as
// recorded in focusMoves after clearing it.
TEST_F(ControlAsks, F6OrShiftTabFromThePageReachesTheBarAndAnAnswerGivesTheFocusBack) {
    const vcl::TShortCut f6{vcl::vk::F6, false, false, false};
    Request(u"https://portal.test", Kind::Geolocation);
    EXPECT_TRUE(view->events->MoveFocusRequested(vcl::TFocusReason::Previous));
    EXPECT_TRUE(Bar().HasFocus());
    form->edtURL->SetFocus();
    EXPECT_TRUE(h.Window().events.ShortCut(f6));
    EXPECT_TRUE(Bar().HasFocus()) << "F6 goes to the bar first";
    EXPECT_TRUE(h.Window().events.ShortCut(f6));
    EXPECT_TRUE(Native(*form->edtURL).HasFocus()) << "then, as before, to the address field";
    EXPECT_TRUE(h.Window().events.ShortCut(f6));
    ASSERT_TRUE(Bar().HasFocus());
    view->focusMoves.clear();
    Bar().events.Dismissed();
    EXPECT_EQ(view->focusMoves, std::vector<vcl::TFocusReason>{vcl::TFocusReason::Programmatic});
}

// SiteDecisions lists the current page's kept decisions. Reset forgets only those, logging each
// portal.test kind back to ask, while other.test's block stays and the page is asked again.
TEST_F(ControlAsks, TheSitesDecisionsCanBeSeenAndForgotten) {
    Request(u"https://portal.test", Kind::Geolocation);
    Bar().events.Accepted();
    Request(u"https://portal.test", Kind::ClipboardRead);
    Bar().events.Refused();
    Request(u"https://other.test", Kind::ClipboardRead);
    Bar().events.Refused();
    auto* browser = form->EdgeBrowser1;
    EXPECT_EQ(browser->SiteDecisions().size(), 2u);
    h.engine->log.clear();
    browser->ResetSiteDecisions();
    EXPECT_TRUE(browser->SiteDecisions().empty());
    EXPECT_EQ(h.engine->log, (std::vector<std::string>{"Decision https://portal.test geolocation ask",
                                                       "Decision https://portal.test clipboard-read ask"}));
    EXPECT_EQ(browser->Decisions().Get(u"https://other.test", Kind::ClipboardRead), Decision::Block);
    const auto r = Request(u"https://portal.test", Kind::Geolocation);
    EXPECT_TRUE(Bar().shown) << "asked again after the reset";
}

// The context menu's site-permissions item shows the page's kept decisions in a bar that takes the
// focus. Refusing (Keep) or closing leaves them, and accepting (Reset all) forgets them.
TEST_F(ControlAsks, TheContextMenusItemShowsTheSitesDecisionsAndResetsThemOnRequest) {
    Request(u"https://portal.test", Kind::Notifications);
    Bar().events.Refused();
    const std::pair<void (*)(vcl::native::PromptEvents&), Decision> cases[] = {
        {[](vcl::native::PromptEvents& e) { e.Refused(); }, Decision::Block},    // Keep
        {[](vcl::native::PromptEvents& e) { e.Dismissed(); }, Decision::Block},  // closed
        {[](vcl::native::PromptEvents& e) { e.Accepted(); }, Decision::Ask},     // Reset all
    };
    for (const auto& [press, after] : cases) {
        view->events->SitePermissionsRequested();
        ASSERT_TRUE(Bar().shown);
        EXPECT_EQ(Bar().content.text, u"https://portal.test: Notifications blocked.");
        EXPECT_EQ(Bar().content.accept, u"Reset all");
        EXPECT_TRUE(Bar().HasFocus()) << "asked for by the person, it takes the focus";
        press(Bar().events);
        EXPECT_FALSE(Bar().shown);
        EXPECT_EQ(form->EdgeBrowser1->Decisions().Get(u"https://portal.test", Kind::Notifications), after);
    }
}

}  // namespace
}  // namespace selvara::test
