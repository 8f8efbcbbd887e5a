// The platform layer on a toolkit with no display: stored layout, scaling,
// anchors, message boxes, styles, keystrokes and the window's notices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "Fakes.h"
#include "LeavingPage.h"
#include "LeavingSteps.h"
#include "vcl/Text.h"

namespace selvara::test {
namespace {

using vcl::String;


// Builds the form from the stored layout with the harness's default screen. Each control listed in
// kStored is found by name, and both the control's own bounds and its native widget's bounds are
// checked against the stored numbers.
TEST(StoredLayout, ControlsSitWhereTheLayoutSaysAt96Dpi) {
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    // 1434 is the ClientWidth the stored layout carries, the same text the "wrong value type" case
    // replaces below.
    EXPECT_EQ(h.Window().clientSize, (std::array{1434, 735}));
    EXPECT_TRUE(h.Window().visible);
    for (const Bounds& b : kStored) {
        // Labels every failure inside this loop with the control's name, so a mismatch says which
        // control moved.
        SCOPED_TRACE(b.name);
        vcl::TControl* c = ControlByName(form, b.name);
        // ASSERT inside a TEST returns from the whole test function, not just this loop pass, so
        // one missing control ends the check of all the rest.
        ASSERT_NE(c, nullptr);
        const std::array want{b.left, b.top, b.width, b.height};
        EXPECT_EQ((std::array{c->Left(), c->Top(), c->Width(), c->Height()}), want);
        EXPECT_EQ(Native(*c).bounds, want) << "the native widget follows the control";
    }
    // U+2190 is the same code unit the layout parser test writes as #8592, so these captions come
    // through the layout's string joining.
    EXPECT_EQ(Native(*form.Button2).text, u"\u2190 后退");
    EXPECT_EQ(Native(*form.Button3).text, u"前进 \u2192");
    EXPECT_EQ(Native(*form.Panel1).text, u"Panel1");
    EXPECT_EQ(h.Window().GetText(), u"Form1");
    EXPECT_EQ(h.Window().font.family, u"Segoe UI");
    EXPECT_EQ(h.Window().font.pixelHeight, 12);
    EXPECT_EQ(h.Window().icons, 7u) << "every size of the program's icon";
    // Button1 sits inside the toolbar, so its native widget is a child of the panel's widget, not
    // of the window's.
    EXPECT_EQ(Native(*form.Button1).parent, &Native(*form.Panel1));
    EXPECT_EQ(Native(*form.EdgeBrowser1).kind, FakeWidget::Kind::BrowserHost);
}

// The panel keeps its buttons in the order Button1 to Button8 with the address field after them.
// The window itself puts the browser host ahead of the whole panel.
TEST(StoredLayout, TabOrderRunsGoFirstAndTheAddressFieldLast) {
    Harness h;
    TForm1& form = h.CreateForm();
    const std::vector<vcl::native::Widget*> panel{
        form.Button1->Peer(), form.Button2->Peer(), form.Button3->Peer(), form.Button4->Peer(), form.Button5->Peer(),
        form.Button6->Peer(), form.Button7->Peer(), form.Button8->Peer(), form.edtURL->Peer()};
    EXPECT_EQ(Native(*form.Panel1).focusOrder, panel);
    EXPECT_EQ(h.Window().widget.focusOrder,
              (std::vector<vcl::native::Widget*>{form.EdgeBrowser1->Peer(), form.Panel1->Peer()}));
}

TEST(StoredLayout, ResizingAppliesAnchorsThenPlacesTheToolbar) {
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    // Drives the resize through the native window's events, the path the toolkit itself uses,
    // rather than through the form.
    h.Window().events.ClientResized(1000, 800);
    EXPECT_EQ(form.ClientWidth(), 1000);
    // The browser keeps its distances to all four edges. Left and right are 8 (8 + 984 + 8 =
    // 1000); top is 48 and bottom is 8 (48 + 744 + 8 = 800).
    EXPECT_EQ(Native(*form.EdgeBrowser1).bounds, (std::array{8, 48, 984, 744}));
    // The panel moves by half the change in width: 19 + (1000 − 1434) / 2 = −198. Its width of
    // 1380 and top of 3 stay as stored.
    EXPECT_EQ(Native(*form.Panel1).bounds, (std::array{-198, 3, 1380, 38})) << "the toolbar keeps its top and size";
    EXPECT_EQ(Native(*form.Button8).bounds, (std::array{1216, 6, 75, 25})) << "controls inside the toolbar never move";
}

// Running the loop and then asking to close twice must still count one quit, so a repeated close
// request is absorbed once the application is terminated.
TEST(StoredLayout, ClosingTheWindowEndsTheLoopOnce) {
    Harness h;
    TForm1& form = h.CreateForm();
    h.app->Run();
    EXPECT_EQ(h.fake->loops, 1);
    h.Window().events.CloseRequested();
    h.Window().events.CloseRequested();
    EXPECT_TRUE(h.app->Terminated());
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(h.fake->quits, 1);
}

// At 144 dpi every stored number is multiplied by 1.5, and so is the font (12 becomes 18).
TEST(Scaling, FractionalDpiScalesEveryPositionSizeAndTheFont) {
    Harness h;
    h.fake->screenDpi = 144;
    TForm1& form = h.CreateForm();
    form.Show();
    EXPECT_EQ(form.PixelsPerInch(), 144);
    // 1434 × 1.5 = 2151 exactly. The height 1102.5 rounds up to 1103.
    EXPECT_EQ(h.Window().clientSize, (std::array{2151, 1103}));  // 735 * 1.5 = 1102.5, half away from zero
    EXPECT_EQ(h.Window().font.pixelHeight, 18);
    // 8 × 1.5 = 12 and 48 × 1.5 = 72. The width 2127 = 2151 − 12 − 12 keeps the scaled 12-pixel
    // margins on both sides.
    EXPECT_EQ(Native(*form.EdgeBrowser1).bounds, (std::array{12, 72, 2127, 1019}));
    EXPECT_EQ(form.Button1->Width(), 134);  // 89 * 1.5 = 133.5
    // The panel's left of 19 × 1.5 = 28.5 ends at 28, unlike MulDiv's rounding. Its top 3 × 1.5 =
    // 4.5 becomes 5, and 1380 and 38 scale exactly to 2070 and 57.
    EXPECT_EQ(Native(*form.Panel1).bounds, (std::array{28, 5, 2070, 57})) << "centred: 28.5 toward zero";
}

TEST(Scaling, MovingToAnotherDpiScalesAgain) {
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    // A move to 192 dpi doubles everything: 1434 → 2868, 735 → 1470, 89 → 178, 1380 → 2760, and
    // the left 19 → 38.
    h.Window().events.DpiChanged(192);
    EXPECT_EQ(form.PixelsPerInch(), 192);
    EXPECT_EQ(h.Window().clientSize, (std::array{2868, 1470}));
    EXPECT_EQ(form.Button1->Width(), 178);
    EXPECT_EQ(form.EdgeBrowser1->Width(), 2836);
    EXPECT_EQ(form.Panel1->Width(), 2760);
    EXPECT_EQ(form.Panel1->Left(), 38);
    // Going back to 96 must give back the stored numbers exactly, so scaling does not drift after
    // a round trip.
    h.Window().events.DpiChanged(96);
    EXPECT_EQ(form.ClientWidth(), 1434);
    EXPECT_EQ(form.Panel1->Left(), 19);
    EXPECT_EQ(Native(*form.Button8).bounds, (std::array{1216, 6, 75, 25}));
}

// MulDiv computes a × b / c and rounds a half away from zero on both signs. For example, 735 × 144
// / 96 = 1102.5 gives 1103, and −1102.5 gives −1103. A zero divisor yields −1 rather than failing.
TEST(Scaling, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(vcl::MulDiv(735, 144, 96), 1103);
    EXPECT_EQ(vcl::MulDiv(-735, 144, 96), -1103);
    EXPECT_EQ(vcl::MulDiv(25, 120, 96), 31);  // 31.25
    EXPECT_EQ(vcl::MulDiv(7, 1, 0), -1);
}

// A resource table holding the real resources with the stored layout replaced.
vcl::Resources WithLayout(const std::string& text) {
    // Every layout text given here is kept in a function-static list for the rest of the run, and
    // the entry is built from the kept copy, not from the parameter.
    static std::vector<std::string> keep;
    keep.push_back(text);
    std::vector<vcl::ResourceEntry> entries{{"RCDATA", "TFORM1", keep.back()}};
    const vcl::Resources real = AppResources();
    // Only the VCLSTYLE entries of the real table are carried over beside the replaced TFORM1
    // layout, so styles still load but no other resource of the real table is in the result.
    for (const auto* e : real.All("VCLSTYLE")) entries.push_back(*e);
    return vcl::Resources(entries);
}

// Dereferences the found entry without a check, so the real resources must contain the TFORM1
// layout.
std::string RealLayout() { return std::string(AppResources().Find("RCDATA", "TFORM1")->data); }

// Replaces only the first match. If the text is missing, a failure is recorded and the string is
// returned unchanged, so the test then runs on the unbroken layout.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// One broken-layout case: its name, the text to swap, and a fragment the error box must contain.
struct BrokenLayout {
    const char* what;
    std::string from, to;
    const char16_t* message;
};

class Broken : public ::testing::TestWithParam<BrokenLayout> {};

TEST_P(Broken, IsAFatalStartUpErrorWithExitCode1) {
    const BrokenLayout& c = GetParam();
    // Runs the whole start-up (Initialize, CreateForm, Run) under RunGuarded with the broken
    // layout. The loading error must turn into exit code 1 and exactly one Stop box naming
    // EReadError.
    Harness h(WithLayout(Replace(RealLayout(), c.from, c.to)));
    int code = vcl::RunGuarded(*h.app, [&] {
        h.app->Initialize();
        h.CreateForm();
        h.app->Run();
    });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    const auto& box = h.dialogs->boxes[0];
    EXPECT_EQ(box.caption, u"Application Error");
    EXPECT_EQ(box.icon, vcl::TMsgIcon::Stop);
    EXPECT_NE(box.text.find(u"EReadError"), String::npos) << U8(box.text);
    EXPECT_NE(box.text.find(c.message), String::npos) << U8(box.text);
}

// When making the services throws, neither the application steps run nor any handler. The box
// comes from the fallback dialogs factory, with the text "Exception <class>: <message>".
TEST(StartUp, AnErrorWhileMakingTheServicesIsFatalWithTheBoxAndExitCode1) {
    struct Row {
        const char* what;
        std::function<vcl::Services()> services;
        const char16_t* text;
    } rows[] = {
        {"resources unreadable", []() -> vcl::Services { throw vcl::EReadError(u"No resource section"); },
         u"Exception EReadError: No resource section"},
        {"a standard error", []() -> vcl::Services { throw std::runtime_error("no toolkit"); },
         u"Exception std::runtime_error: no toolkit"},
    };
    for (const auto& r : rows) {
        // A fresh recorder for each row, so each row's single box is counted on its own.
        auto dialogs = std::make_shared<RecordingDialogs>();
        bool ran = false;
        int code = vcl::RunApplication(r.services, [&] { return dialogs; }, [&](vcl::TApplication&) { ran = true; });
        EXPECT_EQ(code, 1) << r.what;
        EXPECT_FALSE(ran) << r.what;
        ASSERT_EQ(dialogs->boxes.size(), 1u) << r.what;
        EXPECT_EQ(dialogs->boxes[0].caption, u"Application Error");
        EXPECT_EQ(dialogs->boxes[0].icon, vcl::TMsgIcon::Stop);
        EXPECT_EQ(dialogs->boxes[0].text, r.text);
    }
    // Without even the boxes the error still ends the process with code 1, on
    // stderr, with why there is no box.
    testing::internal::CaptureStderr();
    // Both factories fail here: the services throw EReadError and the dialogs factory throws
    // bad_alloc. The process still returns 1, and both errors are reported on stderr.
    int code = vcl::RunApplication([]() -> vcl::Services { throw vcl::EReadError(u"x"); },
                                   []() -> std::shared_ptr<vcl::Dialogs> { throw std::bad_alloc(); },
                                   [](vcl::TApplication&) {});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("making the boxes failed with std::bad_alloc: "), std::string::npos) << err;
    EXPECT_NE(err.find("Exception EReadError: x\n"), std::string::npos) << err;
}

// Once the services exist, an error thrown by the steps is shown with the services' own dialogs.
// The fallback factory's recorder is never inspected, because only the services' recorder must
// hold the box.
TEST(StartUp, TheStepsRunOnTheApplicationMadeFromTheServices) {
    auto dialogs = std::make_shared<RecordingDialogs>();
    vcl::TApplication* seen = nullptr;
    int code = vcl::RunApplication(
        [&] {
            vcl::Services s;
            s.toolkit = std::make_shared<FakeToolkit>();
            s.dialogs = dialogs;
            return s;
        },
        [] { return std::make_shared<RecordingDialogs>(); },
        [&](vcl::TApplication& app) {
            // Records which application the steps received, to show they ran on the one made from
            // the services.
            seen = &app;
            throw vcl::EReadError(u"late");
        });
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(dialogs->boxes.size(), 1u) << "an error in the steps is shown with the application's own boxes";
    EXPECT_EQ(dialogs->boxes[0].text, u"Exception EReadError: late");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Broken,
    ::testing::Values(
        BrokenLayout{"unknown class", "object Button8: TButton", "object Button8: TSpeedButton", u"TSpeedButton"},
        BrokenLayout{"unknown handler", "OnClick = Button7Click", "OnClick = Button9Click", u"Button9Click"},
        BrokenLayout{"handler of another kind", "OnClick = Button7Click", "OnClick = edtURLKeyPress",
                     u"does not fit"},
        BrokenLayout{"unknown property", "    Caption = 'Vandrel'", "    Kaption = 'Vandrel'", u"Kaption"},
        BrokenLayout{"missing control", "object Button8: TButton", "object Button9: TButton", u"Button9"},
        BrokenLayout{"wrong value type", "ClientWidth = 1434", "ClientWidth = 'wide'", u"ClientWidth"},
        BrokenLayout{"unterminated string", "Caption = 'Form1'", "Caption = 'Form1", u"unterminated"},
        BrokenLayout{"missing end", "\nend\n", "\n", u"'end'"},
        BrokenLayout{"other form class", "object Form1: TForm1", "object Form1: TForm2", u"TForm2"}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_'. For example, "unknown class" becomes "unknown_class". The cast to
        // unsigned char keeps isalnum defined for bytes above 127.
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Layout, ParsesStringsJoinedWithCodeUnits) {
    // A doubled quote is one quote, #8592 is the code unit U+2190, and '+' joins the pieces. The
    // result is a'b←␠c followed by an integer, a boolean and an empty set, four properties in all.
    auto root = vcl::layout::Parse("object A: TX\n  S = 'a''b' + #8592 + ' c'\n  N = -12\n  B = True\n  E = []\nend\n");
    ASSERT_EQ(root.properties.size(), 4u);
    EXPECT_EQ(vcl::layout::AsString(root.properties[0]), u"a'b\u2190 c");
    EXPECT_EQ(vcl::layout::AsInt(root.properties[1]), -12);
    EXPECT_TRUE(vcl::layout::AsBool(root.properties[2]));
    EXPECT_TRUE(vcl::layout::AsSet(root.properties[3]).empty());
}

// An exception escaping a click handler is caught and shown in a box captioned with the
// application title, with only an OK button. After that, clicks keep working.
TEST(ErrorHandling, AnErrorInAHandlerIsShownCaptionedWithTheTitleAndTheLoopGoesOn) {
    Harness h;
    TForm1& form = h.CreateForm();
    form.Button1->OnClick = [](vcl::TObject*) { throw vcl::Exception(u"Something broke"); };
    form.Button1->Click();
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].caption, u"Selvara浏览器");
    EXPECT_EQ(h.dialogs->boxes[0].text, u"Something broke");
    EXPECT_EQ(h.dialogs->boxes[0].icon, vcl::TMsgIcon::Stop);
    EXPECT_EQ(h.dialogs->boxes[0].buttons, std::vector<String>{u"OK"});

