// The owners of GLib and GTK resources that the toolkit and the engine module
// share, and the style sheets' mistakes reaching stderr.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Css.h"
#include "GObject.h"
#include "GtkHarness.h"

namespace selvara::test {
namespace {

using vcl::gtk::GObjectRef;
using vcl::gtk::OwnedWidget;
using vcl::gtk::SignalConnection;
using vcl::gtk::SourceId;
using vcl::gtk::WeakRef;

// The count is read straight from the instance, so each owner step can be checked to the exact
// number.
guint RefCount(gpointer object) { return G_OBJECT(object)->ref_count; }

// Counts what GLib reports as misuse (a handler or source that is not
// there any more) while it lives.
class Criticals {
public:
    // One CRITICAL handler is set for each of the three domains, and the ids are kept so the
    // destructor removes exactly those. Each handler gets the address of count_, so the object
    // must stay where it was built while they are set.
    Criticals() {
        for (const char* domain : {"GLib", "GLib-GObject", "Gtk"})
            ids_.emplace_back(domain, g_log_set_handler(domain, G_LOG_LEVEL_CRITICAL, Count, &count_));
    }
    ~Criticals() {
        for (auto& [domain, id] : ids_) g_log_remove_handler(domain, id);
    }
    int count() const { return count_; }

private:
    static void Count(const gchar*, GLogLevelFlags, const gchar*, gpointer n) { ++*static_cast<int*>(n); }
    int count_ = 0;
    // The domains are string literals, so the stored pointers stay valid until removal.
    std::vector<std::pair<const char*, guint>> ids_;
};

// Adopt takes the one existing reference (1), Retain adds one (2) and a copy adds one (3). A move
// hands its reference over, so the count stays 3 and the source is left empty. reset and assigning
// an empty owner each drop one, back to 1. GObject clears the weak pointer alive when the object
// is finalized, which shows the adopted owner was the last.
TEST(GObjectRef, AdoptTakesOverRetainAddsAndTheLastOwnerLetsGo) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    gpointer alive = object;
    g_object_add_weak_pointer(object, &alive);
    {
        auto adopted = GObjectRef<GObject>::Adopt(object);
        EXPECT_EQ(RefCount(object), 1u);
        auto retained = GObjectRef<GObject>::Retain(object);
        EXPECT_EQ(RefCount(object), 2u);
        GObjectRef<GObject> copy = retained;
        EXPECT_EQ(RefCount(object), 3u);
        GObjectRef<GObject> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.get(), object);
        EXPECT_EQ(RefCount(object), 3u);
        moved.reset();
        retained = GObjectRef<GObject>();
        EXPECT_EQ(RefCount(object), 1u);
        EXPECT_NE(alive, nullptr);
    }
    EXPECT_EQ(alive, nullptr) << "the adopted reference was the last";
}

// Retain sinks the floating reference rather than adding one, so the count stays 1 and the owner's
// release finalizes the label.
TEST(GObjectRef, RetainingANewWidgetSinksItsFloatingReference) {
    GtkWidget* label = gtk_label_new("x");
    ASSERT_TRUE(g_object_is_floating(label));
    gpointer alive = label;
    g_object_add_weak_pointer(G_OBJECT(label), &alive);
    {
        auto owner = GObjectRef<GtkWidget>::Retain(label);
        EXPECT_FALSE(g_object_is_floating(label));
        EXPECT_EQ(RefCount(label), 1u);
    }
    EXPECT_EQ(alive, nullptr);
}

// Get returns a strong owner. The temporary it returns is released at the end of the full
// expression, so the count is back to 1. Once the object is gone, Get gives an empty owner.
TEST(WeakRef, IsEmptyOnceTheObjectIsGoneAndMovesWithItsOwner) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    WeakRef<GObject> weak(object);
    EXPECT_EQ(weak.Get().get(), object);
    EXPECT_EQ(RefCount(object), 1u) << "the reference Get gave back is gone with its owner";
    WeakRef<GObject> moved = std::move(weak);
    EXPECT_FALSE(weak.Get());
    EXPECT_EQ(moved.Get().get(), object);
    g_object_unref(object);
    EXPECT_FALSE(moved.Get());
}

