#pragma once
// Forms, the application object and the style manager.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Dialogs.h"
#include "vcl/Resources.h"
#include "vcl/Style.h"

namespace vcl {

namespace native {
class Window;
class WindowEvents;
}  // namespace native

namespace engine {
class Loader;
}  // namespace engine

// What the application object needs from its surroundings; tests swap any of them.
struct Services {
    std::shared_ptr<native::Toolkit> toolkit;
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<engine::Loader> engine;
    Resources resources;
    // The browser control's user-data folder setting as this platform means
    // it: variables expanded, a path of this system. Unset: as written.
    std::function<String(const String& setting)> userDataFolder;
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};
// The real toolkit and dialogs of this platform, its engine and its user-data folder.
Services DefaultServices(Resources resources);
// This platform's message boxes alone, for an error raised before the services exist.
std::shared_ptr<Dialogs> DefaultDialogs();

class TStyleManager {
public:
    TStyleManager(const Resources& resources, native::Toolkit& toolkit, Dialogs& dialogs);
    // Looks the style up by its own name, without regard to case, among the
    // "VCLSTYLE" resources; on a match it is in force for every window made after.
    bool TrySetStyle(const String& name, bool showErrorDialog = true);
    const StyleData* ActiveStyle() const { return active_ ? &*active_ : nullptr; }

private:
    const Resources& resources_;
    native::Toolkit& toolkit_;
    Dialogs& dialogs_;
    std::optional<StyleData> active_;
};

class TApplication;

// Who wants the window to cover its screen: the person (the program's key)
// or the page (through its browser control). Each asks and lets go apart.
enum class TFullScreenBy { Person, Page };

class TForm : public TWinControl {
public:
    explicit TForm(TApplication& application);
    ~TForm() override;

    TApplication& Application() const { return app_; }
    const String& Caption() const { return caption_; }
    void SetCaption(const String& caption);
    int ClientWidth() const override { return clientWidth_; }
    int ClientHeight() const override { return clientHeight_; }
    void SetClientSize(int width, int height);
    String FontName = u"Segoe UI";
    int FontHeight = -12;  // negative: character height in pixels
    int PixelsPerInch() const { return ppi_; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnResize;
    // Keys pressed anywhere in the window reach this first.
    TShortCutEvent OnShortCut;
    // True when OnShortCut took the key.
    bool IsShortCut(const TShortCut& key);
    // Moves the focus from `current` to the next (or previous) control in the
    // window's tab order, past the ends round to the other end. False when
    // no other control can take it.
    bool SelectNext(const TControl* current, bool forward);

    // filler: the control that then covers the whole window, every other
    // control hidden; nullptr: this party no longer wants full screen. The
    // window stays full screen while either party wants it, and afterwards
    // comes back as it was, its controls where they were. notice: shown for
    // a few seconds as the window comes to cover the screen.
    void SetFullScreen(TFullScreenBy by, TControl* filler, const String& notice = {});
    bool FullScreen(TFullScreenBy by) const;
    bool FullScreen() const { return fullScreen_.filler != nullptr; }

    void Show();
    void Close();
    bool Visible() const { return visible_; }

    // Builds the form from its stored layout (resource RCDATA named after the
    // upper-cased class name), scaled to the screen's DPI, then runs OnCreate.
    void Load();

    void ReadProperty(const layout::Property& p, const MethodBinder& binder) override;
    void ChangeScale(int numerator, int denominator) override;
    void CreatePeer(native::Toolkit& toolkit) override;

    // Native notices, also driven directly by tests.
    void ClientResized(int width, int height);
    void DpiChanged(int dpi);
    void WindowMoved();
    void WindowMinimized();
    void WindowRestored();
    void WindowFullScreenChanged(bool fullScreen);
    bool Minimized() const { return minimized_; }

    // A published field: where a control of the stored layout is kept.
    struct PublishedField {
        String name;
        std::function<bool(TControl*)> assign;  // false when the class does not fit
    };
    template <class T>
    static PublishedField Field(String name, T*& field) {
        return {std::move(name), [&field](TControl* c) {
                    field = dynamic_cast<T*>(c);
                    return field != nullptr;
                }};
    }

protected:
    // After the stored layout is read and the controls exist, before OnCreate.
    virtual void Loaded() {}
    virtual String ClassName() const = 0;
    virtual PublishedMethods Methods() = 0;
    virtual std::vector<PublishedField> Fields() = 0;

private:
    friend class TApplication;
    class WindowEvents;
    TControl* CreateControl(const layout::Object& o, TWinControl* parent, const MethodBinder& b);
    native::Window* Window() const;
    void ApplyFont();
    void FillWithFullScreenControl();
    void ChangeFullScreenControl(TControl* filler);

    // Who wants full screen, the control that fills the window meanwhile, and
    // its distances from the window's edges before, to put it back.
    struct FullScreenState {
        bool person = false, page = false;
        TControl* filler = nullptr;
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    FullScreenState fullScreen_;

    TApplication& app_;
    std::vector<std::unique_ptr<TControl>> components_;
    String caption_;
    int clientWidth_ = 0, clientHeight_ = 0;
    int ppi_ = 96;
    bool visible_ = false;
    bool sized_ = false;
    bool closed_ = false;
    bool minimized_ = false;
};

class TApplication : public TObject {
public:
    explicit TApplication(Services services);
    ~TApplication() override;

    void Initialize();
    // Whether the main form has a taskbar entry of its own. Set by the
    // start-up as the program asks; both backends always give it one (the
    // Win32 form carries WS_EX_APPWINDOW, a GTK toplevel is listed by the
    // desktop), and neither has a hidden application window that could hold
    // the entry instead, so false would change nothing and nothing reads it.
    bool MainFormOnTaskBar = false;
    // Caption of the boxes that report errors; shown nowhere else.
    String Title;

    template <class T>
    T* CreateForm() {
        auto form = std::make_unique<T>(*this);
        T* raw = form.get();
        forms_.push_back(std::move(form));
        if (!mainForm_) mainForm_ = raw;
        raw->Load();
        return raw;
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until it is closed.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The default handling of an error that escaped a handler.
    void HandleException(std::exception_ptr error);
    // The box of a fatal start-up error; returns the process's exit code.
    int ShowFatalError(std::exception_ptr error);

    // The session's language for the program's own texts, as "zh-CN".
    String UiLanguage() const;
    TStyleManager& StyleManager() { return *styles_; }
    const Services& Env() const { return services_; }
    native::Toolkit& Toolkit() const { return *services_.toolkit; }

private:
    Services services_;
    std::unique_ptr<TStyleManager> styles_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

// Runs the start-up body inside one error scope: any error that escapes it is
// fatal and reported as such. Returns the process's exit code.
int RunGuarded(TApplication& app, const std::function<void()>& body);
// The same, with the application made from its services inside that scope;
// should that fail, the box comes from `dialogs`.
int RunApplication(const std::function<Services()>& services,
                   const std::function<std::shared_ptr<Dialogs>()>& dialogs,
                   const std::function<void(TApplication&)>& body);

}  // namespace vcl
