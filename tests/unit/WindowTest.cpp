// The main window's handlers, driven through its real controls, against the scripted engine.
#include <gtest/gtest.h>

#include "AddressKeys.h"
#include "Fakes.h"
#include "LeavingSteps.h"
#include "Rules.h"

namespace selvara::test {
namespace {

using vcl::String;

// Each test gets its own Harness and a form made from it; members are initialised in declaration
// order, so h exists before CreateForm runs, and form refers to the harness's form.
class Window : public ::testing::Test {
protected:
    Harness h;
    TForm1& form = h.CreateForm();

    // Ready completes the engine's pending creation and returns the fake view; until then,
    // navigations wait in the control as its pending address.
    FakeView& Ready() { return h.engine->Ready(); }
    // SetText only changes the field's text and navigates nothing, so tests follow it with Enter
    // or a button click.
    void Type(const String& text) { form.edtURL->SetText(text); }
    // Enter as the field receives it: OnKeyPress first, with the code unit by reference.
    char16_t PressEnter() { return form.edtURL->KeyPress(u'\r'); }
};

// At start one creation request is made and the home address waits as the pending address; Ready
// then makes the view under the control's handle and sends exactly that one navigation.
TEST_F(Window, StartsWithHomeAddressInFieldAndPendingUntilTheViewExists) {
    EXPECT_EQ(form.Caption(), u"Form1");
    EXPECT_EQ(form.edtURL->Text(), u"https://www.selvara.com");
    EXPECT_EQ(h.engine->requests, 1);
    EXPECT_EQ(form.EdgeBrowser1->PendingAddress(), u"https://www.selvara.com");
    EXPECT_EQ(h.engine->folder, u"/home/tester/.local/share\\bds.exe.WebView2");
    EXPECT_EQ(h.engine->options.TargetCompatibleBrowserVersion, u"137.0.3296.44");
    EXPECT_FALSE(h.engine->options.AllowSingleSignOnUsingOSPrimaryAccount);

    FakeView& view = Ready();
    EXPECT_EQ(h.engine->environment->parent, form.EdgeBrowser1->Handle());
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], u"https://www.selvara.com");
    // A view with events set shows the control subscribed to its notices, which must happen before
    // the first navigation is sent.
    EXPECT_NE(view.events, nullptr) << "notices must be subscribed before the first navigation";
}

// One typed entry and the address it must open, or nullptr where nothing may be opened.
struct AddressCase {
    const char16_t* entry;
    const char16_t* opened;  // nullptr: nothing is opened
    // Googletest calls PrintTo to name the parameter in failure output, so a failing row shows its
    // entry and expected address.
    friend void PrintTo(const AddressCase& c, std::ostream* os) {
        *os << "entry \"" << U8(c.entry) << "\" opens " << (c.opened ? "\"" + U8(c.opened) + "\"" : "nothing");
    }
};

class AddressEntry : public Window, public ::testing::WithParamInterface<AddressCase> {};

// Each entry is sent both ways on one view, Enter then the Go button, so an opened address appears
// twice in navigations and a blank entry adds nothing either time.
TEST_P(AddressEntry, EnterAndGoOpenTheSameAddress) {
    FakeView& view = Ready();
    // The home navigation made by Ready is cleared so that only this entry's navigations are
    // counted.
    view.navigations.clear();
    const AddressCase& c = GetParam();
    Type(c.entry);
    // Enter returns 0, meaning the field never receives it, for blank entries as well as real
    // ones.
    EXPECT_EQ(PressEnter(), 0) << "Enter is always consumed";
    form.Button1->Click();
    if (!c.opened) {
        EXPECT_TRUE(view.navigations.empty());
    } else {
        ASSERT_EQ(view.navigations.size(), 2u);
        EXPECT_EQ(view.navigations[0], c.opened);
        EXPECT_EQ(view.navigations[1], c.opened);
    }
    EXPECT_EQ(form.edtURL->Text(), c.entry) << "the field keeps what was typed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressEntry,
    ::testing::Values(AddressCase{u"", nullptr}, AddressCase{u" \t\r\n\x01\x1f ", nullptr},
                      AddressCase{u"  x  ", u"https://x"}, AddressCase{u"\tx", u"https://x"},
                      AddressCase{u"HTTP://x", u"HTTP://x"}, AddressCase{u"hTtPs://x", u"hTtPs://x"},
                      AddressCase{u"ftp://x", u"https://ftp://x"}, AddressCase{u"about:blank", u"https://about:blank"},
                      AddressCase{u"file:///c:/", u"https://file:///c:/"},
                      AddressCase{u"host:8080", u"https://host:8080"}, AddressCase{u"//x", u"https:////x"},
                      AddressCase{u"http:/x", u"https://http:/x"}, AddressCase{u"http:", u"https://http:"},
                      AddressCase{u"http://", u"http://"}, AddressCase{u"https://", u"https://"},
                      AddressCase{u"a b", u"https://a b"}, AddressCase{u"\u3000x", u"https://\u3000x"},
                      AddressCase{u"\u00a0x\u200b", u"https://\u00a0x\u200b"},
                      AddressCase{u"\uff28\uff34\uff34\uff30://x", u"https://\uff28\uff34\uff34\uff30://x"}));

// Only a carriage return counts as Enter: a line feed and a letter come back unchanged, so the
// field receives them, and nothing navigates.
TEST_F(Window, OtherKeysReachTheFieldUnchanged) {
    FakeView& view = Ready();
    view.navigations.clear();
    Type(u"example.org");
    EXPECT_EQ(form.edtURL->KeyPress(u'\n'), u'\n');
    EXPECT_EQ(form.edtURL->KeyPress(u'a'), u'a');
    EXPECT_TRUE(view.navigations.empty());
}