    // EAbort shows nothing. A std::runtime_error is shown with its what() text, so only two boxes
    // exist after three failures.
    form.Button1->OnClick = [](vcl::TObject*) { throw vcl::EAbort(); };
    form.Button1->Click();
    form.Button1->OnClick = [](vcl::TObject*) { throw std::runtime_error("plain"); };
    form.Button1->Click();
    ASSERT_EQ(h.dialogs->boxes.size(), 2u) << "EAbort is silent";
    EXPECT_EQ(h.dialogs->boxes[1].text, u"plain");
}

TEST(ErrorHandling, AnErrorInTheKeyHandlerSwallowsTheKeystroke) {
    Harness h;
    TForm1& form = h.CreateForm();
    form.edtURL->OnKeyPress = [](vcl::TObject*, char16_t&) { throw vcl::Exception(u"no"); };
    // When OnKeyPress throws, KeyPress returns 0 and the key is dropped, after the error box is
    // shown.
    EXPECT_EQ(form.edtURL->KeyPress(u'a'), 0);
    EXPECT_EQ(h.dialogs->boxes.size(), 1u);
}

class ThrowingCreate : public TForm1 {
public:
    using TForm1::TForm1;
    // Puts a throwing handler under the published name FormCreate, in place of the form's own one.
    vcl::PublishedMethods Methods() override {
        auto m = TForm1::Methods();
        m[u"FormCreate"] = vcl::TNotifyEvent([](vcl::TObject*) { throw vcl::Exception(u"create failed"); });
        return m;
    }
};

