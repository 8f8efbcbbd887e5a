// The platform layer: stored layout, scaling, real GTK widgets, message boxes, styles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Fakes.h"

namespace selvara::test {
namespace {

using vcl::String;

struct Bounds {
    const char* name;
    int left, top, width, height;
};

// The stored layout at 96 dpi, with the toolbar already placed for the stored size.
const Bounds kStored[] = {
    {"EdgeBrowser1", 8, 48, 1418, 679}, {"Panel1", 19, 3, 1380, 38},   {"Button2", 80, 7, 75, 25},
    {"Button3", 192, 7, 75, 25},        {"Button4", 304, 7, 75, 25},   {"Button5", 408, 7, 75, 25},
    {"edtURL", 512, 7, 305, 23},        {"Button1", 832, 7, 89, 25},   {"Button6", 1008, 7, 75, 25},
    {"Button7", 1112, 7, 75, 25},       {"Button8", 1216, 6, 75, 25},
};

vcl::TControl* ControlByName(TForm1& f, const std::string& name) {
    vcl::TControl* all[] = {f.EdgeBrowser1, f.Panel1,  f.Button1, f.Button2, f.Button3, f.Button4,
                            f.Button5,      f.Button6, f.Button7, f.Button8, f.edtURL};
    for (auto* c : all)
        if (U8(c->Name()) == name) return c;
    return nullptr;
}

class XftDpi {
public:
    explicit XftDpi(int dpi) { Set(dpi); }
    ~XftDpi() { Set(96); }
    static void Set(int dpi) { g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr); }
};

TEST(StoredLayout, RealWidgetsSitWhereTheLayoutSaysAt96Dpi) {
    XftDpi dpi(96);
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    ASSERT_TRUE(PumpUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(form.Button8->Handle()), &a);
        return a.width == 75;
    }));
    EXPECT_EQ(form.ClientWidth(), 1434);
    EXPECT_EQ(form.ClientHeight(), 735);
    for (const Bounds& b : kStored) {
        SCOPED_TRACE(b.name);
        vcl::TControl* c = ControlByName(form, b.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ((std::array{c->Left(), c->Top(), c->Width(), c->Height()}),
                  (std::array{b.left, b.top, b.width, b.height}));
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(c->Handle()), &a);
        EXPECT_EQ((std::array{a.x, a.y, a.width, a.height}), (std::array{b.left, b.top, b.width, b.height}));
    }
    EXPECT_EQ(vcl::FromUtf8(gtk_button_get_label(GTK_BUTTON(form.Button2->Handle()))), u"\u2190 后退");
    EXPECT_EQ(vcl::FromUtf8(gtk_button_get_label(GTK_BUTTON(form.Button3->Handle()))), u"前进 \u2192");
    EXPECT_EQ(vcl::FromUtf8(gtk_window_get_title(GTK_WINDOW(form.Handle()))), u"Form1");
    EXPECT_NE(gtk_window_get_icon_list(GTK_WINDOW(form.Handle())), nullptr) << "the window uses the program's icon";
    form.Close();
}

TEST(StoredLayout, TabOrderRunsGoFirstAndTheAddressFieldLast) {
    Harness h;
    TForm1& form = h.CreateForm();
    GList* chain = nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    ASSERT_TRUE(gtk_container_get_focus_chain(GTK_CONTAINER(form.Panel1->Handle()), &chain));
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::vector<void*> got;
    for (GList* l = chain; l; l = l->next) got.push_back(l->data);
    g_list_free(chain);
    std::vector<void*> want = {form.Button1->Handle(), form.Button2->Handle(), form.Button3->Handle(),
                               form.Button4->Handle(), form.Button5->Handle(), form.Button6->Handle(),
                               form.Button7->Handle(), form.Button8->Handle(), form.edtURL->Handle()};
    EXPECT_EQ(got, want);
}

TEST(Scaling, FractionalDpiScalesEveryPositionSizeAndTheFont) {
    XftDpi dpi(144);
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    EXPECT_EQ(form.PixelsPerInch(), 144);
    EXPECT_EQ(form.ClientWidth(), 2151);
    EXPECT_EQ(form.ClientHeight(), 1103);  // 735 * 1.5 = 1102.5, rounded half away from zero
    EXPECT_EQ(form.FontHeight, -18);
    EXPECT_EQ(form.EdgeBrowser1->Left(), 12);
    EXPECT_EQ(form.EdgeBrowser1->Top(), 72);
    EXPECT_EQ(form.EdgeBrowser1->Width(), 2127);
    EXPECT_EQ(form.Button1->Width(), 134);  // 89 * 1.5 = 133.5
    EXPECT_EQ(form.Panel1->Width(), 2070);
    EXPECT_EQ(form.Panel1->Left(), (2127 - 2070) / 2);
    form.Close();
}