// Before the view exists each non-blank entry replaces the pending address and a blank one is
// ignored, so only the last, "second.example", is opened once Ready runs, and creation is
// requested only once.
TEST_F(Window, TypedAddressBeforeTheViewExistsBecomesTheFirstPage) {
    Type(u"first.example");
    PressEnter();
    Type(u"  ");
    PressEnter();  // blank: changes nothing
    Type(u"second.example");
    form.Button1->Click();
    EXPECT_EQ(h.engine->requests, 1) << "creation starts once";
    FakeView& view = Ready();
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], u"https://second.example");
}

struct CaptionCase {
    String title;
    String caption;
    // Only the title's length is printed, as titles may hold lone surrogates and other non-ASCII
    // code units.
    friend void PrintTo(const CaptionCase& c, std::ostream* os) { *os << "title of " << c.title.size() << " code units"; }
};

class Caption : public Window, public ::testing::WithParamInterface<CaptionCase> {};

// The caption is the title's first 18 UTF-16 code units, untrimmed, followed by " ...  - " and a
// fixed suffix: a 19-letter title loses its last letter, a 20-character Chinese title loses two,
// and an emoji at units 18 and 19 keeps only its leading surrogate, as the cut counts code units.
TEST_P(Caption, IsTheTitleCutTo18CodeUnitsThenTheSuffix) {
    FakeView& view = Ready();
    view.RaiseTitle(GetParam().title);
    EXPECT_EQ(form.Caption(), GetParam().caption);
    // The native window's text must equal the form's caption unit for unit, the lone surrogate
    // included.
    EXPECT_EQ(h.Window().GetText(), GetParam().caption) << "the native caption gets every code unit";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Caption,
    ::testing::Values(CaptionCase{u"", u" ...  - Orlimar"}, CaptionCase{u"Hello", u"Hello ...  - Orlimar"},
                      CaptionCase{u"ABCDEFGHIJKLMNOPQR", u"ABCDEFGHIJKLMNOPQR ...  - Orlimar"},
                      CaptionCase{u"ABCDEFGHIJKLMNOPQRS", u"ABCDEFGHIJKLMNOPQR ...  - Orlimar"},
                      CaptionCase{u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", u"ABCDEFGHIJKLMNOPQR ...  - Orlimar"},
                      CaptionCase{u"  spaced  ", u"  spaced   ...  - Orlimar"},
                      // U+1F600 at code units 18 and 19: only its leading surrogate stays.
                      CaptionCase{u"ABCDEFGHIJKLMNOPQ\U0001F600Z", u"ABCDEFGHIJKLMNOPQ\xd83d ...  - Orlimar"},
                      CaptionCase{u"选择你的角色选择你的角色选择你的角色选择", u"选择你的角色选择你的角色选择你的角色 ...  - Orlimar"}));

// A failed title read clears the caption to the suffix alone; it does not keep the previous title.
TEST_F(Window, UnreadableTitleGivesTheSuffixAlone) {
    FakeView& view = Ready();
    view.RaiseTitle(u"Something");
    view.titleResult = vcl::kFail;
    view.RaiseTitle(u"ignored");
    EXPECT_EQ(form.Caption(), u" ...  - Orlimar");
}

// The field follows a source change only when the second argument marks a new document; a
// same-document change leaves it, a new document overwrites half-typed text, and a failed source
// read leaves the field as it was.
TEST_F(Window, AddressFieldFollowsNewDocumentsOnly) {
    FakeView& view = Ready();
    view.RaiseSource(u"https://www.selvara.com/", true);
    EXPECT_EQ(form.edtURL->Text(), u"https://www.selvara.com/");
    view.RaiseSource(u"https://www.selvara.com/#part2", false);
    EXPECT_EQ(form.edtURL->Text(), u"https://www.selvara.com/") << "same-document change leaves the field";
    Type(u"half-typed");
    view.RaiseSource(u"about:blank", true);
    EXPECT_EQ(form.edtURL->Text(), u"about:blank");
    view.sourceResult = vcl::kFail;
    view.RaiseSource(u"https://lost.example/", true);
    EXPECT_EQ(form.edtURL->Text(), u"about:blank") << "no address from the engine: the field stays";
}

// offerResult is what the fake request's PutNewWindow returns; it defaults to success.
struct NewWindowCase {
    const char16_t* uri;
    bool followed;
    HResult offerResult = vcl::kOk;
    friend void PrintTo(const NewWindowCase& c, std::ostream* os) {
        *os << "\"" << U8(c.uri) << "\"" << (vcl::Succeeded(c.offerResult) ? "" : " offer refused");
    }
};

class NewWindow : public Window, public ::testing::WithParamInterface<NewWindowCase> {};

// For an http or https address, in any case, the view navigates to it unchanged and is then
// offered as the new window; if that offer fails the request is also marked handled, so the engine
// opens no window of its own. Any other address is marked handled with nothing navigated or
// offered. The handler returns kOk every time.
TEST_P(NewWindow, OnlyWebAddressesAreOpenedInTheSameView) {
    FakeView& view = Ready();
    view.RaiseSource(u"https://www.selvara.com", true);  // a page asks once its document is there
    view.navigations.clear();
    // The log is cleared so that the request's calls are compared alone and in order: Navigate
    // first, then PutNewWindow, then PutHandled when the offer failed.
    h.engine->log.clear();
    FakeRequest request(GetParam().uri, h.engine->log);
    request.putNewWindowResult = GetParam().offerResult;
    EXPECT_EQ(view.events->NewWindowRequested(request), vcl::kOk);
    if (GetParam().followed) {
        ASSERT_EQ(view.navigations.size(), 1u);
        EXPECT_EQ(view.navigations[0], GetParam().uri) << "passed on unchanged";
        EXPECT_EQ(request.offered, &view);
        std::vector<std::string> calls{"Navigate " + U8(GetParam().uri), "PutNewWindow"};
        if (vcl::Succeeded(GetParam().offerResult)) {
            EXPECT_FALSE(request.handled);
        } else {
            EXPECT_TRUE(request.handled) << "a refused offer must not leave the engine to open its own window";
            calls.push_back("PutHandled true");
        }
        EXPECT_EQ(h.engine->log, calls);
    } else {
        EXPECT_TRUE(view.navigations.empty());
        EXPECT_TRUE(request.handled);
        EXPECT_EQ(request.offered, nullptr);
    }
    // The field is left unchanged because it is updated only by a new document's source event,
    // which this test never raises.
    EXPECT_EQ(form.edtURL->Text(), u"https://www.selvara.com") << "the field waits for the new document";
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewWindow,
    ::testing::Values(NewWindowCase{u"https://www.morvane.com/", true}, NewWindowCase{u"http://x.example/a b", true},
                      NewWindowCase{u"HTTPS://X.EXAMPLE/", true}, NewWindowCase{u"hTTp://x", true},
                      NewWindowCase{u"javascript:top.canary=1", false}, NewWindowCase{u"JaVaScRiPt:alert(1)", false},
                      NewWindowCase{u" javascript:alert(1)", false}, NewWindowCase{u"data:text/html,<b>x</b>", false},
                      NewWindowCase{u"file:///etc/passwd", false}, NewWindowCase{u"blob:https://www.selvara.com/1", false},
                      NewWindowCase{u"about:blank", false}, NewWindowCase{u"view-source:https://x/", false},
                      NewWindowCase{u"selvara-custom:thing", false}, NewWindowCase{u"https-evil://x", false},
                      NewWindowCase{u"", false},
                      NewWindowCase{u"https://www.morvane.com/refused", true, vcl::kFail},
                      NewWindowCase{u"http://x.example/", true, vcl::kInvalidArg}));

// Each quick-link button overwrites whatever was typed with its fixed address and navigates there
// once; the member pointers let one loop click each button in turn.
TEST_F(Window, FixedAddressesShowInTheFieldAtOnceAndOpen) {
    struct Row {
        vcl::TButton* TForm1::*button;
        const char16_t* address;
    };
    const Row rows[] = {{&TForm1::Button5, u"https://www.selvara.com"},
                        {&TForm1::Button6, u"https://www.selvara.com"},
                        {&TForm1::Button7, u"https://www.morvane.com"},
                        {&TForm1::Button8, u"https://www.selvara.com/zidian/bujian/"}};
    FakeView& view = Ready();
    for (const Row& r : rows) {
        view.navigations.clear();
        Type(u"typed");
        (form.*r.button)->Click();
        EXPECT_EQ(form.edtURL->Text(), r.address);
        ASSERT_EQ(view.navigations.size(), 1u);
        EXPECT_EQ(view.navigations[0], r.address);
    }
}

// Before the view exists, Back, Forward and Refresh do nothing and are not queued, while a quick
// link replaces the pending home address, so Ready logs only its navigation; afterwards the three
// buttons map to GoBack, GoForward and Reload in that order.
TEST_F(Window, HistoryCommandsGoToTheEngineOnlyOnceTheViewExists) {
    form.Button2->Click();
    form.Button3->Click();
    form.Button4->Click();
    form.Button7->Click();  // a quick link before the view exists wins over home
    EXPECT_EQ(form.edtURL->Text(), u"https://www.morvane.com");
    FakeView& view = Ready();
    EXPECT_EQ(h.engine->log, (std::vector<std::string>{"Navigate https://www.morvane.com"}));
    h.engine->log.clear();
    form.Button2->Click();
    form.Button3->Click();
    form.Button4->Click();
    EXPECT_EQ(h.engine->log, (std::vector<std::string>{"GoBack", "GoForward", "Reload"}));
    (void)view;
}

// The client width set, and the browser width and toolbar left it must give.
struct PlacementCase {
    int clientWidth;
    int browserWidth;
    int toolbarLeft;
};

class ToolbarPlacement : public Window, public ::testing::WithParamInterface<PlacementCase> {};

// The browser is 16 pixels narrower and 56 lower than the client area, and the toolbar's left is
// (browser width - 1380) / 2 in integer division: 1418 gives 19, 1417 gives 18, 1377 gives -3 / 2
// = -1 (truncated toward zero, not -2), and 984 gives -198.
TEST_P(ToolbarPlacement, CentresOnTheBrowserWidthRoundingTowardZero) {
    form.SetClientSize(GetParam().clientWidth, 900);
    EXPECT_EQ(form.EdgeBrowser1->Width(), GetParam().browserWidth);
    EXPECT_EQ(form.EdgeBrowser1->Height(), 844);
    EXPECT_EQ(form.Panel1->Left(), GetParam().toolbarLeft);
    EXPECT_EQ(form.Panel1->Top(), 3);
    EXPECT_EQ(form.Panel1->Width(), 1380);
    EXPECT_EQ(form.Panel1->Height(), 38);
    EXPECT_EQ(form.Button2->Left(), 80) << "the toolbar's contents never move";
}

// The lambda names each case after its client width, since googletest names must be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ToolbarPlacement,
                         ::testing::Values(PlacementCase{1434, 1418, 19}, PlacementCase{1920, 1904, 262},
                                           PlacementCase{1433, 1417, 18}, PlacementCase{1396, 1380, 0},
                                           PlacementCase{1395, 1379, 0}, PlacementCase{1393, 1377, -1},
                                           PlacementCase{1000, 984, -198}),
                         [](const auto& info) { return "width_" + std::to_string(info.param.clientWidth); });

