// Addresses handed to other programs of the desktop: the pure rule, and the
// browser control asking in the bar and handing on.
#include <gtest/gtest.h>

#include "Fakes.h"
#include "OtherPrograms.h"

namespace selvara::test {
namespace {

using vcl::String;
namespace programs = vcl::programs;
using programs::Launch;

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
        EXPECT_EQ(programs::SchemeOf(c.uri), c.scheme) << U8(c.uri);
        EXPECT_EQ(programs::MayHandOn(programs::SchemeOf(c.uri)), c.handedOn) << U8(c.uri);
    }
}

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

class ProgramRequests : public ::testing::Test {
protected:
    ProgramRequests() {
        h.now = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
        form = &h.CreateForm();
        view = &h.engine->Ready();
        view->RaiseSource(u"https://www.selvara.com/mail", true);
    }
    // A link to another program, as the engine reports it.
    bool Link(const char16_t* uri, bool click = true, const char16_t* origin = u"https://www.selvara.com") {
        FakeExternalRequest r(uri, origin, click);
        EXPECT_TRUE(vcl::Succeeded(view->events->LaunchingExternalUriScheme(r)));
        return r.cancel;
    }
    void NextClick() { *h.now += std::chrono::seconds(2); }
    FakePromptBar* Bar() { return h.fake->lastBar; }
    bool Shown() { return Bar() && Bar()->shown; }

    Harness h;
    TForm1* form = nullptr;
    FakeView* view = nullptr;
};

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

TEST_F(ProgramRequests, CancelEscAndThePageGoingAwayOpenNothing) {
    Link(u"tel:+861012345");
    Bar()->events.Refused();
    NextClick();
    Link(u"tel:+861012345");
    Bar()->events.Dismissed();
    NextClick();
    Link(u"tel:+861012345");
    ASSERT_TRUE(Shown());
    view->RaiseSource(u"https://www.selvara.com/other", true);
    EXPECT_FALSE(Shown()) << "the question goes with its page";
    EXPECT_TRUE(h.fake->opened.empty());
}

TEST_F(ProgramRequests, ScriptAloneAnotherSiteAndRefusedSchemesShowNothing) {
    EXPECT_TRUE(Link(u"mailto:a@b.com", false));
    EXPECT_TRUE(Link(u"mailto:a@b.com", true, u"https://ads.example.com"));
    EXPECT_TRUE(Link(u"vbscript:msgbox", true));
    EXPECT_TRUE(Link(u"ms-help:x", true));
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(h.fake->opened.empty());
}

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

TEST_F(ProgramRequests, AlwaysOpenSkipsTheQuestionForThatSiteAndScheme) {
    Link(u"mailto:a@b.com");
    form->EdgeBrowser1->AnswerProgramRequest(vcl::TProgramAnswer::AlwaysOpen);
    NextClick();
    const int asked = Bar()->asked;
    Link(u"mailto:b@b.com");
    EXPECT_EQ(Bar()->asked, asked);
    NextClick();
    Link(u"tel:1");
    EXPECT_TRUE(Shown()) << "another scheme is asked about";
    EXPECT_EQ(h.fake->opened, (std::vector<String>{u"mailto:a@b.com", u"mailto:b@b.com"}));
}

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

TEST_F(ProgramRequests, TheBarSpeaksChineseInAChineseSession) {
    h.fake->language = u"zh-CN";
    Link(u"mailto:a@b.com");
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Bar()->content.text, u"https://selvara.com 想用“Mail”打开此 mailto: 链接。");
    EXPECT_EQ(Bar()->content.accept, u"打开");
    EXPECT_EQ(Bar()->content.refuse, u"取消");
}

}  // namespace
}  // namespace selvara::test
