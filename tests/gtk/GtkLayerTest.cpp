// The GTK backend: real widgets at the layer's positions, GTK's DPI setting,
// keystrokes as the X server delivers them, and the desktop's data folder.
#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fakes.h"
#include "webkit/Loader.h"
#include "toolkit/Toolkit.h"
#include "toolkit/UserData.h"
#include "GtkHarness.h"

namespace selvara::test {
namespace {

using vcl::String;

// Counts the pixbufs in the window's icon list, so 0 means no icon has been set yet.
guint IconSizes(GtkWindow* window) {
    const vcl::gtk::OwnedList icons(gtk_window_get_icon_list(window));
    return g_list_length(icons.get());
}

// Sets GTK's gtk-xft-dpi, which is in 1024ths of a dot per inch: 96 becomes 98304. The destructor
// goes back to 96, so the next test starts there.
class XftDpi {
public:
    explicit XftDpi(int dpi) { Set(dpi); }
    ~XftDpi() { Set(96); }
    static void Set(int dpi) { g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi * 1024, nullptr); }
};

TEST(StoredLayout, RealWidgetsSitWhereTheLayoutSaysAt96Dpi) {
    XftDpi dpi(96);
    GtkHarness h;
    TForm1& form = h.CreateForm();
    form.Show();
    // Button8 reaching 75 pixels wide shows that GTK has laid the form out, so allocations can be
    // read.
    ASSERT_TRUE(PumpUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(form.Button8->Handle()), &a);
        return a.width == 75;
    }));
    EXPECT_EQ(form.ClientWidth(), 1434);
    EXPECT_EQ(form.ClientHeight(), 735);
    // Each control is checked twice, in the layer's own numbers and in GTK's allocation, and both
    // must match the stored bounds.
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
    // No page gives a title here: the icon comes when it stops waiting for one.
    EXPECT_TRUE(PumpUntil([&] { return IconSizes(GTK_WINDOW(form.Handle())) == 7; }, 60000))
        << "once on screen, the window uses every size of the program's icon";
    form.Close();
}

// A solid, opaque square PNG, size by size pixels, encoded in memory to feed WindowIcon.
std::string Png(int size) {
    const auto pixbuf =
        vcl::gtk::GObjectRef<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
    gdk_pixbuf_fill(pixbuf.get(), 0x336699ff);
    vcl::gtk::GMemory<gchar> data;
    gsize bytes = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), data.Out(), &bytes, "png", nullptr, nullptr));
    return std::string(data.get(), bytes);
}

TEST(StoredLayout, TheIconWaitsUntilTheWindowIsOnScreen) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    FakeView& view = h.engine->Ready();
    GtkWindow* window = GTK_WINDOW(form.Handle());
    // The engine is ready but the window is not yet shown.
    EXPECT_EQ(IconSizes(window), 0u) << "nothing decoded before the window is shown";
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    // The title is raised only after mapping, because a title that arrives on screen is what
    // releases the icon.
    view.RaiseTitle(u"Selvara home");
    EXPECT_TRUE(PumpUntil([&] { return IconSizes(window) > 0; })) << "the first page's title brings it";
    form.Close();
}

// The window is on screen once the X server says so, and then whatever it
// set off has run: an icon due then would have been set.
void ShowAndSettle(GtkWindow* window) {
    // Set from the map-event handler. Returning FALSE lets GTK's own handlers still see the event.
    bool mapped = false;
    const vcl::gtk::SignalConnection seen(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) {
                                              *static_cast<bool*>(p) = true;
                                              return FALSE;
                                          }),
                                          &mapped);
    gtk_widget_show(GTK_WIDGET(window));
    ASSERT_TRUE(PumpUntil([&] { return mapped; }));
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

