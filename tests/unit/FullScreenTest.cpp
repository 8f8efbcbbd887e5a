// The window covering its screen: for the page's full screen and for the
// person's F11, and coming back exactly as it was however it ends.
#include <gtest/gtest.h>

#include <functional>

#include "Fakes.h"
#include "Rules.h"

namespace selvara::test {
namespace {

using vcl::String;
using vcl::TFullScreenBy;
using Call = FakeWindow::FullScreenCall;
using Rect = std::array<int, 4>;

constexpr vcl::TShortCut kEsc{vcl::vk::Escape, false, false, false};
constexpr vcl::TShortCut kF11{vcl::vk::F11, false, false, false};

Rect BoundsOf(const vcl::TControl& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }

class FullScreen : public ::testing::Test {
protected:
    FullScreen() {
        form.ClientResized(1200, 700);
        view.RaiseSource(u"https://portal.test/video", true);
        browserBefore = BoundsOf(*form.EdgeBrowser1);
        panelBefore = BoundsOf(*form.Panel1);
    }
    // The window manager answers: the window covers the monitor.
    void Cover() {
        form.WindowFullScreenChanged(true);
        form.ClientResized(1920, 1080);
    }
    // ... and gives the window back its own size.
    void GiveBack() {
        form.WindowFullScreenChanged(false);
        form.ClientResized(1200, 700);
    }
    void ExpectCovered() {
        EXPECT_EQ(BoundsOf(*form.EdgeBrowser1), (Rect{0, 0, 1920, 1080}));
        EXPECT_FALSE(Native(*form.Panel1).visible) << "the toolbar is hidden";
        EXPECT_TRUE(Native(*form.EdgeBrowser1).visible);
    }
    void ExpectAsBefore() {
        EXPECT_FALSE(form.FullScreen());
        EXPECT_EQ(BoundsOf(*form.EdgeBrowser1), browserBefore);
        EXPECT_EQ(BoundsOf(*form.Panel1), panelBefore);
        EXPECT_TRUE(Native(*form.Panel1).visible);
    }
    const std::vector<Call>& Calls() { return h.Window().fullScreenCalls; }
    bool ViewTold(const char* what) {
        return std::find(h.engine->log.begin(), h.engine->log.end(), what) != h.engine->log.end();
    }

public:
    Harness h;
    TForm1& form = h.CreateForm();
    FakeView& view = h.engine->Ready();
    Rect browserBefore{}, panelBefore{};
};

TEST_F(FullScreen, ThePageCoversTheScreenWithTheNoticeInTheInterfaceLanguage) {
    for (const auto& [language, notice] : {std::pair{u"en-US", u"Press Esc to exit full screen"},
                                           std::pair{u"zh-CN", u"按 Esc 退出全屏"}}) {
        h.fake->language = language;
        h.Window().fullScreenCalls.clear();
        view.RaiseFullScreen(true);
        EXPECT_TRUE(form.FullScreen(TFullScreenBy::Page));
        EXPECT_EQ(Calls(), (std::vector<Call>{{true, notice}}));
        // The page's area fills the window at once, and follows the window.
        EXPECT_EQ(BoundsOf(*form.EdgeBrowser1), (Rect{0, 0, 1200, 700}));
        Cover();
        ExpectCovered();
        view.RaiseFullScreen(false);
        EXPECT_EQ(Calls().back(), (Call{false, u""}));
        GiveBack();
        ExpectAsBefore();
    }
}

struct Ending {
    const char* name;
    std::function<void(FullScreen&)> act;
    bool pageTold;     // the page is asked to leave its full screen
    bool windowAsked;  // the program asks the window to come back (not the desktop's doing)
    friend void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
};

class Endings : public FullScreen, public ::testing::WithParamInterface<Ending> {};

TEST_P(Endings, EveryWayOutBringsTheWindowBackAsItWas) {
    const Ending& e = GetParam();
    view.RaiseFullScreen(true);
    Cover();
    ExpectCovered();
    e.act(*this);
    EXPECT_FALSE(form.EdgeBrowser1->ContainsFullScreenElement());
    EXPECT_EQ(ViewTold("ExitFullScreen"), e.pageTold);
    EXPECT_EQ(Calls().size(), e.windowAsked ? 2u : 1u);
    if (e.windowAsked) {
        EXPECT_EQ(Calls().back(), (Call{false, u""}));
    }
    GiveBack();
    ExpectAsBefore();
    // The page's late word that it left changes nothing.
    view.RaiseFullScreen(false);
    ExpectAsBefore();
}

INSTANTIATE_TEST_SUITE_P(
    Window, Endings,
    ::testing::Values(
        Ending{"Esc", [](FullScreen& t) { EXPECT_TRUE(t.form.IsShortCut(kEsc)); }, true, true},
        Ending{"PageExits", [](FullScreen& t) { t.view.RaiseFullScreen(false); }, false, true},
        Ending{"Navigation", [](FullScreen& t) { t.view.RaiseSource(u"https://portal.test/next", true); }, false,
               true},
        Ending{"PageProcessEnds",
               [](FullScreen& t) { t.view.events->ProcessFailed(vcl::engine::ProcessFailedKind::RenderProcessExited); },
               false, true},
        Ending{"DesktopTakesItAway", [](FullScreen& t) { t.form.WindowFullScreenChanged(false); }, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FullScreen, F11TogglesTheWindowAndOutlastsThePagesFullScreen) {
    EXPECT_TRUE(form.IsShortCut(kF11));
    EXPECT_TRUE(form.FullScreen(TFullScreenBy::Person));
    EXPECT_EQ(Calls(), (std::vector<Call>{{true, u""}})) << "no notice for the person's own key";
    Cover();
    ExpectCovered();

    // A page's full screen inside it, and out again: the window stays as the person wanted.
    view.RaiseFullScreen(true);
    view.RaiseFullScreen(false);
    EXPECT_EQ(Calls().size(), 1u);
    ExpectCovered();
    EXPECT_FALSE(form.IsShortCut(kEsc)) << "Esc is the page's while the page has no full screen";

    EXPECT_TRUE(form.IsShortCut(kF11));
    EXPECT_EQ(Calls().back(), (Call{false, u""}));
    GiveBack();
    ExpectAsBefore();
}

TEST_F(FullScreen, F11DuringThePagesFullScreenLeavesBoth) {
    view.RaiseFullScreen(true);
    Cover();
    EXPECT_TRUE(form.IsShortCut(kF11));
    EXPECT_TRUE(ViewTold("ExitFullScreen"));
    EXPECT_FALSE(form.FullScreen());
    GiveBack();
    ExpectAsBefore();
}

TEST_F(FullScreen, AMaximisedWindowIsTheWindowManagersToBringBack) {
    // The layer keeps the page area's distances from the window's edges, not
    // its size: whatever size the window comes back at, the layout fits it.
    form.ClientResized(1910, 1000);
    const Rect maximised = BoundsOf(*form.EdgeBrowser1);
    view.RaiseFullScreen(true);
    Cover();
    view.RaiseFullScreen(false);
    form.WindowFullScreenChanged(false);
    form.ClientResized(1910, 1000);
    EXPECT_EQ(BoundsOf(*form.EdgeBrowser1), maximised);
}

TEST_F(FullScreen, AClosedWindowIsNotMadeToCoverTheScreen) {
    form.Close();
    view.RaiseFullScreen(true);
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace selvara::test