// Until the first sizing the toolbar keeps its stored left of 38; Show sizes the form, and 19 is
// the value the table gives for a client width of 1434.
TEST_F(Window, ToolbarIsPlacedBeforeTheWindowIsFirstShown) {
    EXPECT_EQ(form.Panel1->Left(), 38) << "stored value until the first sizing";
    form.Show();
    EXPECT_EQ(form.Panel1->Left(), 19);
    form.Close();
}

// A failed environment leaves the control Failed and asks for nothing more: the buttons still
// change the field and the pending address, but there is no second request, no dialog, and the
// caption is not changed.
TEST_F(Window, FailedCreationIsNeverRetriedAndTheWindowStaysUsable) {
    h.engine->CompleteEnvironment(vcl::kFail);
    EXPECT_EQ(form.EdgeBrowser1->WebViewState(), vcl::TCustomEdgeBrowser::TWebViewState::Failed);
    form.Button7->Click();
    form.Button2->Click();
    EXPECT_EQ(form.edtURL->Text(), u"https://www.morvane.com");
    EXPECT_EQ(form.EdgeBrowser1->PendingAddress(), u"https://www.morvane.com");
    EXPECT_EQ(h.engine->requests, 1);
    EXPECT_EQ(form.Caption(), u"Form1");
    EXPECT_TRUE(h.dialogs->boxes.empty()) << "no message for an engine that did not start";
}