TEST(WindowIcon, OnScreenItWaitsForTheFirstTitleThere) {
    const vcl::gtk::OwnedWidget<GtkWindow> window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    gtk_window_set_title(window.get(), "Form1");
    // A 10-minute wait (600000 ms), so only the title, never the timeout, can bring the icon
    // within this test.
    vcl::gtk::WindowIcon icon(window.get(), 10 * 60 * 1000);
    icon.Set({Png(16), Png(32)});
    // Set before showing, so it must not count as the first title on screen: the check that
    // follows still expects no icon.
    gtk_window_set_title(window.get(), "Still the window's own");
    ShowAndSettle(window.get());
    EXPECT_EQ(IconSizes(window.get()), 0u) << "not while the engine's processes start";
    gtk_window_set_title(window.get(), "Selvara home");
    // Two PNGs were given, so two sizes are expected.
    EXPECT_TRUE(PumpUntil([&] { return IconSizes(window.get()) == 2; }));
}

TEST(WindowIcon, AWindowThatNeverGetsATitleGetsItsIconAnyway) {
    const vcl::gtk::OwnedWidget<GtkWindow> window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    // With no title ever set, the 50 ms timeout is the only thing that can bring the icon.
    vcl::gtk::WindowIcon icon(window.get(), 50);
    icon.Set({Png(16)});
    ShowAndSettle(window.get());
    EXPECT_TRUE(PumpUntil([&] { return IconSizes(window.get()) == 1; }));
}


TEST(WindowIcon, ASizeThatIsNoImageIsReportedAndTheOthersAreUsed) {
    const vcl::gtk::OwnedWidget<GtkWindow> window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    // The PNG signature, then nothing.
    const std::string png16 = Png(16), png32 = Png(32), cut = png32.substr(0, 8);
    // A timeout of 0, and the window is shown directly, so decoding happens on the first pumps.
    vcl::gtk::WindowIcon icon(window.get(), 0);
    // Two good sizes, "not an image" (12 bytes) and an 8-byte PNG signature. Only the two good
    // ones end up in the list.
    icon.Set({png16, "not an image", cut, png32});
    // stderr is captured before showing, since the bad sizes are reported when they are decoded,
    // not when Set is called.
    testing::internal::CaptureStderr();
    gtk_widget_show(GTK_WIDGET(window.get()));
    const bool set = PumpUntil([&] { return IconSizes(window.get()) > 0; });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(set);
    EXPECT_EQ(IconSizes(window.get()), 2u);
    // Each bad size is reported with its own byte count, 12 and 8.
    for (size_t bytes : {size_t{12}, cut.size()}) {
        const std::string said = "selvara-browser: a size of the window's icon (" + std::to_string(bytes) +
                                 " bytes) cannot be read: ";
        EXPECT_NE(err.find(said), std::string::npos) << err;
    }
}

TEST(StoredLayout, TabOrderRunsGoFirstAndTheAddressFieldLast) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    vcl::gtk::OwnedList chain;
    // gtk_container_get_focus_chain is deprecated in GTK 3, so the warning is silenced around it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    ASSERT_TRUE(gtk_container_get_focus_chain(GTK_CONTAINER(form.Panel1->Handle()), chain.Out()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::vector<void*> got;
    for (GList* l = chain.get(); l; l = l->next) got.push_back(l->data);
    std::vector<void*> want = {form.Button1->Handle(), form.Button2->Handle(), form.Button3->Handle(),
                               form.Button4->Handle(), form.Button5->Handle(), form.Button6->Handle(),
                               form.Button7->Handle(), form.Button8->Handle(), form.edtURL->Handle()};
    EXPECT_EQ(got, want);
}

// At 144 dpi everything is 1.5 times its 96 dpi value: 1434 becomes 2151, the page area's 8 and 48
// become 12 and 72, its 1418 width becomes 2127, and Panel1's 1380 becomes 2070.
TEST(Scaling, FractionalDpiScalesEveryPositionSizeAndTheFont) {
    XftDpi dpi(144);
    GtkHarness h;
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
    // Panel1's Left is (page width − panel width) / 2, truncated: (2127 − 2070) / 2 = 28.5, which
    // gives 28.
    EXPECT_EQ(form.Panel1->Left(), 28);  // centred over the page area, 28.5 toward zero
    form.Close();
}

