// The GTK backend's keys and focus: GDK's keys as the layer names them, the
// window's keys before the focused widget, the browser host's focus notices,
// the session's language, and what a screen reader is told.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "AddressKeys.h"
#include "Fakes.h"
#include "GtkHarness.h"
#include "KeyEvents.h"
#include "toolkit/Toolkit.h"
#include "vcl/Permissions.h"

namespace selvara::test {
namespace {

using vcl::TFocusReason;
using vcl::TShortCut;

// Each row pairs a GDK keyval with the code VirtualKey should give. Lower- and upper-case letters
// give the same upper-case code, and keypad Enter and ISO_Left_Tab fold into Return and Tab. A
// zero means no code at all. The function keys run up from 0x70 for F1, so F12 is 0x70+11 = 0x7B
// and F24 is 0x70+23 = 0x87; F25 lies past that run and gets 0.
TEST(Keys, GdkKeysAsWindowsVirtualKeys) {
    struct Row {
        guint keyval;
        std::uint16_t vk;
    } rows[] = {
        {GDK_KEY_l, 'L'},          {GDK_KEY_L, 'L'},         {GDK_KEY_a, 'A'},           {GDK_KEY_z, 'Z'},
        {GDK_KEY_0, '0'},          {GDK_KEY_9, '9'},         {GDK_KEY_F1, 0x70},         {GDK_KEY_F6, vcl::vk::F6},
        {GDK_KEY_F12, 0x7B},       {GDK_KEY_F24, 0x87},      {GDK_KEY_Tab, vcl::vk::Tab}, {GDK_KEY_ISO_Left_Tab, vcl::vk::Tab},
        {GDK_KEY_Return, vcl::vk::Return}, {GDK_KEY_KP_Enter, vcl::vk::Return}, {GDK_KEY_Escape, vcl::vk::Escape},
        {GDK_KEY_Page_Down, 0x22}, {GDK_KEY_KP_5, 0x65},     {GDK_KEY_Delete, 0x2E},
        // No code: modifiers alone, letters of other scripts (found by their key instead), signs.
        {GDK_KEY_Control_L, 0},    {GDK_KEY_Alt_L, 0},       {GDK_KEY_Cyrillic_de, 0},   {GDK_KEY_eacute, 0},
        {GDK_KEY_F25, 0},          {GDK_KEY_VoidSymbol, 0},
    };
    // Every failure message carries gdk_keyval_name, so a failing row names its own key.
    for (const auto& r : rows) EXPECT_EQ(vcl::gtk::VirtualKey(r.keyval), r.vk) << gdk_keyval_name(r.keyval);
}

// Each row becomes a bare GdkEventKey for ShortCutOf. Ctrl, Alt (MOD1) and Shift become the
// shortcut's three flags, in that order. Num Lock (MOD2) is ignored, and Super turns the press
// into no shortcut. A modifier pressed alone, or a key with no code, is not known.
TEST(Keys, AKeyPressWithItsModifiers) {
    const auto C = GDK_CONTROL_MASK, A = GDK_MOD1_MASK, S = GDK_SHIFT_MASK;
    struct Row {
        guint keyval;
        guint state;
        guint16 keycode;  // 0: the keyval's own
        // nullopt means ShortCutOf must answer false for that press.
        std::optional<TShortCut> key;
    } rows[] = {
        {GDK_KEY_l, C, 0, TShortCut{'L', true, false, false}},
        {GDK_KEY_D, A | S, 0, TShortCut{'D', false, true, true}},
        {GDK_KEY_F6, 0, 0, TShortCut{vcl::vk::F6}},
        {GDK_KEY_ISO_Left_Tab, S, 0, TShortCut{vcl::vk::Tab, false, false, true}},
        {GDK_KEY_l, C | GDK_MOD2_MASK, 0, TShortCut{'L', true, false, false}},  // Num Lock on
        // On a Russian layout the L key types de: still Ctrl+L.
        {GDK_KEY_Cyrillic_de, C, vcl::gtk::KeycodeOf(GDK_KEY_l), TShortCut{'L', true, false, false}},
        {GDK_KEY_l, C | GDK_SUPER_MASK, 0, std::nullopt},  // the desktop's
        {GDK_KEY_Control_L, C, 0, std::nullopt},
        {GDK_KEY_eacute, 0, 0, std::nullopt},
    };
    for (const auto& r : rows) {
        GdkEventKey e{};
        e.type = GDK_KEY_PRESS;
        e.keyval = r.keyval;
        e.state = r.state;
        // A row with keycode 0 takes the hardware code of its own keyval. The Cyrillic row takes
        // the L key's code instead, so ShortCutOf can only answer 'L' by going through the
        // physical key rather than the keyval.
        e.hardware_keycode = r.keycode ? r.keycode : vcl::gtk::KeycodeOf(r.keyval);
        // Only the Control_L row is flagged as a modifier, as GDK flags a press of that key on its
        // own.
        e.is_modifier = r.keyval == GDK_KEY_Control_L;
        TShortCut key;
        const bool known = vcl::gtk::ShortCutOf(e, key);
        EXPECT_EQ(known, r.key.has_value()) << gdk_keyval_name(r.keyval);
        // The shortcut itself is compared only when both sides say there is one; a mismatch in
        // known is already reported above.
        if (known && r.key) {
            EXPECT_EQ(key, *r.key) << gdk_keyval_name(r.keyval);
        }
    }
}

// What a widget hears while GTK's main loop hands it an event, as the X
// server's would be handed.
TEST(Keys, AKeyIsKnownToBeHandledOnlyWhileItIs) {
    const vcl::gtk::OwnedWidget<> window(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_show(window.get());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window.get()); }));
    GdkWindow* gdkWindow = gtk_widget_get_window(window.get());
    struct Row {
        const char* signal;
        vcl::gtk::OwnedEvent event;
        bool byKey;
    } rows[] = {
        {"key-press-event", vcl::gtk::NewKeyEvent(GDK_KEY_PRESS, gdkWindow, GDK_KEY_Tab, 0, GDK_CURRENT_TIME), true},
        {"key-release-event", vcl::gtk::NewKeyEvent(GDK_KEY_RELEASE, gdkWindow, GDK_KEY_Tab, 0, GDK_CURRENT_TIME),
         true},
        {"focus-in-event", vcl::gtk::OwnedEvent(gdk_event_new(GDK_FOCUS_CHANGE)), false},
    };
    // The focus event is filled in after the table: it is an in-change, its window is set through
    // g_set_object so the event holds its own reference, and the default seat's keyboard is its
    // device.
    GdkEvent* focus = rows[2].event.get();
    focus->focus_change.in = TRUE;
    g_set_object(&focus->focus_change.window, gdkWindow);
    gdk_event_set_device(focus, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    // For each row, a handler on that row's signal records HandlingKey() while GTK hands the event
    // over. Key press and release must see true and the focus change false. The handler returns
    // FALSE, so the event goes on to the window's own handlers.
    for (auto& r : rows) {
        std::vector<bool> seen;
        // The connection ends with each turn of the loop, so an earlier row's handler never hears
        // a later row's event.
        const vcl::gtk::SignalConnection heard(
            window.get(), r.signal, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer s) -> gboolean {
                // The unary + turns the captureless lambda into a plain function pointer, which is
                // what G_CALLBACK casts.
                static_cast<std::vector<bool>*>(s)->push_back(vcl::gtk::HandlingKey());
                return FALSE;
            }),
            &seen);
        // gtk_main_do_event delivers the event at once, so seen is complete when it returns.
        gtk_main_do_event(r.event.get());
        EXPECT_EQ(seen, std::vector<bool>{r.byKey}) << r.signal;
    }
    // Outside any dispatch, the flag must be false again.
    EXPECT_FALSE(vcl::gtk::HandlingKey()) << "no event at all";
}

