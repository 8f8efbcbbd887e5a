// The GTK 3 side of the widget seam: starting GTK, the look every window on
// the screen shares, making the form and its controls, and the main loop.
#include <cstdio>

#include "Css.h"
#include "Owned.h"
#include "Toolkit.h"

namespace vcl {
namespace gtk {
namespace {

// Holds two screen-wide CSS providers for its lifetime. base_ is installed at APPLICATION+2 and
// style_ at APPLICATION, and a form's font provider sits at APPLICATION+1 between them. So the
// base metrics win over both the style and the font.
class GtkToolkit : public native::Toolkit {
public:
    // The providers are created empty here, before GTK is started. Initialize and ApplyStyle fill
    // them later.
    GtkToolkit()
        : base_(GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new())),
          style_(GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new())) {}

    // Idempotent. When the display cannot be opened it throws before initialized_ is set, so a
    // later call tries again.
    void Initialize() override {
        if (initialized_) return;
        if (!gtk_init_check(nullptr, nullptr)) throw Exception(u"Cannot open the display");
        initialized_ = true;
        LoadCss(base_.get(), BaseCss());
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(base_.get()),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    }
    // Without a widget, WindowDpi uses the default display and a scale of 1.
    int ScreenDpi() const override { return WindowDpi(nullptr); }
    // GLib reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG in the order gettext does.
    String UiLanguage() const override {
        // The first name is the most preferred one. A missing list falls back to "C", which
        // LanguageTag turns into "en".
        const gchar* const* names = g_get_language_names();
        return LanguageTag(names && names[0] ? names[0] : "C");
    }
    // Starts GTK first, because adding a provider needs the default screen. The provider goes onto
    // the screen only once; later calls just reload its CSS with the new colours.
    void ApplyStyle(const StyleData& style) override {
        Initialize();
        LoadCss(style_.get(), StyleCss(style));
        if (!styleInstalled_) {
            gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style_.get()),
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            styleInstalled_ = true;
        }
    }
    // The Create methods hand the work to the gtk:: factories. For children, ParentLayout resolves
    // the parent's GtkLayout and throws when the parent holds no children.
    std::unique_ptr<native::Window> CreateForm(native::WindowEvents& events) override {
        return gtk::CreateForm(events);
    }
    std::unique_ptr<native::Widget> CreatePanel(native::Widget& parent) override {
        return gtk::CreatePanel(ParentLayout(parent));
    }
    std::unique_ptr<native::Widget> CreateButton(native::Widget& parent, native::ClickEvents& events) override {
        return gtk::CreateButton(ParentLayout(parent), events);
    }
    std::unique_ptr<native::EditWidget> CreateEdit(native::Widget& parent, native::KeyEvents& events) override {
        return gtk::CreateEdit(ParentLayout(parent), events);
    }
    std::unique_ptr<native::Widget> CreateBrowserHost(native::Widget& parent, native::HostEvents& events) override {
        return gtk::CreateBrowserHost(ParentLayout(parent), events);
    }
    String DefaultProgramFor(const String& scheme) const override {
        // Adopt takes the returned reference. No default program for the scheme gives an empty
        // string.
        GObjectRef<GAppInfo> app = GObjectRef<GAppInfo>::Adopt(g_app_info_get_default_for_uri_scheme(ToUtf8(scheme).c_str()));
        if (!app) return {};
        const char* name = g_app_info_get_display_name(app.get());
        return FromUtf8(name ? name : "");
    }
    // GIO goes through the desktop portal by itself when the program runs sandboxed.
    HResult OpenWithDefaultProgram(const String& uri) override {
        // With no default display, the launch goes ahead without a launch context.
        GdkDisplay* display = gdk_display_get_default();
        GObjectRef<GdkAppLaunchContext> context =
            display ? GObjectRef<GdkAppLaunchContext>::Adopt(gdk_display_get_app_launch_context(display))
                    : GObjectRef<GdkAppLaunchContext>();
        OwnedError error;
        // On failure the GError is reported on stderr and kFail is returned.
        if (g_app_info_launch_default_for_uri(ToUtf8(uri).c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, error.Out()))
            return kOk;
        std::fprintf(stderr, "selvara-browser: no program opened the address: %s\n", MessageOf(error.get()));
        return kFail;
    }
    std::unique_ptr<native::PromptBar> CreatePromptBar(native::Widget& parent, native::PromptEvents& events) override {
        return gtk::CreatePromptBar(ParentLayout(parent), events);
    }
    // A QuitLoop that came before the loop started is not lost: RunLoop then returns at once.
    void RunLoop() override {
        if (quitRequested_) return;
        gtk_main();
    }
    // gtk_main_quit is called only inside a running loop. The flag stays set, so every later
    // RunLoop returns immediately.
    void QuitLoop() override {
        quitRequested_ = true;
        if (gtk_main_level() > 0) gtk_main_quit();
    }

private:
    bool initialized_ = false;
    bool styleInstalled_ = false;
    bool quitRequested_ = false;
    GObjectRef<GtkCssProvider> base_;
    GObjectRef<GtkCssProvider> style_;
};

}  // namespace
}  // namespace gtk

// Each call makes a new toolkit with its own providers.
std::shared_ptr<native::Toolkit> native::CreateToolkit() { return std::make_shared<gtk::GtkToolkit>(); }

}  // namespace vcl
