// Addresses handed to other programs of the desktop: the pure rule, and the
// browser control asking in the bar and handing on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Fakes.h"
#include "OtherPrograms.h"
#include "TempFolder.h"

namespace selvara::test {
namespace {

using vcl::String;
namespace programs = vcl::programs;
using programs::Launch;

// Each row pairs an address with the scheme SchemeOf should read and whether MayHandOn lets that
// scheme go to another program. Schemes are read lowercased, so "MailTo" gives "mailto". The
// scheme is empty when the text before the colon starts with a digit, holds a space or is empty. A
// one-letter scheme, such as a drive letter, is read but never handed on.
TEST(ProgramRule, SchemesAreReadAsWrittenAndOnlySomeAreHandedOn) {
    struct Case {
        const char16_t* uri;
        const char16_t* scheme;
        bool handedOn;
    } cases[] = {
        {u"mailto:someone@example.com", u"mailto", true},
        {u"MailTo:someone@example.com", u"mailto", true},
        {u"tel:+8610", u"tel", true},
        {u"im+chat.v2:room", u"im+chat.v2", true},
        {u"javascript:alert(1)", u"javascript", false},
        {u"JavaScript:alert(1)", u"javascript", false},
        {u"data:text/html,x", u"data", false},
        {u"blob:https://a.test/1", u"blob", false},
        {u"file:///etc/passwd", u"file", false},
        {u"about:blank", u"about", false},
        {u"view-source:https://a.test", u"view-source", false},
        {u"vbscript:x", u"vbscript", false},
        {u"shell:startup", u"shell", false},
        {u"ms-help:x", u"ms-help", false},
        {u"http://a.test", u"http", false},
        {u"c:\\Windows\\x.exe", u"c", false},  // one letter: a drive
        {u"1tel:x", u"", false},
        {u"ma il:x", u"", false},
        {u"noscheme", u"", false},
        {u":empty", u"", false},
    };
    for (const Case& c : cases) {
        // MayHandOn is given SchemeOf's result rather than the row's scheme, so a wrong read fails
        // both expectations; streaming U8(c.uri) names the failing row.
        EXPECT_EQ(programs::SchemeOf(c.uri), c.scheme) << U8(c.uri);
        EXPECT_EQ(programs::MayHandOn(programs::SchemeOf(c.uri)), c.handedOn) << U8(c.uri);
    }
}

// SiteOf is expected to drop user, port, path, query, fragment and a trailing dot, lowercase the
// host, and keep the scheme plus the registered name. So "a.b.Selvara.COM:8443" becomes the
// two-label name, while under a two-label suffix such as "com.cn" or "co.uk" three labels are
// kept. IP literals, bracketed IPv6 included, stay whole. Addresses without a host give an empty
// site.
TEST(ProgramRule, TheSiteIsTheSchemeAndTheRegisteredName) {
    struct Case {
        const char16_t* address;
        const char16_t* site;
    } cases[] = {
        {u"https://www.selvara.com/zidian/", u"https://selvara.com"},
        {u"https://a.b.Selvara.COM:8443/x?y#z", u"https://selvara.com"},
        {u"https://user@mail.example.com.", u"https://example.com"},
        {u"https://shop.example.com.cn/", u"https://example.com.cn"},
        {u"https://news.example.co.uk", u"https://example.co.uk"},
        {u"http://portal.test", u"http://portal.test"},
        {u"https://10.0.0.1:8080/", u"https://10.0.0.1"},
        {u"https://[::1]:443/", u"https://[::1]"},
        {u"mailto:a@b.com", u""},
        {u"about:blank", u""},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(programs::SiteOf(c.address), c.site) << U8(c.address);
}

// Read from the table: no click, or a click already used, refuses. A frame of another registered
// site, or the opaque "null" origin, refuses. A scheme never handed on refuses even when the site
// is allowed. An allowed same-site click opens, and any other same-site click asks. An empty
// origin, the program's own navigation, asks like a same-site click.
TEST(ProgramRule, OnlyAClickOnThePagesOwnSiteAsksOrOpens) {
    const String page = u"https://www.selvara.com/mail";
    struct Case {
        const char* name;
        const char16_t* uri;
        const char16_t* origin;
        bool user, clickUsed, allowed;
        Launch launch;
    } cases[] = {
        {"click on the page", u"mailto:a@b.com", u"https://www.selvara.com", true, false, false, Launch::Ask},
        {"click in a frame of the same site", u"mailto:a@b.com", u"https://mail.selvara.com", true, false, false,
         Launch::Ask},
        {"the program's own navigation", u"mailto:a@b.com", u"", true, false, false, Launch::Ask},
        {"always allowed", u"tel:1", u"https://www.selvara.com", true, false, true, Launch::Open},
        {"script alone", u"mailto:a@b.com", u"https://www.selvara.com", false, false, false, Launch::Refuse},
        {"script alone, allowed", u"mailto:a@b.com", u"https://www.selvara.com", false, false, true, Launch::Refuse},
        {"second of one click", u"mailto:a@b.com", u"https://www.selvara.com", true, true, true, Launch::Refuse},
        {"frame of another site", u"mailto:a@b.com", u"https://ads.example.com", true, false, true, Launch::Refuse},
        {"opaque origin", u"mailto:a@b.com", u"null", true, false, false, Launch::Refuse},
        {"never handed on", u"javascript:x", u"https://www.selvara.com", true, false, true, Launch::Refuse},
        {"local file", u"file:///x", u"https://www.selvara.com", true, false, true, Launch::Refuse},
    };
    for (const Case& c : cases) {
        programs::LaunchRequest r;
        r.uri = c.uri;
        r.initiatingOrigin = c.origin;
        r.pageAddress = page;
        r.userInitiated = c.user;
        r.clickUsed = c.clickUsed;
        r.siteAllowed = c.allowed;
        EXPECT_EQ(programs::Decide(r), c.launch) << c.name;
    }
}

// Each test gets a fresh temporary profile folder, a form, and a ready view already at the mail
// page. The harness clock starts at a fixed steady_clock point, so NextClick and later runs can
// only move it forward from there.
class ProgramRequests : public ::testing::Test {
protected:
    ProgramRequests() {
        h.localAppData = vcl::FromUtf8(dir.path.string());
        h.now = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
        form = &h.CreateForm();
        view = &h.engine->Ready();
        // The second argument marks a new document; false would be a change within the same
        // document, which AChangeWithinTheDocumentKeepsTheQuestion relies on.
        view->RaiseSource(u"https://www.selvara.com/mail", true);
    }
    // A link to another program, as the engine reports it.
    bool Link(const char16_t* uri, bool click = true, const char16_t* origin = u"https://www.selvara.com") {
        // Link returns the request's cancel flag. Every test expects it true, whether the bar then
        // asks, opens or refuses: the engine never handles these links on its own.
        FakeExternalRequest r(uri, origin, click);
        EXPECT_TRUE(vcl::Succeeded(view->events->LaunchingExternalUriScheme(r)));
        return r.cancel;
    }
    // Per these tests, two seconds are enough for the next request to count as a new click rather
    // than as the same one (see OneClickOffersOneHandOver).
    void NextClick() { *h.now += std::chrono::seconds(2); }
    // lastBar is the most recently made bar and may be null before any bar appears, which Shown
    // checks first.
    FakePromptBar* Bar() { return h.fake->lastBar; }
    bool Shown() { return Bar() && Bar()->shown; }

    // The profile's decisions file, as the layout names the folder and the fake platform expands it.
    std::string DecisionsFile() const {
        // The folder under localAppData is joined with a backslash that the fake platform expands.
        // A missing file reads as an empty string, so find then gives npos.
        std::ifstream in(dir.path.string() + "\\bds.exe.WebView2/site-decisions.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempFolder dir;
    Harness h;
    TForm1* form = nullptr;
    FakeView* view = nullptr;
};

// Cancel, not Open, is the default button. The bar text names the registered site from SiteOf and
// the program that would open the link. Nothing is handed on, and the page does not move, until
// Accepted.
TEST_F(ProgramRequests, AClickAsksInTheBarAndOpenHandsTheAddressOn) {
    EXPECT_TRUE(Link(u"mailto:editor@selvara.com")) << "the engine opens and asks nothing itself";
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Bar()->content.text, u"https://selvara.com wants to open this mailto: link with \u201cMail\u201d.");
    EXPECT_EQ(Bar()->content.accept, u"Open");
    EXPECT_EQ(Bar()->content.refuse, u"Cancel");
    EXPECT_FALSE(Bar()->content.acceptIsDefault);
    EXPECT_TRUE(h.fake->opened.empty());
    EXPECT_EQ(view->navigations.size(), 1u) << "the page stays";

    Bar()->events.Accepted();
    EXPECT_EQ(h.fake->opened, std::vector<String>{u"mailto:editor@selvara.com"});
    EXPECT_FALSE(Shown());
}

// Refused, Dismissed, and a new document while the bar waits each end the question without opening
// anything. NextClick between tries keeps each link a new click; otherwise the later ones would
// count as the same click.
TEST_F(ProgramRequests, CancelEscAndThePageGoingAwayOpenNothing) {
    Link(u"tel:+861012345");
    Bar()->events.Refused();
    NextClick();
    Link(u"tel:+861012345");
    Bar()->events.Dismissed();
    NextClick();
    Link(u"tel:+861012345");
    ASSERT_TRUE(Shown());
    // Raising a new document takes the waiting bar down with its question.
    view->RaiseSource(u"https://www.selvara.com/other", true);
    EXPECT_FALSE(Shown()) << "the question goes with its page";
    EXPECT_TRUE(h.fake->opened.empty());
}

// The four refusals are: no click, a frame of another site, and two schemes never handed on. Each
// still cancels the engine's handling, and none shows a bar.
TEST_F(ProgramRequests, ScriptAloneAnotherSiteAndRefusedSchemesShowNothing) {
    EXPECT_TRUE(Link(u"mailto:a@b.com", false));
    EXPECT_TRUE(Link(u"mailto:a@b.com", true, u"https://ads.example.com"));
    EXPECT_TRUE(Link(u"vbscript:msgbox", true));
    EXPECT_TRUE(Link(u"ms-help:x", true));
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(h.fake->opened.empty());
}

// After a hand-over, a second request within the same click is refused without a bar. After
// NextClick a new click asks again. Answering that bar opens c@, the address it asked about, and
// not d@, which came during the same click while the bar was shown.
TEST_F(ProgramRequests, OneClickOffersOneHandOver) {
    Link(u"mailto:a@b.com");
    Bar()->events.Accepted();
    Link(u"mailto:b@b.com");  // the same click, a moment later
    EXPECT_FALSE(Shown());
    NextClick();
    Link(u"mailto:c@b.com");
    EXPECT_TRUE(Shown()) << "a later click asks again";
    Link(u"mailto:d@b.com");
    Bar()->events.Accepted();
    EXPECT_EQ(h.fake->opened, (std::vector<String>{u"mailto:a@b.com", u"mailto:c@b.com"}));
}

// Each answer is tried on a fresh click. A second fresh click on another mailto address then shows
// whether the answer was kept. Only AcceptedAlways skips the bar and opens at once, and only it
// leaves an "open-mailto allow" line in the decisions file.
TEST_F(ProgramRequests, TheBarOffersAlwaysAndOnlyOpenWithItTickedIsKept) {
    Link(u"mailto:a@b.com");
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Bar()->content.always, u"Always allow this site to open these links");
    EXPECT_EQ(Bar()->content.dismiss, u"Close");
    EXPECT_FALSE(Bar()->content.acceptIsDefault) << "Cancel stays the default";

    // How the bar is answered → whether the next click on the same link asks again.
    struct Case {
        const char* name;
        void (*answer)(vcl::native::PromptEvents&);
        bool opened, kept;
    };
    const Case cases[] = {
        {"Open", [](vcl::native::PromptEvents& e) { e.Accepted(); }, true, false},
        {"Cancel", [](vcl::native::PromptEvents& e) { e.Refused(); }, false, false},
        {"Esc or the close button", [](vcl::native::PromptEvents& e) { e.Dismissed(); }, false, false},
        {"Open, always", [](vcl::native::PromptEvents& e) { e.AcceptedAlways(); }, true, true},
    };
    size_t opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextClick();
        // The first case reuses the bar raised above the loop. Every later case starts with no bar
        // shown and raises one.
        if (!Shown()) Link(u"mailto:a@b.com");
        ASSERT_TRUE(Shown());
        c.answer(Bar()->events);
        // Adding the bool counts 0 or 1, so opened tracks the hand-overs expected so far.
        opened += c.opened;
        EXPECT_EQ(h.fake->opened.size(), opened);
        NextClick();
        Link(u"mailto:b@b.com");
        EXPECT_EQ(Shown(), !c.kept);
        // When kept, b@ opened without asking. Otherwise its bar is dismissed so the next case
        // starts with none shown.
        if (c.kept) EXPECT_EQ(h.fake->opened.back(), u"mailto:b@b.com");
        else Bar()->events.Dismissed();
    }
    // The kept line uses the page's full origin, www included, not the registered site the bar
    // shows.
    EXPECT_NE(DecisionsFile().find("https://www.selvara.com\topen-mailto\tallow\n"), std::string::npos)
        << DecisionsFile();

    // A kept "always" holds for one scheme only, so tel still asks. Without a click, even the kept
    // mailto scheme is refused.
    NextClick();
    Link(u"tel:1");
    EXPECT_TRUE(Shown()) << "another scheme is asked about";
    Bar()->events.Dismissed();
    NextClick();
    EXPECT_TRUE(Link(u"mailto:c@b.com", false));
    EXPECT_NE(h.fake->opened.back(), u"mailto:c@b.com") << "still never without a click";
}

// A second Harness sharing the profile folder stands for the next run. It reads the kept decision
// at start and opens for the same origin without a bar. The bare registered-site origin is still
// asked about, because keeping is per origin. ShowSiteDecisions lists the kept scheme, and
// accepting there resets it: the line leaves the file and the next click asks again.
TEST_F(ProgramRequests, AlwaysOpenIsReadAtStartShownWithTheSitesDecisionsAndReset) {
    Link(u"mailto:a@b.com");
    Bar()->events.AcceptedAlways();

    // The next run, with the same profile.
    Harness again;
    again.localAppData = h.localAppData;
    // The second run's clock starts five seconds past the first's and moves five more before each
    // later click, more than the two seconds NextClick uses.
    again.now = *h.now + std::chrono::seconds(5);
    TForm1& second = again.CreateForm();
    FakeView& page = again.engine->Ready();
    page.RaiseSource(u"https://www.selvara.com/mail", true);
    FakeExternalRequest link(u"mailto:x@b.com", u"https://www.selvara.com", true);
    page.events->LaunchingExternalUriScheme(link);
    EXPECT_EQ(again.fake->opened, std::vector<String>{u"mailto:x@b.com"});
    // No bar at all, or a bar that is not shown, both count as nothing asked.
    EXPECT_TRUE(again.fake->lastBar == nullptr || !again.fake->lastBar->shown);

    page.RaiseSource(u"https://selvara.com/", true);
    *again.now += std::chrono::seconds(5);
    FakeExternalRequest other(u"mailto:y@b.com", u"https://selvara.com", true);
    page.events->LaunchingExternalUriScheme(other);
    ASSERT_TRUE(again.fake->lastBar && again.fake->lastBar->shown) << "kept for the page's own origin only";
    again.fake->lastBar->events.Dismissed();

    page.RaiseSource(u"https://www.selvara.com/mail", true);
    second.EdgeBrowser1->ShowSiteDecisions();
    ASSERT_TRUE(again.fake->lastBar->shown);
    EXPECT_EQ(again.fake->lastBar->content.text,
              u"https://www.selvara.com: opens mailto: links without asking.");
    // In the site-decisions bar, the accept button resets everything kept for the page's origin.
    again.fake->lastBar->events.Accepted();  // Reset all
    EXPECT_EQ(DecisionsFile().find("open-mailto"), std::string::npos) << DecisionsFile();
    *again.now += std::chrono::seconds(5);
    FakeExternalRequest after(u"mailto:z@b.com", u"https://www.selvara.com", true);
    page.events->LaunchingExternalUriScheme(after);
    EXPECT_TRUE(again.fake->lastBar->shown) << "asked again once forgotten";
}

// For a scheme no program takes, the bar only says so, with a Close button; accepting it opens
// nothing. When the hand-over itself fails (openResult set to kFail), the bar returns with the
// failure text and the page stays.
TEST_F(ProgramRequests, NoProgramOrAFailedHandOverIsSaidInTheBar) {
    Link(u"skype:someone");
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Bar()->content.text, u"No program on this computer opens skype: links.");
    EXPECT_EQ(Bar()->content.accept, u"Close");
    Bar()->events.Accepted();
    EXPECT_TRUE(h.fake->opened.empty());