// The codeset after '.' and the modifier after '@' are dropped, and '_' becomes '-'. C, POSIX,
// C.UTF-8, the empty name and malformed names (a stray high byte, a space) all fall back to "en".
TEST(Language, LocaleNamesAsLanguageTags) {
    struct Row {
        const char* locale;
        const char16_t* tag;
    } rows[] = {{"zh_CN.UTF-8", u"zh-CN"}, {"zh_TW", u"zh-TW"},     {"zh", u"zh"},
                {"en_US.UTF-8", u"en-US"}, {"de_DE@euro", u"de-DE"}, {"sr_RS.UTF-8@latin", u"sr-RS"},
                {"C", u"en"},              {"POSIX", u"en"},         {"C.UTF-8", u"en"},
                {"", u"en"},               {"zh_CN\xff", u"en"},     {"en US", u"en"}};
    for (const auto& r : rows) EXPECT_EQ(vcl::gtk::LanguageTag(r.locale), r.tag) << r.locale;
}

// SavedEnvironment puts LANGUAGE back afterwards. UiLanguage is read anew on each call, takes the
// first entry of the colon-separated list, and sees a change made between calls.
TEST(Language, TheSessionsLanguageComesFromTheEnvironment) {
    const SavedEnvironment saved{"LANGUAGE"};
    setenv("LANGUAGE", "zh_CN:en_US", 1);
    EXPECT_EQ(SharedGtkToolkit()->UiLanguage(), u"zh-CN");
    setenv("LANGUAGE", "en_GB", 1);
    EXPECT_EQ(SharedGtkToolkit()->UiLanguage(), u"en-GB");
}