// The exception from FormCreate is shown once, and CreateForm still returns a form whose window
// handle exists.
TEST(ErrorHandling, AnErrorInFormCreateIsShownAndTheWindowIsStillCreated) {
    Harness h;
    auto* form = h.app->CreateForm<ThrowingCreate>();
    ASSERT_NE(form->Handle(), nullptr);
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].text, u"create failed");
}

TEST(Styles, FoundByItsOwnNameWithoutRegardToCase) {
    Harness h;
    // The style name is matched without regard to case, and the active style reports the name
    // exactly as the style data spells it.
    EXPECT_TRUE(h.app->StyleManager().TrySetStyle(u"windows11 POLAR light", true));
    ASSERT_NE(h.app->StyleManager().ActiveStyle(), nullptr);
    EXPECT_EQ(h.app->StyleManager().ActiveStyle()->Name, u"Windows11 Polar Light");
    EXPECT_TRUE(h.dialogs->boxes.empty());
    // Uppercasing the resource name does not find the style, because the lookup uses the name
    // inside the style data.
    EXPECT_FALSE(h.app->StyleManager().TrySetStyle(u"WINDOWSPOLARLIGHT", false)) << "the resource name is not the style name";
}

TEST(Styles, MissingStyleShowsTheErrorBoxAndKeepsTheSystemLook) {
    Harness h(WithLayout(RealLayout()));
    // A style manager over an empty resource table, so every style lookup fails.
    vcl::Resources none(std::vector<vcl::ResourceEntry>{});
    vcl::TStyleManager styles(none, h.app->Toolkit(), *h.dialogs);
    EXPECT_FALSE(styles.TrySetStyle(u"Windows11 Polar Light", true));
    EXPECT_EQ(styles.ActiveStyle(), nullptr);
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].caption, u"Error");
    EXPECT_EQ(h.dialogs->boxes[0].text, u"Style 'Windows11 Polar Light' not found");
    EXPECT_EQ(h.dialogs->boxes[0].icon, vcl::TMsgIcon::Error);
    EXPECT_EQ(h.dialogs->boxes[0].buttons, std::vector<String>{u"&Close"});
    // With false as the second argument, a failed lookup adds no box, so the count stays 1.
    EXPECT_FALSE(styles.TrySetStyle(u"Nope", false));
    EXPECT_EQ(h.dialogs->boxes.size(), 1u);
}