// The two clicks made while the connection lives, first on its own and then inside the vector, are
// counted. The click after the scope is not, so the count ends at 2.
TEST(SignalConnection, TheHandlerRunsWhileTheConnectionLives) {
    auto button = GObjectRef<GtkWidget>::Retain(gtk_button_new());
    int clicks = 0;
    GCallback count = G_CALLBACK(+[](GtkButton*, gpointer n) { ++*static_cast<int*>(n); });
    {
        SignalConnection connection(button.get(), "clicked", count, &clicks);
        gtk_button_clicked(GTK_BUTTON(button.get()));
        std::vector<SignalConnection> held;
        held.push_back(std::move(connection));  // one connection still, now in the vector
        gtk_button_clicked(GTK_BUTTON(button.get()));
        EXPECT_EQ(held[0].Instance().get(), G_OBJECT(button.get()));
        // The moved-from connection names no instance, so its destructor has nothing to
        // disconnect.
        EXPECT_FALSE(connection.Instance());
    }
    gtk_button_clicked(GTK_BUTTON(button.get()));
    EXPECT_EQ(clicks, 2);

    SignalConnection assigned(button.get(), "clicked", count, &clicks);
    assigned = SignalConnection();
    gtk_button_clicked(GTK_BUTTON(button.get()));
    EXPECT_EQ(clicks, 2) << "assigning over a connection disconnects it";
}

// The window is destroyed and the plain object finalized while their connections still exist.
// Disconnecting when the connections go must then raise no GLib critical.
TEST(SignalConnection, OutlivingItsObjectIsHarmless) {
    Criticals criticals;
    {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        SignalConnection connection(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {}), nullptr);
        gtk_widget_destroy(window);
        EXPECT_FALSE(connection.Instance());
    }
    {
        GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
        SignalConnection connection(object, "notify", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {}), nullptr);
        g_object_unref(object);
    }
    EXPECT_EQ(criticals.count(), 0);
}

// Returning CONTINUE keeps the timeout firing, so only its SourceId can stop it.
gboolean CountRun(gpointer n) {
    ++*static_cast<int*>(n);
    return G_SOURCE_CONTINUE;
}

// Once ticks is gone, pumping with a predicate that never holds, bounded by the second argument,
// must add no runs.
TEST(SourceId, IsRemovedWithItsOwner) {
    int runs = 0;
    {
        SourceId ticks(g_timeout_add(1, CountRun, &runs));
        EXPECT_TRUE(PumpUntil([&] { return runs > 0; }));
    }
    const int before = runs;
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(runs, before);

    SourceId replaced(g_timeout_add(1, CountRun, &runs));
    // The 1 ms source is removed on assignment. The 60000 ms one cannot fire within the pump, and
    // it goes with replaced at the end.
    replaced = SourceId(g_timeout_add(60000, CountRun, &runs));
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(runs, before) << "the source assigned over is removed";
}

// The callback returns REMOVE, so GLib drops the source itself. Calling Ended first tells the
// SourceId, so the later Remove and its destructor must not remove the id again, and no critical
// is logged.
TEST(SourceId, ASourceThatEndedByItselfIsNotRemovedAgain) {
    Criticals criticals;
    struct Once {
        SourceId id;
        bool ran = false;
    } once;
    once.id = SourceId(g_idle_add(
        [](gpointer p) -> gboolean {
            auto* o = static_cast<Once*>(p);
            o->id.Ended();
            o->ran = true;
            return G_SOURCE_REMOVE;
        },
        &once));
    ASSERT_TRUE(PumpUntil([&] { return once.ran; }));
    EXPECT_FALSE(once.id);
    once.id.Remove();
    EXPECT_EQ(criticals.count(), 0);
}