// The GDK key that a row of the address keys means; a letter as typed with
// or without Caps Lock.
guint KeyvalOf(std::uint16_t vk, bool capital) {
    // A letter becomes the lower- or upper-case keyval, for example 'C' with capital false gives
    // GDK_KEY_a + 2. Both cases must give the same shortcut.
    if (vk >= 'A' && vk <= 'Z') return capital ? GDK_KEY_A + (vk - 'A') : GDK_KEY_a + (vk - 'A');
    switch (vk) {
    case vcl::vk::F6: return GDK_KEY_F6;
    case kF7: return GDK_KEY_F7;
    case vcl::vk::Escape: return GDK_KEY_Escape;
    }
    // Any other code fails the test but still returns a keyval, so the loop can go on.
    ADD_FAILURE() << "no GDK key for " << vk;
    return GDK_KEY_VoidSymbol;
}

// Only the three flags become masks, so each case is pressed with exactly its own modifiers and
// nothing else.
GdkModifierType StateOf(const TShortCut& key) {
    return GdkModifierType((key.ctrl ? GDK_CONTROL_MASK : 0) | (key.alt ? GDK_MOD1_MASK : 0) |
                           (key.shift ? GDK_SHIFT_MASK : 0));
}

// Each address-key case is pressed, in lower and upper case, with focus on Button4. A case that
// selects the field must move the focus to the URL entry and select all of its text, from 0 to its
// length. Any other case must leave both the focus and the selection where they were.
TEST_F(ShownForm, FieldKeysSelectTheFieldFromAnywhereInTheWindow) {
    GtkWidget* entry = GTK_WIDGET(form.edtURL->Handle());
    for (const AddressKeyCase& c : kAddressKeys) {
        for (const bool capital : {false, true}) {
            const guint keyval = KeyvalOf(c.key.key, capital);
            SCOPED_TRACE(std::string(c.name) + " as " + gdk_keyval_name(keyval));
            // Resetting the focus and clearing the selection before each press makes each outcome
            // come from that press alone.
            gtk_widget_grab_focus(GTK_WIDGET(form.Button4->Handle()));
            gtk_editable_select_region(GTK_EDITABLE(entry), 0, 0);
            PressKey(window, keyval, StateOf(c.key));
            gint start = -1, end = -1;
            const bool selected = gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
            EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)) == entry, c.selectsField);
            EXPECT_EQ(selected, c.selectsField);
            if (c.selectsField) {
                EXPECT_EQ(start, 0);
                EXPECT_EQ(end, gtk_entry_get_text_length(GTK_ENTRY(entry)));
            }
        }
    }
}