TEST(Scaling, MovingToAnotherDpiScalesAgain) {
    XftDpi dpi(96);
    GtkHarness h;
    TForm1& form = h.CreateForm();
    form.Show();
    // Changing the setting on a form that is already shown rescales it from its 96 dpi values,
    // twice: 1434 becomes 2868, 89 becomes 178, and the panel's Left is (2836 − 2760) / 2 = 38.
    XftDpi::Set(192);
    EXPECT_EQ(form.PixelsPerInch(), 192);
    EXPECT_EQ(form.ClientWidth(), 2868);
    EXPECT_EQ(form.Button1->Width(), 178);
    EXPECT_EQ(form.EdgeBrowser1->Width(), 2836);
    EXPECT_EQ(form.Panel1->Width(), 2760);
    EXPECT_EQ(form.Panel1->Left(), 38);
    // Going back to 96 restores the stored sizes, with Left (1418 − 1380) / 2 = 19.
    XftDpi::Set(96);
    EXPECT_EQ(form.ClientWidth(), 1434);
    EXPECT_EQ(form.Panel1->Left(), 19);
    form.Close();
}

// Each key goes to the window first, as the X server delivers it, and on to the field.
TEST_F(ShownForm, KeystrokesGoThroughOnKeyPressBeforeTheField) {
    // Drops anything recorded while the form was being set up, so the checks below see only these
    // keys.
    view.navigations.clear();
    GtkWidget* entry = GTK_WIDGET(form.edtURL->Handle());
    gtk_widget_grab_focus(entry);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(entry); }));
    form.edtURL->SetText(u"");
    std::vector<char16_t> seen;
    // The recorder calls the form's own handler, so it observes the keys without changing what
    // they do.
    auto original = form.edtURL->OnKeyPress;
    form.edtURL->OnKeyPress = [&](vcl::TObject* s, char16_t& k) {
        seen.push_back(k);
        original(s, k);
    };
    for (guint kv : {GDK_KEY_e, GDK_KEY_x, GDK_KEY_period, GDK_KEY_o, GDK_KEY_r, GDK_KEY_g}) PressKey(window, kv);
    PressKey(window, gdk_unicode_to_keyval(0x4E2D));  // 中
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中");
    // Ctrl+J arrives as '\n' (it appears in seen) and must not navigate.
    PressKey(window, GDK_KEY_j, GDK_CONTROL_MASK);
    EXPECT_TRUE(view.navigations.empty()) << "a line feed opens nothing";
    PressKey(window, GDK_KEY_Return);
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], u"https://ex.org中");
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中") << "Enter never reaches the field";
    EXPECT_EQ(seen, (std::vector<char16_t>{u'e', u'x', u'.', u'o', u'r', u'g', u'中', u'\n', u'\r'}));

    // 'a' is set to 0 and dropped. Every other key becomes 'Z', so 'b' inserts 'Z'.
    form.edtURL->OnKeyPress = [](vcl::TObject*, char16_t& k) { k = k == u'a' ? 0 : u'Z'; };
    PressKey(window, GDK_KEY_a);
    PressKey(window, GDK_KEY_b);
    EXPECT_EQ(form.edtURL->Text(), u"ex.org中Z") << "zero swallows, another code unit replaces";
}

TEST(Edit, SettingTheSameTextChangesNothing) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    int changes = 0;
    // The swapped connection passes &changes as the callback's only argument, which counts each
    // "changed" signal.
    g_signal_connect_swapped(form.edtURL->Handle(), "changed", G_CALLBACK(+[](int* n) { ++*n; }), &changes);
    // The field already holds this address after CreateForm, so setting it again must emit no
    // "changed".
    form.edtURL->SetText(u"https://www.selvara.com");
    EXPECT_EQ(changes, 0);
    form.edtURL->SetText(u"other");
    EXPECT_GT(changes, 0);
}