TEST(Scaling, MovingToAnotherDpiScalesAgain) {
    XftDpi dpi(96);
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    XftDpi::Set(192);
    EXPECT_EQ(form.PixelsPerInch(), 192);
    EXPECT_EQ(form.ClientWidth(), 2868);
    EXPECT_EQ(form.Button1->Width(), 178);
    EXPECT_EQ(form.Panel1->Left(), (form.EdgeBrowser1->Width() - form.Panel1->Width()) / 2);
    XftDpi::Set(96);
    EXPECT_EQ(form.ClientWidth(), 1434);
    EXPECT_EQ(form.Panel1->Left(), 19);
    form.Close();
}

TEST(Scaling, MulDivRoundsHalvesAwayFromZero) {
    EXPECT_EQ(vcl::MulDiv(735, 144, 96), 1103);
    EXPECT_EQ(vcl::MulDiv(-735, 144, 96), -1103);
    EXPECT_EQ(vcl::MulDiv(25, 120, 96), 31);  // 31.25
    EXPECT_EQ(vcl::MulDiv(7, 1, 0), -1);
}

// A resource table holding the real resources with the stored layout replaced.
vcl::Resources WithLayout(const std::string& text) {
    static std::vector<std::string> keep;
    keep.push_back(text);
    std::vector<vcl::ResourceEntry> entries{{"RCDATA", "TFORM1", keep.back()}};
    const vcl::Resources real = AppResources();
    for (const auto* e : real.All("VCLSTYLE")) entries.push_back(*e);
    return vcl::Resources(entries);
}

std::string RealLayout() { return std::string(AppResources().Find("RCDATA", "TFORM1")->data); }

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

struct BrokenLayout {
    const char* what;
    std::string from, to;
    const char16_t* message;
};

class Broken : public ::testing::TestWithParam<BrokenLayout> {};

TEST_P(Broken, IsAFatalStartUpErrorWithExitCode1) {
    const BrokenLayout& c = GetParam();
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
        std::string n = info.param.what;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Layout, ParsesStringsJoinedWithCodeUnits) {
    auto root = vcl::layout::Parse("object A: TX\n  S = 'a''b' + #8592 + ' c'\n  N = -12\n  B = True\n  E = []\nend\n");
    ASSERT_EQ(root.properties.size(), 4u);
    EXPECT_EQ(vcl::layout::AsString(root.properties[0]), u"a'b\u2190 c");
    EXPECT_EQ(vcl::layout::AsInt(root.properties[1]), -12);
    EXPECT_TRUE(vcl::layout::AsBool(root.properties[2]));
    EXPECT_TRUE(vcl::layout::AsSet(root.properties[3]).empty());
}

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
    EXPECT_EQ(form.edtURL->KeyPress(u'a'), 0);
    EXPECT_EQ(h.dialogs->boxes.size(), 1u);
}

class ThrowingCreate : public TForm1 {
public:
    using TForm1::TForm1;
    vcl::PublishedMethods Methods() override {
        auto m = TForm1::Methods();
        m[u"FormCreate"] = vcl::TNotifyEvent([](vcl::TObject*) { throw vcl::Exception(u"create failed"); });
        return m;
    }
};

TEST(ErrorHandling, AnErrorInFormCreateIsShownAndTheWindowIsStillCreated) {
    Harness h;
    auto* form = h.app->CreateForm<ThrowingCreate>();
    ASSERT_NE(form->Handle(), nullptr);
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].text, u"create failed");
}

TEST(Styles, FoundByItsOwnNameWithoutRegardToCase) {
    Harness h;
    EXPECT_TRUE(h.app->StyleManager().TrySetStyle(u"windows11 POLAR light", true));
    ASSERT_NE(h.app->StyleManager().ActiveStyle(), nullptr);
    EXPECT_EQ(h.app->StyleManager().ActiveStyle()->Name, u"Windows11 Polar Light");
    EXPECT_TRUE(h.dialogs->boxes.empty());
    EXPECT_FALSE(h.app->StyleManager().TrySetStyle(u"WINDOWSPOLARLIGHT", false)) << "the resource name is not the style name";
}