    NextClick();
    h.fake->openResult = vcl::kFail;
    Link(u"mailto:a@b.com");
    Bar()->events.Accepted();
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Bar()->content.text, u"\u201cMail\u201d could not open this mailto: link.");
    EXPECT_EQ(view->navigations.size(), 1u) << "the page stays";
}

// A new-window request for another program's scheme is marked handled, with no window offered, and
// goes through the same bar. The second request leaves userInitiated as FakeRequest sets it; it is
// handled but asks nothing.
TEST_F(ProgramRequests, ANewWindowForAnotherProgramFollowsTheSameRule) {
    FakeRequest r(u"mailto:a@b.com", h.engine->log);
    r.userInitiated = true;
    view->events->NewWindowRequested(r);
    EXPECT_TRUE(r.handled) << "no window, and no navigation of the page";
    EXPECT_EQ(r.offered, nullptr);
    ASSERT_TRUE(Shown());
    Bar()->events.Accepted();
    EXPECT_EQ(h.fake->opened, std::vector<String>{u"mailto:a@b.com"});

    NextClick();
    FakeRequest script(u"tel:1", h.engine->log);
    view->events->NewWindowRequested(script);
    EXPECT_TRUE(script.handled);
    EXPECT_FALSE(Shown());
}

// The session language comes from the fake platform and is set before the link, so the bar is
// built in Chinese.
TEST_F(ProgramRequests, TheBarSpeaksChineseInAChineseSession) {
    h.fake->language = u"zh-CN";
    Link(u"mailto:a@b.com");
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Bar()->content.text, u"https://selvara.com 想用“Mail”打开此 mailto: 链接。");
    EXPECT_EQ(Bar()->content.accept, u"打开");
    EXPECT_EQ(Bar()->content.refuse, u"取消");
    EXPECT_EQ(Bar()->content.always, u"始终允许此网站打开这类链接");
    EXPECT_EQ(Bar()->content.dismiss, u"关闭");
}

}  // namespace
}  // namespace selvara::test