TEST(Styles, StyleDataNeedsAName) {
    // Data without a Name line is refused. So is any line that is not a key = value pair, even
    // when a Name is present.
    EXPECT_FALSE(vcl::ParseStyle("window = #fff\n"));
    EXPECT_FALSE(vcl::ParseStyle("Name = X\nbroken line\n"));
    // A line starting with '#' is skipped, and button.face fills Colors.buttonFace.
    auto s = vcl::ParseStyle("# c\nName = Polar\nbutton.face = #fbfbfb\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Name, u"Polar");
    EXPECT_EQ(s->Colors.buttonFace, (vcl::Color{0xfb, 0xfb, 0xfb}));
}

// ParseColor accepts '#' with six hex digits in either case, or three digits each doubled (#fa0 →
// ff aa 00). Anything else gives nullopt: no '#', five digits, a non-hex digit, a colour name, or
// an empty string.
TEST(Styles, ColoursAreReadOnceWithTheLooksFallbacks) {
    struct Row {
        const char* value;
        std::optional<vcl::Color> color;
    } rows[] = {{"#005fb8", vcl::Color{0x00, 0x5f, 0xb8}},
                {"#ABCDEF", vcl::Color{0xab, 0xcd, 0xef}},
                {"#fa0", vcl::Color{0xff, 0xaa, 0x00}},
                {"005fb8", std::nullopt},
                {"#05fb8", std::nullopt},
                {"#00gfb8", std::nullopt},
                {"red", std::nullopt},
                {"", std::nullopt}};
    for (const auto& r : rows) {
        EXPECT_EQ(vcl::ParseColor(r.value), r.color) << r.value;
        // An unknown key does not make the style fail, and an unreadable focus.accent leaves the
        // default StyleColors value in place.
        auto s = vcl::ParseStyle(std::string("Name = X\nfocus.accent = ") + r.value + "\nunknown.key = #000000\n");
        ASSERT_TRUE(s) << r.value;
        EXPECT_EQ(s->Colors.focusAccent, r.color.value_or(vcl::StyleColors{}.focusAccent))
            << r.value << ": a colour this reader cannot take keeps the look's own";
    }
    auto shipped = vcl::ParseStyle("Name = Y\nwindow = #f3f3f3\n");
    ASSERT_TRUE(shipped);
    // A key never set in the data keeps its default; selection is 00 78 d4.
    EXPECT_EQ(shipped->Colors.selection, (vcl::Color{0x00, 0x78, 0xd4})) << "unset: the look's own";
}

TEST(Edit, KeystrokesGoThroughOnKeyPressBeforeTheField) {
    Harness h;
    TForm1& form = h.CreateForm();
    FakeView& view = h.engine->Ready();
    // Clears whatever navigations the view recorded before this point, so only those caused by the
    // keys below are counted.
    view.navigations.clear();
    // Keys are fed through the native widget's KeyEvents, so each key passes OnKeyPress before the
    // field gets it.
    vcl::native::KeyEvents& keys = *Native(*form.edtURL).keys;
    form.edtURL->SetText(u"ex.org");
    EXPECT_EQ(keys.KeyPress(u'a'), u'a');
    EXPECT_EQ(keys.KeyPress(u'\n'), u'\n') << "a line feed reaches the field";
    EXPECT_TRUE(view.navigations.empty());
    EXPECT_EQ(keys.KeyPress(u'\r'), 0) << "Enter never reaches the field";
    EXPECT_EQ(view.navigations, std::vector<String>{u"https://ex.org"});
    // The handler may change the key through its reference: 'a' becomes 0 and is dropped, and any
    // other key becomes 'Z'.
    form.edtURL->OnKeyPress = [](vcl::TObject*, char16_t& k) { k = k == u'a' ? 0 : u'Z'; };
    EXPECT_EQ(keys.KeyPress(u'a'), 0);
    EXPECT_EQ(keys.KeyPress(u'b'), u'Z');
}

TEST(Edit, SettingTheSameTextChangesNothing) {
    Harness h;
    TForm1& form = h.CreateForm();
    // Counts native text changes relative to the count after creation, since creation may already
    // have set text.
    const int before = Native(*form.edtURL).textChanges;
    // The same text the field already holds (shown by the unchanged count) must not reach the
    // native widget again.
    form.edtURL->SetText(u"https://www.selvara.com");
    EXPECT_EQ(Native(*form.edtURL).textChanges, before);
    form.edtURL->SetText(u"other");
    EXPECT_EQ(Native(*form.edtURL).textChanges, before + 1);
    form.SetCaption(u"Form1");
    // SetCaption with the current caption leaves the window's count at the single change made when
    // the window was created.
    EXPECT_EQ(h.Window().widget.textChanges, 1) << "only the caption the window was made with";
}

TEST(Text, Utf8ConversionsReplaceWhatCannotBeCarried) {
    EXPECT_EQ(vcl::ToUtf8(u"a\U0001F600中"), "a\xF0\x9F\x98\x80\xE4\xB8\xAD");
    // A lone high surrogate at the end becomes U+FFFD, encoded EF BF BD. A lone low surrogate
    // becomes U+FFFD too, and the x after it is kept.
    EXPECT_EQ(vcl::ToUtf8(u"\xd83d"), "\xEF\xBF\xBD");
    EXPECT_EQ(vcl::ToUtf8(u"\xdc00x"), "\xEF\xBF\xBDx");
    // Invalid UTF-8: each byte outside a well-formed sequence is one U+FFFD.
    struct Row {
        const char* in;
        const char16_t* out;
    } rows[] = {{"\xF0\x9F\x98\x80", u"\U0001F600"},
                {"\xC0\xAF", u"\xFFFD\xFFFD"},                  // overlong
                {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},          // an encoded surrogate
                {"\xE8\xAF", u"\xFFFD\xFFFD"},                  // cut in the middle
                {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
                {"\xFF" "a\xE4\xB8\xAD", u"\xFFFD" "a中"}};
    // Each byte that does not belong to a well-formed sequence gives its own U+FFFD. So C0 AF
    // gives two, ED A0 80 three, and F4 90 80 80 four.
    for (const auto& r : rows) EXPECT_EQ(vcl::FromUtf8(r.in), r.out) << r.in;
}


// After each step: whether a request the page makes by itself is refused.
TEST(LeavingPage, ThePageBeingLeftWaitsForThePersonsDocument) {
    using vcl::LeavingPage;
    using namespace std::chrono_literals;
    // Named values for the expected result after a step: true means the page's own request is
    // refused.
    constexpr bool kRefusing = true, kOpen = false;
    struct Step {
        LeavingStep step;
        bool refusing;
    };
    // Each case is a run of steps with the expected refusal after each one. The timing cases are
    // the edges: at 9999 ms it still refuses, and 1 ms more (10 s) opens it. A second
    // PersonNavigates at 9000 ms restarts the wait, so 18 s in all still refuses.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing asked", {{DocumentArrives(u"https://a/"), kOpen}}},
        {"until the document arrives", {{PersonNavigates(), kRefusing}, {DocumentArrives(u"https://home/"), kOpen}}},
        {"the page's navigation under way arrives first",
         {{PageNavigates(u"https://a/storm"), kOpen},
          {PersonNavigates(), kRefusing},
          {DocumentArrives(u"https://a/storm"), kRefusing},
          {DocumentArrives(u"https://home/"), kOpen}}},
        {"the page's navigation was replaced",
         {{PageNavigates(u"https://a/storm"), kOpen},
          {PersonNavigates(), kRefusing},
          {DocumentArrives(u"https://home/"), kOpen}}},
        {"a quick page may have several on the way",
         {{PageNavigates(u"https://a/x"), kOpen},
          {PersonNavigates(), kRefusing},
          {DocumentArrives(u"https://a/x"), kRefusing},
          {DocumentArrives(u"https://a/x"), kRefusing},
          {DocumentArrives(u"https://home/"), kOpen}}},
        {"one that arrived just before may have had others behind it",
         {{PageNavigates(u"https://a/x"), kOpen},
          {DocumentArrives(u"https://a/x"), kOpen},
          {PersonNavigates(), kRefusing},
          {DocumentArrives(u"https://a/x"), kRefusing},
          {DocumentArrives(u"https://home/"), kOpen}}},
        {"a page navigation long before is no straggler",
         {{PageNavigates(u"https://a/x"), kOpen},
          {TimePasses(2000ms), kOpen},
          {PersonNavigates(), kRefusing},
          {DocumentArrives(u"https://a/x"), kOpen}}},
        {"the page's navigation after the person's",
         {{PersonNavigates(), kRefusing},
          {PageNavigates(u"https://a/b"), kRefusing},
          {DocumentArrives(u"https://a/b"), kOpen}}},
        {"the page's process gone", {{PersonNavigates(), kRefusing}, {PageProcessGone(), kOpen}}},
        {"no document for ten seconds",
         {{PersonNavigates(), kRefusing}, {TimePasses(9999ms), kRefusing}, {TimePasses(1ms), kOpen}}},
        {"asking again starts the time again",
         {{PersonNavigates(), kRefusing},
          {TimePasses(9000ms), kRefusing},
          {PersonNavigates(), kRefusing},
          {TimePasses(9000ms), kRefusing}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeavingPage leaving;
        // A fixed start one hour past the clock's epoch, moved only by TimePasses steps, so the
        // rule never sees real time.
        auto now = LeavingPage::Clock::time_point{} + std::chrono::hours(1);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            switch (s.step.event) {
            case Leaving::PersonNavigates: leaving.PersonNavigated(now); break;
            case Leaving::PageNavigates: leaving.PageNavigated(s.step.uri, now); break;
            case Leaving::DocumentArrives: leaving.DocumentArrived(s.step.uri); break;
            case Leaving::PageProcessGone: leaving.PageGone(); break;
            // Passing time only moves the "now" given to later calls; the rule itself is not told.
            case Leaving::TimePasses: now += s.step.time; break;
            // Steps that belong to the window's handling are not part of this rule, so meeting one
            // here is a failure.
            default: ADD_FAILURE() << "step " << i << " is the window's, not the rule's"; break;
            }
            // After every step, Refuses for a page-made request must agree with Leaving.
            EXPECT_EQ(leaving.Refuses(now, false), s.refusing) << "after step " << i;
            EXPECT_EQ(leaving.Leaving(now), s.refusing) << "after step " << i;
            // A request the person made inside the page is never refused, at any step.
            EXPECT_FALSE(leaving.Refuses(now, true)) << "a request the person made in the page, after step " << i;
        }
    }
}

}  // namespace
}  // namespace selvara::test