// A failure when the view itself is made shows one message box, records the code as LastErrorCode,
// and a later button click does not start creation again.
TEST_F(Window, FailureAtTheLastStepIsReportedByTheDefaultHandling) {
    h.engine->CompleteEnvironment();
    h.engine->CompleteWebView(static_cast<vcl::HResult>(0x8007000Eu));
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].caption, u"Selvara浏览器");
    EXPECT_EQ(h.dialogs->boxes[0].text, u"Failed to create Edge browser control");
    EXPECT_EQ(form.EdgeBrowser1->LastErrorCode(), static_cast<vcl::HResult>(0x8007000Eu));
    form.Button5->Click();
    EXPECT_EQ(h.engine->requests, 1);
}

// The load failure must be set before the form is made, which is why this test builds its own
// Harness instead of using the fixture; the form still works as an address field, with no dialog
// and no retry.
TEST(WindowEngine, MissingModuleLeavesAWindowWithoutPages) {
    Harness h;
    h.engine->loadResult = vcl::kModuleNotFound;
    TForm1& form = h.CreateForm();
    EXPECT_EQ(form.EdgeBrowser1->WebViewState(), vcl::TCustomEdgeBrowser::TWebViewState::Failed);
    EXPECT_EQ(form.edtURL->Text(), u"https://www.selvara.com");
    EXPECT_EQ(form.Caption(), u"Form1");
    form.Button8->Click();
    EXPECT_EQ(form.edtURL->Text(), u"https://www.selvara.com/zidian/bujian/");
    EXPECT_EQ(h.engine->requests, 1);
    EXPECT_TRUE(h.dialogs->boxes.empty());
}

// An exception thrown inside a creation step is shown with its own message, leaves the control
// Failed and is never retried, while buttons still set the pending address.
TEST_F(Window, AnErrorInsideACreationStepIsReportedAndEndsTheCreation) {
    h.engine->CompleteEnvironment(vcl::kOk, /*viewFails=*/true);
    ASSERT_EQ(h.dialogs->boxes.size(), 1u) << "the error reaches the default handling, not the engine";
    EXPECT_EQ(h.dialogs->boxes[0].text, u"no room for a view");
    EXPECT_EQ(form.EdgeBrowser1->WebViewState(), vcl::TCustomEdgeBrowser::TWebViewState::Failed);
    form.Button7->Click();
    EXPECT_EQ(h.engine->requests, 1) << "never tried again";
    EXPECT_EQ(form.EdgeBrowser1->PendingAddress(), u"https://www.morvane.com");
}

// An exception handed to EngineError is shown with its what() text, and the view goes on to take
// later notices.
TEST_F(Window, AnErrorTheEngineCaughtInANoticeIsReportedAndTheViewGoesOn) {
    FakeView& view = Ready();
    view.events->EngineError(std::make_exception_ptr(std::runtime_error("no memory for the title")));
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].caption, u"Selvara浏览器");
    EXPECT_EQ(h.dialogs->boxes[0].text, u"no memory for the title");
    view.RaiseTitle(u"Still here");
    EXPECT_EQ(form.Caption(), u"Still here ...  - Orlimar");
}

// A failing Navigate only sets LastErrorCode: no dialog is shown and the field keeps what was
// typed.
TEST_F(Window, EngineResultsAreRecordedNotReported) {
    FakeView& view = Ready();
    view.navigateResult = vcl::kInvalidArg;
    Type(u"bad address");
    form.Button1->Click();
    EXPECT_EQ(form.EdgeBrowser1->LastErrorCode(), vcl::kInvalidArg);
    EXPECT_TRUE(h.dialogs->boxes.empty());
    EXPECT_EQ(form.edtURL->Text(), u"bad address");
}

}  // namespace
}  // namespace selvara::test