// Only the rows where nothing is loaded in (unset, empty, or separators only) expect deep binding.
// Any preload, audit library or system-wide preload turns it off.
TEST(EngineModule, BindsToItsOwnLibrariesOnlyWhenNothingIsInterposed) {
    struct Row {
        const char* preload;
        const char* audit;
        bool systemPreload;
        bool deep;
    } rows[] = {
        {nullptr, nullptr, false, true},
        {"", "", false, true},
        {" : ", nullptr, false, true},  // separators only: nothing is loaded
        {"/usr/lib/x86_64-linux-gnu/libjemalloc.so.2", nullptr, false, false},
        {"libgtk3-nocsd.so.0", nullptr, false, false},
        {nullptr, "/usr/lib/audit.so", false, false},
        {nullptr, nullptr, true, false},
    };
    for (const auto& r : rows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Under these sanitizers every row expects false.
        const bool expected = false;  // the sanitizer's runtime is itself interposed
#else
        const bool expected = r.deep;
#endif
        EXPECT_EQ(vcl::webkit::MayBindDeeply(r.preload, r.audit, r.systemPreload), expected)
            << (r.preload ? r.preload : "(unset)") << " / " << (r.audit ? r.audit : "(unset)") << " / " << r.systemPreload;
    }
}

TEST(EngineModule, NeedsARenderNodeNotJustACard) {
    struct Row {
        std::vector<std::string> entries;
        bool gpu;
    } rows[] = {
        {{}, false},
        {{"card0"}, false},  // a display controller alone (a virtual machine's, say)
        {{"card0", "by-path"}, false},
        {{"renderD128"}, true},
        {{"card0", "card1", "renderD129"}, true},
    };
    for (const auto& r : rows) {
        // Each row gets its own temporary folder with empty files named as the row's entries.
        const vcl::gtk::GMemory<char> dir(g_dir_make_tmp("selvara-dri-XXXXXX", nullptr));
        ASSERT_TRUE(dir);
        const std::string folder = dir.get();
        for (const auto& e : r.entries) g_file_set_contents((folder + "/" + e).c_str(), "", 0, nullptr);
        // Only the rows holding a renderD entry expect a GPU. card entries and by-path alone do
        // not count.
        EXPECT_EQ(vcl::webkit::HasRenderNode(folder.c_str()), r.gpu) << testing::PrintToString(r.entries);
        // The files go first, because g_rmdir removes only an empty folder.
        for (const auto& e : r.entries) g_remove((folder + "/" + e).c_str());
        g_rmdir(folder.c_str());
    }
}

TEST(EngineModule, AMissingDeviceFolderMeansNoGpu) {
    // Neither a missing folder nor an empty path is an error; both simply mean no GPU.
    EXPECT_FALSE(vcl::webkit::HasRenderNode("/nonexistent/dri"));
    EXPECT_FALSE(vcl::webkit::HasRenderNode(""));
}

TEST(Environment, ExpandsAsWindowsDoes) {
    // Returns nullopt for a name that is not defined, which ExpandEnvironmentStrings must tell
    // apart from the empty value of EMPTY.
    auto lookup = [](const String& n) -> std::optional<String> {
        if (n == u"LOCALAPPDATA") return u"/home/u/.local/share";
        if (n == u"EMPTY") return u"";
        return std::nullopt;
    };
    struct Row {
        const char16_t* in;
        // An undefined reference stays as written, while an empty value removes its reference. A
        // lone '%' and "%%" are kept. In the sixth row the closing '%' of UNDEFINED is used up, so
        // "LOCALAPPDATA%" after it is not expanded.
        const char16_t* out;
    } rows[] = {{u"%LOCALAPPDATA%\\bds.exe.WebView2", u"/home/u/.local/share\\bds.exe.WebView2"},
                {u"%UNDEFINED%\\x", u"%UNDEFINED%\\x"},
                {u"a%EMPTY%b", u"ab"},
                {u"100%", u"100%"},
                {u"%%", u"%%"},
                {u"%UNDEFINED%LOCALAPPDATA%", u"%UNDEFINED%LOCALAPPDATA%"},
                {u"", u""}};
    for (const auto& r : rows) EXPECT_EQ(vcl::gtk::ExpandEnvironmentStrings(r.in, lookup), r.out) << U8(r.in);
}