// view.focusMoves lists every reason the browser view has been told, in order.
TEST_F(ShownForm, TheBrowserHostTellsTheControlHowTheFocusCame) {
    // First in the tab order, the browser control has the window's first focus; no key asked for it.
    EXPECT_EQ(view.focusMoves, std::vector<TFocusReason>{TFocusReason::Programmatic});

    gtk_widget_grab_focus(GTK_WIDGET(form.edtURL->Handle()));
    PressKey(window, GDK_KEY_Tab);  // last in the tab order: round to the first
    gtk_widget_grab_focus(GTK_WIDGET(form.Button1->Handle()));
    // Shift+Tab from Button1 comes back to the browser control, so Button1 follows it in the tab
    // order and the reason is Previous.
    PressKey(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(view.focusMoves, (std::vector<TFocusReason>{TFocusReason::Programmatic, TFocusReason::Next,
                                                          TFocusReason::Previous}));
    // With the focus elsewhere, SetFocus moves it through GTK, and the reason given is
    // Programmatic.
    gtk_widget_grab_focus(GTK_WIDGET(form.Button1->Handle()));
    form.EdgeBrowser1->SetFocus();
    EXPECT_EQ(view.focusMoves.back(), TFocusReason::Programmatic);
    EXPECT_EQ(view.focusMoves.size(), 4u);
    // Asked for the focus it has, the host hears nothing from GTK: the control tells the page.
    ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), GTK_WIDGET(form.EdgeBrowser1->Handle()));
    form.EdgeBrowser1->SetFocus(TFocusReason::Next);
    EXPECT_EQ(view.focusMoves.back(), TFocusReason::Next);
    EXPECT_EQ(view.focusMoves.size(), 5u);
}

// Once the host has a child page it stops taking the focus itself, so Tab passes into the page.
// The view is still told Next, once, and removing the page makes the host focusable again.
TEST_F(ShownForm, WithAPageTheHostPassesTheFocusOnAndTakesNoneItself) {
    GtkWidget* host = GTK_WIDGET(form.EdgeBrowser1->Handle());
    EXPECT_TRUE(gtk_widget_get_can_focus(host)) << "no page yet: the host holds the focus for it";
    GtkWidget* page = gtk_entry_new();  // what the engine puts in the host, for this test
    gtk_container_add(GTK_CONTAINER(host), page);
    gtk_widget_show(page);
    EXPECT_FALSE(gtk_widget_get_can_focus(host));
    view.focusMoves.clear();
    gtk_widget_grab_focus(GTK_WIDGET(form.edtURL->Handle()));
    PressKey(window, GDK_KEY_Tab);
    EXPECT_EQ(view.focusMoves, std::vector<TFocusReason>{TFocusReason::Next}) << "the engine is told, once";
    // The focus went into the page, not onto the host.
    EXPECT_NE(gtk_window_get_focus(GTK_WINDOW(window)), host);
    gtk_widget_destroy(page);
    EXPECT_TRUE(gtk_widget_get_can_focus(host)) << "the page gone, the host holds the focus again";
}