TEST(Styles, MissingStyleShowsTheErrorBoxAndKeepsTheSystemLook) {
    Harness h(WithLayout(RealLayout()));
    vcl::Resources none(std::vector<vcl::ResourceEntry>{});
    vcl::TStyleManager styles(none, *SharedToolkit(), *h.dialogs);
    EXPECT_FALSE(styles.TrySetStyle(u"Windows11 Polar Light", true));
    EXPECT_EQ(styles.ActiveStyle(), nullptr);
    ASSERT_EQ(h.dialogs->boxes.size(), 1u);
    EXPECT_EQ(h.dialogs->boxes[0].caption, u"Error");
    EXPECT_EQ(h.dialogs->boxes[0].text, u"Style 'Windows11 Polar Light' not found");
    EXPECT_EQ(h.dialogs->boxes[0].icon, vcl::TMsgIcon::Error);
    EXPECT_EQ(h.dialogs->boxes[0].buttons, std::vector<String>{u"&Close"});
    EXPECT_FALSE(styles.TrySetStyle(u"Nope", false));
    EXPECT_EQ(h.dialogs->boxes.size(), 1u);
}

TEST(Styles, StyleDataNeedsAName) {
    EXPECT_FALSE(vcl::ParseStyle("window = #fff\n"));
    EXPECT_FALSE(vcl::ParseStyle("Name = X\nbroken line\n"));
    auto s = vcl::ParseStyle("# c\nName = Polar\nbutton.face = #fbfbfb\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Name, u"Polar");
    EXPECT_EQ(s->Colors.at("button.face"), "#fbfbfb");
}

// Sends a key press to a widget the way the X server would deliver it.
void SendKey(GtkWidget* w, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    e->key.state = state;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
    gtk_widget_event(w, e);
    gdk_event_free(e);
}

TEST(Edit, KeystrokesGoThroughOnKeyPressBeforeTheField) {
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    FakeView& view = h.engine->Ready();
    view.navigations.clear();
    GtkWidget* entry = GTK_WIDGET(form.edtURL->Handle());
    gtk_widget_grab_focus(entry);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(entry); }));
    form.edtURL->SetText(u"");
    std::vector<char16_t> seen;
    auto original = form.edtURL->OnKeyPress;
    form.edtURL->OnKeyPress = [&](vcl::TObject* s, char16_t& k) {
        seen.push_back(k);
        original(s, k);
    };
    for (guint kv : {GDK_KEY_e, GDK_KEY_x, GDK_KEY_period, GDK_KEY_o, GDK_KEY_r, GDK_KEY_g}) SendKey(entry, kv);
    SendKey(entry, gdk_unicode_to_keyval(0x4E2D));  // 中
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中");
    SendKey(entry, GDK_KEY_j, GDK_CONTROL_MASK);
    EXPECT_TRUE(view.navigations.empty()) << "a line feed opens nothing";
    SendKey(entry, GDK_KEY_Return);
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], u"https://ex.org中");
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中") << "Enter never reaches the field";
    EXPECT_EQ(seen, (std::vector<char16_t>{u'e', u'x', u'.', u'o', u'r', u'g', u'中', u'\n', u'\r'}));

    form.edtURL->OnKeyPress = [](vcl::TObject*, char16_t& k) { k = k == u'a' ? 0 : u'Z'; };
    SendKey(entry, GDK_KEY_a);
    SendKey(entry, GDK_KEY_b);
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中Z") << "zero swallows, another code unit replaces";
    form.Close();
}

TEST(Edit, SettingTheSameTextChangesNothing) {
    Harness h;
    TForm1& form = h.CreateForm();
    int changes = 0;
    g_signal_connect_swapped(form.edtURL->Handle(), "changed", G_CALLBACK(+[](int* n) { ++*n; }), &changes);
    form.edtURL->SetText(u"https://www.selvara.com");
    EXPECT_EQ(changes, 0);
    form.edtURL->SetText(u"other");
    EXPECT_GT(changes, 0);
}

TEST(Environment, ExpandsAsWindowsDoes) {
    auto lookup = [](const String& n) -> std::optional<String> {
        if (n == u"LOCALAPPDATA") return u"/home/u/.local/share";
        if (n == u"EMPTY") return u"";
        return std::nullopt;
    };
    struct Row {
        const char16_t* in;
        const char16_t* out;
    } rows[] = {{u"%LOCALAPPDATA%\\bds.exe.WebView2", u"/home/u/.local/share\\bds.exe.WebView2"},
                {u"%UNDEFINED%\\x", u"%UNDEFINED%\\x"},
                {u"a%EMPTY%b", u"ab"},
                {u"100%", u"100%"},
                {u"%%", u"%%"},
                {u"%UNDEFINED%LOCALAPPDATA%", u"%UNDEFINED%LOCALAPPDATA%"},
                {u"", u""}};
    for (const auto& r : rows) EXPECT_EQ(vcl::ExpandEnvironmentStrings(r.in, lookup), r.out) << U8(r.in);
}