TEST(Environment, LocalAppDataStandsForTheDesktopDataFolder) {
    // Only these three variables are touched below.
    const SavedEnvironment saved{"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
    unsetenv("LOCALAPPDATA");
    setenv("HOME", "/home/u", 1);
    unsetenv("XDG_DATA_HOME");
    // With neither LOCALAPPDATA nor XDG_DATA_HOME set, it falls back to HOME plus "/.local/share".
    EXPECT_EQ(vcl::gtk::GetEnvironmentVariable(u"LOCALAPPDATA"), u"/home/u/.local/share");
    // A relative XDG_DATA_HOME is ignored, as the XDG base-directory rules require, and the name
    // is matched without regard to case.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(vcl::gtk::GetEnvironmentVariable(u"localappdata"), u"/home/u/.local/share");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(vcl::gtk::GetEnvironmentVariable(u"LOCALAPPDATA"), u"/data");
    // An explicit LOCALAPPDATA wins over XDG_DATA_HOME.
    setenv("LOCALAPPDATA", "/win", 1);
    EXPECT_EQ(vcl::gtk::GetEnvironmentVariable(u"LOCALAPPDATA"), u"/win");
    // Backslashes in the stored Windows-style path become '/'.
    EXPECT_EQ(vcl::gtk::UserDataFolder(u"/data\\bds.exe.WebView2"), u"/data/bds.exe.WebView2");
}

TEST(StoredLayout, ResizingTheRealWindowAppliesAnchorsThenPlacesTheToolbar) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    form.Show();
    GtkWindow* window = GTK_WINDOW(form.Handle());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    // The window is asked for 1000 × 800; anchors keep the page area 16 wider and 56 taller than
    // it is, so it becomes 984 × 744.
    gtk_window_resize(window, 1000, 800);
    EXPECT_TRUE(PumpUntil([&] { return form.ClientWidth() == 1000; }))
        << "client width " << form.ClientWidth();
    EXPECT_EQ(form.EdgeBrowser1->Width(), 984);
    EXPECT_EQ(form.EdgeBrowser1->Height(), 744);
    // The centring rule gives (984 − 1380) / 2 = −198, since the panel is wider than the page
    // area.
    EXPECT_EQ(form.Panel1->Left(), -198);
    GtkAllocation a;
    // GTK's allocation follows the layer's numbers only after a layout pass, so this pumps until
    // it catches up.
    ASSERT_TRUE(PumpUntil([&] {
        gtk_widget_get_allocation(GTK_WIDGET(form.Panel1->Handle()), &a);
        return a.x == -198;
    }));
    gtk_widget_get_allocation(GTK_WIDGET(form.EdgeBrowser1->Handle()), &a);
    EXPECT_EQ((std::array{a.x, a.y, a.width, a.height}), (std::array{8, 48, 984, 744}));
    form.Close();
}

TEST(Edit, HoldsMoreThanGtksOwnBufferWould) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    // 1 << 20 is 1048576 code units, far past the 65535 characters a GtkEntryBuffer holds.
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

TEST(Caption, GtkShowsALoneSurrogateAsTheReplacementCharacter) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    FakeView& view = h.engine->Ready();
    // 17 letters A to Q and then a surrogate pair: the 18-unit cut keeps only the high surrogate
    // U+D83D.
    view.RaiseTitle(u"ABCDEFGHIJKLMNOPQ\U0001F600Z");
    EXPECT_EQ(form.Caption(), u"ABCDEFGHIJKLMNOPQ\xd83d ...  - Orlimar");
    // UTF-8 cannot encode a lone surrogate, so GTK's title shows U+FFFD in its place.
    EXPECT_EQ(vcl::FromUtf8(gtk_window_get_title(GTK_WINDOW(form.Handle()))), u"ABCDEFGHIJKLMNOPQ\xFFFD ...  - Orlimar");
}

}  // namespace
}  // namespace selvara::test