// Adding the floating label to the box sinks it, so the box holds the only reference. Destroying
// it through OwnedWidget takes it out of the box, which lets go, and the label is finalized. The
// toplevel window must also be gone from GTK's list.
TEST(OwnedWidget, DestroysAChildOutOfItsParentAndAToplevelOffTheScreen) {
    auto box = GObjectRef<GtkWidget>::Retain(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    GtkWidget* child = gtk_label_new("x");
    gpointer alive = child;
    g_object_add_weak_pointer(G_OBJECT(child), &alive);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto isToplevel = [](GtkWidget* w) {
        // gtk_window_list_toplevels returns a list that the caller frees, though not its widgets;
        // OwnedList frees it.
        const vcl::gtk::OwnedList all(gtk_window_list_toplevels());
        return g_list_find(all.get(), w) != nullptr;
    };
    {
        OwnedWidget<> owned(child);
        gtk_container_add(GTK_CONTAINER(box.get()), child);
        OwnedWidget<GtkWindow> top(GTK_WINDOW(window));
        EXPECT_TRUE(isToplevel(window));
    }
    EXPECT_EQ(alive, nullptr) << "the box held the child too, and let go when it was destroyed";
    EXPECT_FALSE(isToplevel(window));
}

// A global counter, reset at the start of the test, because the free function has no user data.
int frees = 0;
void CountedFree(int* p) {
    ++frees;
    delete p;
}
using Held = vcl::gtk::Owned<int, CountedFree>;

// Traced through: Out frees 1, so frees is 1; assigning b over c frees 3, so frees is 2. release
// hands 2 to unique_ptr, which deletes it without CountedFree. At the end of the scope only 4 is
// freed, as a, b and c are empty, so frees is 3.
TEST(Owned, FreesWhatItHoldsOnceWhereverItWent) {
    frees = 0;
    {
        Held a(new int(1));
        Held b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(*b.get(), 1);
        int** out = b.Out();
        EXPECT_EQ(frees, 1) << "what was held goes before a call writes anew";
        *out = new int(2);
        EXPECT_EQ(*b.get(), 2);
        Held c(new int(3));
        c = std::move(b);
        EXPECT_EQ(frees, 2) << "assigning over an owner frees what it held";
        std::unique_ptr<int> handed(c.release());
        EXPECT_FALSE(c);
        Held last(new int(4));
    }
    EXPECT_EQ(frees, 3) << "the last one, with its owner; the handed-on one is not the owner's";
}

// Append adds at the tail, so walking the list gives the items in the order they were appended.
// The list holds only pointers into items.
TEST(Owned, AListKeepsTheOrderItemsWereAppendedIn) {
    int items[3] = {};
    vcl::gtk::OwnedList list;
    for (int& i : items) vcl::gtk::Append(list, &i);
    std::vector<gpointer> got;
    for (GList* l = list.get(); l; l = l->next) got.push_back(l->data);
    EXPECT_EQ(got, (std::vector<gpointer>{&items[0], &items[1], &items[2]}));
}

// LoadCss must return false and write its prefixed message to stderr on a parse error, and return
// true with stderr empty otherwise. The third row has an unbalanced quote in the family name.
TEST(Css, AMistakeInAStyleSheetGoesToStderr) {
    struct Row {
        std::string css;
        bool loads;
    } rows[] = {
        {"label { color: #ff0000; }", true},
        {"label { color: nonsense-colour; }", false},
        {"* { font-family: \"Bad\"Family\", sans-serif; }", false},
    };
    for (const auto& r : rows) {
        auto provider = GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
        testing::internal::CaptureStderr();
        const bool loaded = vcl::gtk::LoadCss(provider.get(), r.css);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, r.loads) << r.css;
        if (r.loads) EXPECT_EQ(err, "") << r.css;
        else EXPECT_NE(err.find("selvara-browser: a style sheet has a mistake: "), std::string::npos) << err;
    }
}

// Events overrides every callback and does nothing. The font family goes into a style sheet, so a
// family with a quote is reported with the same message as a bad sheet, while a plain one writes
// nothing.
TEST(Css, AFontTheWindowCannotUseIsReported) {
    struct Events : vcl::native::WindowEvents {
        void ClientResized(int, int) override {}
        void CloseRequested() override {}
        void DpiChanged(int) override {}
        void Moved() override {}
        void Minimized() override {}
        void Restored() override {}
        bool ShortCut(const vcl::TShortCut&) override { return false; }
        void FullScreenChanged(bool) override {}
        void Failed(std::exception_ptr) override {}
    } events;
    auto window = SharedGtkToolkit()->CreateForm(events);
    testing::internal::CaptureStderr();
    window->SetFont({u"Segoe UI", 12});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    window->SetFont({u"Bad\"Family", 12});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a style sheet has a mistake"), std::string::npos);
}

}  // namespace
}  // namespace selvara::test