TEST(Environment, LocalAppDataStandsForTheDesktopDataFolder) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* n : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) {
        const char* v = getenv(n);
        saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
    }
    unsetenv("LOCALAPPDATA");
    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(vcl::native::GetEnvironmentVariable(u"LOCALAPPDATA"), u"/home/u/.local/share");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(vcl::native::GetEnvironmentVariable(u"localappdata"), u"/home/u/.local/share");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(vcl::native::GetEnvironmentVariable(u"LOCALAPPDATA"), u"/data");
    setenv("LOCALAPPDATA", "/win", 1);
    EXPECT_EQ(vcl::native::GetEnvironmentVariable(u"LOCALAPPDATA"), u"/win");
    EXPECT_EQ(vcl::native::UserDataPath(u"/data\\bds.exe.WebView2"), u"/data/bds.exe.WebView2");
    for (const auto& s : saved) {
        if (s.value) setenv(s.name, s.value->c_str(), 1);
        else unsetenv(s.name);
    }
}

TEST(Text, Utf8ConversionsReplaceWhatCannotBeCarried) {
    EXPECT_EQ(vcl::ToUtf8(u"a\U0001F600中"), "a\xF0\x9F\x98\x80\xE4\xB8\xAD");
    EXPECT_EQ(vcl::ToUtf8(u"\xd83d"), "\xEF\xBF\xBD");
    EXPECT_EQ(vcl::ToUtf8(u"\xdc00x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(vcl::FromUtf8("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(vcl::FromUtf8("\xC0\xAF"), u"\xFFFD\xFFFD");
    EXPECT_EQ(vcl::FromUtf8("\xED\xA0\x80"), u"\xFFFD");
}

}  // namespace
}  // namespace selvara::test

namespace selvara::test {
namespace {

TEST(StoredLayout, ResizingTheRealWindowAppliesAnchorsThenPlacesTheToolbar) {
    Harness h;
    TForm1& form = h.CreateForm();
    form.Show();
    GtkWindow* window = GTK_WINDOW(form.Handle());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    gtk_window_resize(window, 1000, 800);
    EXPECT_TRUE(PumpUntil([&] { return form.ClientWidth() == 1000; }))
        << "client width " << form.ClientWidth();
    EXPECT_EQ(form.EdgeBrowser1->Width(), 984);
    EXPECT_EQ(form.EdgeBrowser1->Height(), 744);
    EXPECT_EQ(form.Panel1->Left(), -198);
    GtkAllocation a;
    ASSERT_TRUE(PumpUntil([&] {
        gtk_widget_get_allocation(GTK_WIDGET(form.Panel1->Handle()), &a);
        return a.x == -198;
    }));
    gtk_widget_get_allocation(GTK_WIDGET(form.EdgeBrowser1->Handle()), &a);
    EXPECT_EQ((std::array{a.x, a.y, a.width, a.height}), (std::array{8, 48, 984, 744}));
    form.Close();
}

}  // namespace
}  // namespace selvara::test

namespace selvara::test {
namespace {

TEST(Edit, HoldsMoreThanGtksOwnBufferWould) {
    Harness h;
    TForm1& form = h.CreateForm();
    String big(1 << 20, u'x');
    big.replace(0, 18, u"www.selvara.com/a?");
    form.edtURL->SetText(big);
    EXPECT_EQ(form.edtURL->Text().size(), big.size());
    GtkEditable* ed = GTK_EDITABLE(form.edtURL->Handle());
    gint pos = 5;
    gtk_editable_insert_text(ed, "\xE4\xB8\xAD", -1, &pos);  // 中, inside the text
    EXPECT_EQ(form.edtURL->Text().substr(0, 8), u"www.s中el");
    gtk_editable_delete_text(ed, 5, 6);
    EXPECT_EQ(form.edtURL->Text(), big);
    FakeView& view = h.engine->Ready();
    view.navigations.clear();
    form.Button1->Click();
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], u"https://" + big) << "nothing of the entry is lost";
}

}  // namespace
}  // namespace selvara::test