namespace selvara::test {
namespace {

using Kind = vcl::engine::ProcessFailedKind;

// The constructor body runs after form is made and sets the fake clock one hour past its epoch;
// Crash then moves the clock forward before raising the failure, so the control sees the gap since
// the previous crash.
struct Crashes {
    Harness h;
    Crashes() { h.now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1); }
    TForm1& form = h.CreateForm();
    void Crash(FakeView& view, Kind kind, int afterSeconds) {
        *h.now += std::chrono::seconds(afterSeconds);
        view.events->ProcessFailed(kind);
    }
};

// A first render crash 30 s in reloads; one 2 s later is inside the crash loop and does not, nor
// one 3 s after that, though the person's Refresh still reloads; a crash 60 s later is past the
// guard and reloads again, three reloads in all and no dialog.
TEST(CrashRecovery, ACrashedPageReloadsOnceAndACrashLoopWaitsForTheUser) {
    Crashes c;
    FakeView& view = c.h.engine->Ready();
    auto& log = c.h.engine->log;
    log.clear();
    c.Crash(view, Kind::RenderProcessExited, 30);
    EXPECT_EQ(log, (std::vector<std::string>{"Reload"}));
    c.Crash(view, Kind::RenderProcessExited, 2);  // again at once: no second automatic reload
    EXPECT_EQ(log.size(), 1u);
    c.form.Button4->Click();  // the user's Refresh still works
    EXPECT_EQ(log.back(), "Reload");
    c.Crash(view, Kind::RenderProcessExited, 3);
    EXPECT_EQ(log.size(), 2u) << "still within the crash loop";
    c.Crash(view, Kind::RenderProcessExited, 60);
    EXPECT_EQ(log, (std::vector<std::string>{"Reload", "Reload", "Reload"}));
    EXPECT_TRUE(c.h.dialogs->boxes.empty());
}

// A hung page and an Other failure make no call at all and do not count as crashes, so a render
// exit 1 s later still reloads; no new environment is requested.
TEST(CrashRecovery, AHungPageOrAHelperProcessLeavesEverythingToThePerson) {
    Crashes c;
    FakeView& view = c.h.engine->Ready();
    c.h.engine->log.clear();
    for (Kind kind : {Kind::RenderProcessUnresponsive, Kind::Other}) c.Crash(view, kind, 30);
    EXPECT_TRUE(c.h.engine->log.empty());
    c.form.Button7->Click();
    EXPECT_EQ(c.h.engine->log, (std::vector<std::string>{"Navigate https://www.morvane.com"}));
    c.Crash(view, Kind::RenderProcessExited, 1);
    EXPECT_EQ(c.h.engine->log.back(), "Reload") << "a hang does not count as a crash of the loop guard";
    EXPECT_EQ(c.h.engine->requests, 1);
}

// A browser process exit drops the view and requests a new environment at once; the last source,
// even a same-document one, is kept, the new view is made under the same parent and navigated
// there, Refresh while it is made logs nothing, and the new view's notices reach the form.
TEST(CrashRecovery, ALostEngineIsMadeAgainInTheSameHostShowingTheLastAddress) {
    Crashes c;
    FakeView& first = c.h.engine->Ready();
    void* host = c.h.engine->environment->parent;
    first.RaiseSource(u"https://www.selvara.com/news#top", false);
    c.Crash(first, Kind::BrowserProcessExited, 30);  // destroys `first`
    EXPECT_EQ(c.form.EdgeBrowser1->DefaultInterface(), nullptr);
    EXPECT_EQ(c.h.engine->requests, 2) << "a new environment";
    c.form.Button4->Click();  // nothing to reload while it is made
    c.h.engine->log.clear();
    FakeView& second = c.h.engine->Ready();
    EXPECT_EQ(c.h.engine->environment->parent, host);
    EXPECT_EQ(c.h.engine->log, (std::vector<std::string>{"Navigate https://www.selvara.com/news#top"}));
    second.RaiseTitle(u"Back");
    EXPECT_EQ(c.form.Caption(), u"Back ...  - Orlimar") << "the new view's notices reach the window";
    EXPECT_TRUE(c.h.dialogs->boxes.empty());
}

// A quick link sent but never reported back is still the address the second view opens; a second
// loss 2 s later requests nothing by itself, Back does nothing either, and only Refresh requests a
// third environment, which opens the same address.
TEST(CrashRecovery, AnEngineLostAgainAtOnceWaitsForThePersonsNextRequest) {
    Crashes c;
    FakeView& first = c.h.engine->Ready();
    c.form.Button7->Click();  // sent, not yet reported back
    c.Crash(first, Kind::BrowserProcessExited, 30);
    FakeView& second = c.h.engine->Ready();
    EXPECT_EQ(second.navigations, (std::vector<String>{u"https://www.morvane.com"}));
    c.Crash(second, Kind::BrowserProcessExited, 2);
    EXPECT_EQ(c.h.engine->requests, 2) << "no third environment by itself";
    EXPECT_EQ(c.form.EdgeBrowser1->PendingAddress(), u"https://www.morvane.com");
    c.form.Button2->Click();
    EXPECT_EQ(c.h.engine->requests, 2) << "Back has nothing to go back in";
    c.form.Button4->Click();
    EXPECT_EQ(c.h.engine->requests, 3) << "Refresh asks for the engine again";
    FakeView& third = c.h.engine->Ready();
    EXPECT_EQ(third.navigations, (std::vector<String>{u"https://www.morvane.com"}));
}

// After a quick second loss, a navigation button also requests the engine again and its address
// becomes the new view's only navigation.
TEST(CrashRecovery, AfterALostEngineTheNextNavigationWinsToo) {
    Crashes c;
    FakeView& first = c.h.engine->Ready();
    c.Crash(first, Kind::BrowserProcessExited, 30);
    FakeView& second = c.h.engine->Ready();
    c.Crash(second, Kind::BrowserProcessExited, 1);
    c.form.Button8->Click();
    EXPECT_EQ(c.h.engine->requests, 3);
    EXPECT_EQ(c.h.engine->Ready().navigations, (std::vector<String>{u"https://www.selvara.com/zidian/bujian/"}));
}

}  // namespace
}  // namespace selvara::test