// Shift+F10 or the Menu key in the field opens its own menu, which ends with
// the site's item after a separator: greyed with no site, and once chosen
// the bar shows what the site has kept.
TEST_F(ShownForm, TheFieldsMenuEndsWithTheSitesItem) {
    // Connecting after the normal handlers means the pointer is captured only once those handlers
    // have had the menu.
    GtkWidget* entry = GTK_WIDGET(form.edtURL->Handle());
    GtkWidget* menu = nullptr;
    const gulong seen = g_signal_connect_after(
        entry, "populate-popup",
        G_CALLBACK(+[](GtkEntry*, GtkWidget* popup, gpointer out) { *static_cast<GtkWidget**>(out) = popup; }),
        &menu);
    // The expected label is the item's text in the application's UI language.
    const std::string label = vcl::ToUtf8(vcl::permissions::SitePermissionsLabel(h.app->UiLanguage()));
    struct Case {
        guint keyval;
        GdkModifierType state;
        const char16_t* source;
        bool enabled;
    } cases[] = {
        {GDK_KEY_Menu, GdkModifierType(0), u"about:blank", false},
        {GDK_KEY_F10, GDK_SHIFT_MASK, u"https://portal.test/mail", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(gdk_keyval_name(c.keyval) + std::string(" on ") + vcl::ToUtf8(c.source));
        // about:blank has no site, so its item must be greyed; the https page's item is live.
        view.RaiseSource(c.source, true);
        gtk_widget_grab_focus(entry);
        // Clearing menu makes PumpUntil wait for this press's menu, not the last one.
        menu = nullptr;
        PressKey(window, c.keyval, c.state);
        ASSERT_TRUE(PumpUntil([&] { return menu != nullptr; })) << "the field's menu opens";
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        std::vector<GtkWidget*> items;
        // The widgets are copied out before the list is freed; the list owns only its links, not
        // the items.
        for (GList* l = children; l; l = l->next) items.push_back(GTK_WIDGET(l->data));
        g_list_free(children);
        // At least one item of the field's own, then the separator, then the site's item.
        ASSERT_GE(items.size(), 3u);
        GtkWidget* ours = items.back();
        EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[items.size() - 2]));
        EXPECT_FALSE(GTK_IS_SEPARATOR_MENU_ITEM(items[0])) << "the field's own items come first";
        EXPECT_EQ(std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(ours))), label);
        EXPECT_EQ(static_cast<bool>(gtk_widget_get_sensitive(ours)), c.enabled);
        EXPECT_FALSE(form.EdgeBrowser1->Asking());
        // A live item is chosen; a greyed one is left by closing the menu. Asking() turns true
        // only once the item is chosen.
        if (c.enabled) gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), ours, TRUE);
        else gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
        EXPECT_EQ(form.EdgeBrowser1->Asking(), c.enabled) << "chosen, the bar shows the site's decisions";
    }
    // The handler writes into the local menu, so it must go before that variable does.
    g_signal_handler_disconnect(entry, seen);
}

// The panel's accessible children are read in order. A missing name is kept as an empty string, so
// it still shows up in the comparison.
TEST(Accessibility, TheToolbarIsReadInTabOrderAndTheFieldHasAName) {
    GtkHarness h;
    TForm1& form = h.CreateForm();
    AtkObject* panel = gtk_widget_get_accessible(GTK_WIDGET(form.Panel1->Handle()));
    std::vector<std::string> names;
    for (gint i = 0; i < atk_object_get_n_accessible_children(panel); ++i) {
        // atk_object_ref_accessible_child returns a new reference, which Adopt takes over.
        const auto child = vcl::gtk::GObjectRef<AtkObject>::Adopt(atk_object_ref_accessible_child(panel, i));
        const char* name = atk_object_get_name(child.get());
        names.push_back(name ? name : "");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Panel1", "转到", "← 后退", "前进 →", "刷新", "主页", "Selvara",
                                               "Morvane", "Vandrel", "Address"}));
    AtkObject* field = gtk_widget_get_accessible(GTK_WIDGET(form.edtURL->Handle()));
    // The URL field must report the text role, and the form must be named by its caption.
    EXPECT_EQ(atk_object_get_role(field), ATK_ROLE_TEXT);
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(form.Handle()))), "Form1");
}

}  // namespace
}  // namespace selvara::test