namespace selvara::test {
namespace {

// The control holds the rule of the page being left: the engines only say
// what happened. Each step is one event; a request for a window says whether
// the window is to follow it (move the view) or refuse it.
enum class Answer { None, Followed, Refused };

// A step from LeavingSteps and, for a window request only, whether it must be followed or refused.
struct WindowStep {
    LeavingStep step;
    Answer answer = Answer::None;
};

struct LeavingCase {
    const char* name;
    std::vector<WindowStep> steps;
    friend void PrintTo(const LeavingCase& c, std::ostream* os) { *os << c.name; }
};

class PageBeingLeft : public ::testing::TestWithParam<LeavingCase> {};

// Each step is sent to one harness through the form or the fake view; only window requests are
// checked, a followed one having navigated and not been handled, a refused one having been handled
// with nothing navigated. A PageNavigates step has no driver here and fails the test.
TEST_P(PageBeingLeft, CannotTakeTheViewBackFromThePerson) {
    Harness h;
    // The clock is set before CreateForm, so every TimePasses step counts from a known point.
    h.now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    TForm1& form = h.CreateForm();
    FakeView& view = h.engine->Ready();
    // A first document arrives before the steps run, so a case's opening request meets a settled
    // page.
    view.RaiseSource(u"https://www.selvara.com/", true);
    int step = 0;
    for (const WindowStep& s : GetParam().steps) {
        ++step;
        // Checks the table itself: a request step must carry an answer and any other step must
        // not.
        const bool request =
            s.step.event == Leaving::PageAsksForWindow || s.step.event == Leaving::PersonClicksForWindow;
        EXPECT_EQ(request, s.answer != Answer::None) << "step " << step << ": a request, and only a request, has an answer";
        switch (s.step.event) {
        case Leaving::PersonNavigates: form.Button5->Click(); break;
        case Leaving::PersonGoesBack: form.Button2->Click(); break;
        case Leaving::EngineKeyNavigates: view.events->PersonNavigated(); break;
        case Leaving::DocumentArrives: view.RaiseSource(s.step.uri, true); break;
        case Leaving::TimePasses: *h.now += s.step.time; break;
        case Leaving::PageProcessGone:
            view.events->ProcessFailed(vcl::engine::ProcessFailedKind::RenderProcessExited);
            break;
        case Leaving::PageAsksForWindow:
        case Leaving::PersonClicksForWindow: {
            view.navigations.clear();
            FakeRequest request(s.step.uri, h.engine->log);
            // Set only for a click in the page, which counts as the person's own wish.
            request.userInitiated = s.step.event == Leaving::PersonClicksForWindow;
            view.events->NewWindowRequested(request);
            const bool followed = s.answer == Answer::Followed;
            EXPECT_EQ(!view.navigations.empty(), followed) << "step " << step;
            EXPECT_EQ(request.handled, !followed) << "step " << step << ": a refused request is handled";
            break;
        }
        case Leaving::PageNavigates:
            ADD_FAILURE() << "step " << step << ": the page navigates here only by a request that is followed";
            break;
        }
    }
}

using namespace std::chrono_literals;

// The table shows the wait: after the person navigates, requests are refused until the home
// document arrives or 10 s pass (refused at 9 s, followed at 10.5 s); the engine's keys and Back
// start it too; a page document arriving late or a lost page process does not end it.
INSTANTIATE_TEST_SUITE_P(
    Table, PageBeingLeft,
    ::testing::Values(
        LeavingCase{"a settled page's requests are followed",
                    {{PageAsksForWindow(u"https://x.example/1"), Answer::Followed}}},
        LeavingCase{"after Home, until its document arrives",
                    {{PersonNavigates()},
                     {PageAsksForWindow(u"https://x.example/1"), Answer::Refused},
                     {DocumentArrives(u"https://www.selvara.com/")},
                     {PageAsksForWindow(u"https://x.example/2"), Answer::Followed}}},
        LeavingCase{"a click in the page is the person's latest wish",
                    {{PersonNavigates()}, {PersonClicksForWindow(u"https://x.example/1"), Answer::Followed}}},
        LeavingCase{"the engine's own keys count as the person's",
                    {{EngineKeyNavigates()},
                     {PageAsksForWindow(u"https://x.example/1"), Answer::Refused},
                     {PersonGoesBack()},
                     {PageAsksForWindow(u"https://x.example/2"), Answer::Refused}}},
        LeavingCase{"the page's own navigation under way arrives after the click",
                    {{PageAsksForWindow(u"https://x.example/loop"), Answer::Followed},
                     {TimePasses(100ms)},
                     {PersonNavigates()},
                     {DocumentArrives(u"https://x.example/loop")},
                     {PageAsksForWindow(u"https://x.example/loop"), Answer::Refused},
                     {DocumentArrives(u"https://www.selvara.com/")},
                     {PageAsksForWindow(u"https://x.example/loop"), Answer::Followed}}},
        LeavingCase{"a navigation that never brings a document ends the wait after 10 s",
                    {{PersonNavigates()},
                     {TimePasses(9000ms)},
                     {PageAsksForWindow(u"https://x.example/1"), Answer::Refused},
                     {TimePasses(1500ms)},
                     {PageAsksForWindow(u"https://x.example/2"), Answer::Followed}}},
        LeavingCase{"the page's process gone, the reload is the person's",
                    {{PersonNavigates()},
                     {PageProcessGone()},
                     {PageAsksForWindow(u"https://x.example/1"), Answer::Refused},
                     {DocumentArrives(u"https://www.selvara.com/")},
                     {PageAsksForWindow(u"https://x.example/2"), Answer::Followed}}}));

// What the window's life on the screen tells the engine, through the form and
// the control, whether the view exists yet or not. Steps: M moved, N minimised,
// R restored; E the environment completes, V the view (logged as made visible
// or hidden); X the engine is lost; C the window is closed.
struct LifeCase {
    // steps is read one letter at a time, and engine is the whole log expected afterwards.
    const char* name;
    const char* steps;
    std::vector<std::string> engine;
    friend void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }
};

class WindowLife : public ::testing::TestWithParam<LifeCase> {};

// The form is shown first, then each letter drives window events or the fake engine; V logs the
// environment's visibility just before completing the view, showing whether the control made it
// visible or hidden, and the whole log must match with no dialog.
TEST_P(WindowLife, ReachesTheViewOnceItExists) {
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    auto& events = h.Window().events;
    for (const char* step = GetParam().steps; *step; ++step) {
        switch (*step) {
        case 'M': events.Moved(); break;
        case 'N': events.Minimized(); break;
        case 'R': events.Restored(); break;
        case 'E': h.engine->CompleteEnvironment(); break;
        case 'V':
            h.engine->log.push_back(h.engine->environment->visible ? "made visible" : "made hidden");
            h.engine->CompleteWebView();
            break;
        case 'X': h.engine->view->events->ProcessFailed(vcl::engine::ProcessFailedKind::BrowserProcessExited); break;
        case 'C': events.CloseRequested(); break;
        }
    }
    EXPECT_EQ(h.engine->log, GetParam().engine);
    EXPECT_TRUE(h.dialogs->boxes.empty());
}

// The log entry of the first navigation to the home address.
const std::string kHome = "Navigate https://www.selvara.com";

// A move before the view is dropped, repeated minimise or restore is told once, a view made while
// minimised starts hidden, a restore with no minimise is nothing, and after close nothing more
// reaches the engine.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowLife,
    ::testing::Values(
        LifeCase{"a move before the view is nobody's, one after is told", "MEVM",
                 {"made visible", kHome, "ParentWindowMoved"}},
        LifeCase{"minimised and restored, each told once", "EVNNMRR",
                 {"made visible", kHome, "SetVisible false", "ParentWindowMoved", "SetVisible true"}},
        LifeCase{"a view made while minimised starts hidden and shows on restore", "NEVR",
                 {"made hidden", kHome, "SetVisible true"}},
        LifeCase{"minimised while the view is made: hidden before its first page", "ENV",
                 {"made visible", "SetVisible false", kHome}},
        LifeCase{"restored while the view is made: shown before its first page", "NERV",
                 {"made hidden", "SetVisible true", kHome}},
        LifeCase{"restored without being minimised is nothing", "EVR", {"made visible", kHome}},
        LifeCase{"the engine made again while minimised", "EVNXEVR",
                 {"made visible", kHome, "SetVisible false", "made hidden", kHome, "SetVisible true"}},
        LifeCase{"nothing after the window is closed", "EVCMNR", {"made visible", kHome}}));

}  // namespace
}  // namespace selvara::test

namespace selvara::test {
namespace {

using vcl::TFocusReason;
using vcl::TShortCut;

// focus is the fake toolkit's record of which widget holds the focus and why, and host gives the
// browser widget's host events.
class Keyboard : public ::testing::Test {
protected:
    Harness h;
    TForm1& form = h.CreateForm();
    FakeFocus& focus() { return h.fake->focus; }
    vcl::native::HostEvents& host() { return *Native(*form.EdgeBrowser1).host; }
};

// The browser comes first, then Button1 to Button8 and the field last.
TEST_F(Keyboard, TabVisitsTheBrowserThenTheToolbarInItsStoredOrder) {
    std::vector<vcl::TControl*> order;
    form.GetTabOrderList(order);
    std::vector<std::string> names;
    for (auto* c : order) names.push_back(U8(c->Name()));
    EXPECT_EQ(names, (std::vector<std::string>{"EdgeBrowser1", "Button1", "Button2", "Button3", "Button4", "Button5",
                                               "Button6", "Button7", "Button8", "edtURL"}));
}

TEST_F(Keyboard, TheHostsFocusGoesIntoThePageWhetherOrNotItExistsYet) {
    // The window gives the browser its focus before the engine has made the view.
    host().FocusEntered(TFocusReason::Programmatic);
    FakeView& view = h.engine->Ready();
    // A focus that entered before the view existed reaches the view once Ready runs, with its
    // reason.
    EXPECT_EQ(view.focusMoves, std::vector<TFocusReason>{TFocusReason::Programmatic});

    view.focusMoves.clear();
    host().FocusEntered(TFocusReason::Next);
    host().FocusEntered(TFocusReason::Previous);
    EXPECT_EQ(view.focusMoves, (std::vector<TFocusReason>{TFocusReason::Next, TFocusReason::Previous}));
}

// A toolkit says nothing when a widget is asked for the focus it already has;
// the fake's does the same, so the control must tell the page itself.
TEST_F(Keyboard, TheBrowserAskedForTheFocusItsHostHasTellsThePageAtOnce) {
    // Both requests come before the view exists, and only the latest is delivered; the fake
    // toolkit gives the widget the focus.
    form.EdgeBrowser1->SetFocus(TFocusReason::Next);
    form.EdgeBrowser1->SetFocus(TFocusReason::Previous);
    EXPECT_EQ(focus().widget, &Native(*form.EdgeBrowser1));
    FakeView& view = h.engine->Ready();
    EXPECT_EQ(view.focusMoves, std::vector<TFocusReason>{TFocusReason::Previous}) << "the latest, before the view";
    form.EdgeBrowser1->SetFocus(TFocusReason::Programmatic);
    EXPECT_EQ(view.focusMoves, (std::vector<TFocusReason>{TFocusReason::Previous, TFocusReason::Programmatic}));
}

// Focus that entered and left again before the view existed delivers nothing.
TEST_F(Keyboard, FocusThatLeftBeforeTheViewExistedIsNotTakenBack) {
    host().FocusEntered(TFocusReason::Next);
    host().FocusLeft();
    EXPECT_TRUE(h.engine->Ready().focusMoves.empty());
}

// Next from the page goes to Button1, the tab order's next control, and Previous wraps to edtURL
// at its end; a Programmatic request moves nothing and returns false.
TEST_F(Keyboard, TabbingOutOfThePageMovesRoundTheWindowsTabOrder) {
    FakeView& view = h.engine->Ready();
    ASSERT_TRUE(view.events->MoveFocusRequested(TFocusReason::Next));
    EXPECT_EQ(focus().widget, &Native(*form.Button1));
    EXPECT_EQ(focus().reason, TFocusReason::Next);

    ASSERT_TRUE(view.events->MoveFocusRequested(TFocusReason::Previous)) << "before the page is the tab order's end";
    EXPECT_EQ(focus().widget, &Native(*form.edtURL));
    EXPECT_EQ(focus().reason, TFocusReason::Previous);

    // The focus record is cleared so that any move by the last request would show.
    focus() = {};
    EXPECT_FALSE(view.events->MoveFocusRequested(TFocusReason::Programmatic));
    EXPECT_EQ(focus().widget, nullptr);
}

// Forward from the last control, edtURL, and backward from the first toolbar control, Button1,
// both land in the page with the matching reason.
TEST_F(Keyboard, TabFromTheEndsOfTheToolbarReachesThePage) {
    FakeView& view = h.engine->Ready();
    ASSERT_TRUE(form.SelectNext(form.edtURL, true));
    EXPECT_EQ(view.focusMoves, std::vector<TFocusReason>{TFocusReason::Next});
    ASSERT_TRUE(form.SelectNext(form.Button1, false));
    EXPECT_EQ(view.focusMoves, (std::vector<TFocusReason>{TFocusReason::Next, TFocusReason::Previous}));
}

class AddressShortCut : public Keyboard, public ::testing::WithParamInterface<AddressKeyCase> {};

// The key is sent once as the window hears it and once as the page passes it on; a selecting key
// answers true both times and selects all in the field twice, any other key answers false and
// leaves the focus unset.
TEST_P(AddressShortCut, SelectsTheFieldFromTheWindowAndFromThePage) {
    const AddressKeyCase& c = GetParam();
    FakeView& view = h.engine->Ready();
    FakeWidget& field = Native(*form.edtURL);
    // Once as the window hears the key, once as the page passes it on.
    const bool fromWindow = h.Window().events.ShortCut(c.key);
    const bool fromPage = view.events->AcceleratorKeyPressed(c.key);
    EXPECT_EQ(fromWindow, c.selectsField);
    EXPECT_EQ(fromPage, c.selectsField);
    EXPECT_EQ(field.selectAlls, c.selectsField ? 2 : 0);
    EXPECT_EQ(focus().widget, c.selectsField ? &field : nullptr);
}

// Each case is named after its key's name, from the table in AddressKeys.h.
INSTANTIATE_TEST_SUITE_P(Keys, AddressShortCut, ::testing::ValuesIn(kAddressKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// Escape is consumed, returning 0, and puts back the address last shown, here the new document's
// source, then selects all of it without navigating; after a quick link, that link's address
// counts as shown.
TEST_F(Keyboard, EscapePutsBackTheAddressShownAndKeepsTheEngineOutOfIt) {
    FakeView& view = h.engine->Ready();
    view.RaiseSource(u"https://www.selvara.com/news", true);
    view.navigations.clear();
    form.edtURL->SetText(u"half-typed");
    EXPECT_EQ(form.edtURL->KeyPress(u'\x1b'), 0) << "the field does not see Escape";
    EXPECT_EQ(form.edtURL->Text(), u"https://www.selvara.com/news");
    EXPECT_EQ(Native(*form.edtURL).selectAlls, 1);
    EXPECT_TRUE(view.navigations.empty());

    form.Button7->Click();
    form.edtURL->SetText(u"x");
    form.edtURL->KeyPress(u'\x1b');
    EXPECT_EQ(form.edtURL->Text(), u"https://www.morvane.com") << "a quick link's address is shown at once";
}

// The handler marks the key handled and then throws, yet ShortCut returns false, so the key is not
// taken, and the exception is shown as one dialog with its message.
TEST_F(Keyboard, AnErrorInTheShortCutHandlerIsReportedAndTheKeyIsNotTaken) {
    form.OnShortCut = [](const TShortCut&, bool& handled) {
        handled = true;
        throw vcl::Exception(u"broken key");
    };
    EXPECT_FALSE(h.Window().events.ShortCut({vcl::vk::F6, false, false, false}));
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].text, u"broken key");
}

struct LanguageCase {
    const char16_t* language;
    const char16_t* name;
};

// A language of "zh", alone or followed by '-' or '_', in any case, gives the Chinese name; "zhx",
// other languages and an empty one give "Address".
TEST(AddressFieldName, FollowsTheSessionsLanguage) {
    const LanguageCase cases[] = {
        {u"zh-CN", u"地址"}, {u"zh_TW.UTF-8", u"地址"}, {u"zh", u"地址"},        {u"ZH-hk", u"地址"},
        {u"zhx", u"Address"}, {u"en-US", u"Address"}, {u"de_DE", u"Address"}, {u"", u"Address"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressFieldName(c.language), c.name) << U8(c.language);

    // One language of each outcome is checked end to end: the name the fake session reports must
    // reach the field's accessible name when the form is made.
    for (const auto& c : {cases[0], cases[5]}) {
        Harness h;
        h.fake->language = c.language;
        TForm1& form = h.CreateForm();
        EXPECT_EQ(Native(*form.edtURL).accessibleName, c.name);
    }
}

}  // namespace
}  // namespace selvara::test
