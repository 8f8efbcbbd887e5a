// The form: its window's notices, size, scale, keys and tab order, shown and closed.
#include "vcl/Forms.h"

#include <algorithm>

#include "Native.h"

namespace vcl {

// Passes the native window's notices to the form. A close request goes through Close, and failures
// go to the application's error handler.
class TForm::WindowEvents : public native::WindowEvents {
public:
    explicit WindowEvents(TForm& f) : form_(f) {}
    void ClientResized(int w, int h) override { form_.ClientResized(w, h); }
    void CloseRequested() override { form_.Close(); }
    void DpiChanged(int dpi) override { form_.DpiChanged(dpi); }
    void Moved() override { form_.WindowMoved(); }
    void Minimized() override { form_.WindowMinimized(); }
    void Restored() override { form_.WindowRestored(); }
    void FullScreenChanged(bool fullScreen) override { form_.WindowFullScreenChanged(fullScreen); }
    bool ShortCut(const TShortCut& key) override { return form_.IsShortCut(key); }
    void Failed(std::exception_ptr error) override { form_.Application().HandleException(error); }

private:
    TForm& form_;
};

// A form is its own owner, so controls on it reach the application through it.
TForm::TForm(TApplication& application) : TWinControl(*this, u""), app_(application) {}

TForm::~TForm() {
    // Children go before their parents, the window last.
    while (!components_.empty()) components_.pop_back();
}

native::Window* TForm::Window() const { return static_cast<native::Window*>(Peer()); }

void TForm::SetCaption(const String& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    if (Peer()) Peer()->SetText(caption_);
}

void TForm::SetClientSize(int width, int height) {
    // ClientResized runs here directly, so the layout follows even before a window exists; a later
    // notice of the same size is then skipped.
    if (Window()) Window()->SetClientSize(width, height);
    ClientResized(width, height);
}

void TForm::ClientResized(int width, int height) {
    // The first notice always passes (sized_ false); after that an unchanged size is ignored.
    // AlignControls gets the old size to compare against.
    if (sized_ && width == clientWidth_ && height == clientHeight_) return;
    int oldWidth = clientWidth_, oldHeight = clientHeight_;
    clientWidth_ = width;
    clientHeight_ = height;
    sized_ = true;
    AlignControls(oldWidth, oldHeight);
    if (FullScreen()) FillWithFullScreenControl();
    if (OnResize) Dispatch([this] { OnResize(this); });
}

void TForm::DpiChanged(int dpi) {
    // A non-positive or unchanged dpi is ignored. From 96 to 144 everything is scaled by 144/96,
    // so an 800-wide client becomes 1200 and ppi_ becomes 144.
    if (dpi <= 0 || dpi == ppi_) return;
    ChangeScale(dpi, ppi_);
    if (Window()) Window()->SetClientSize(clientWidth_, clientHeight_);
    ApplyFont();
    if (OnResize) Dispatch([this] { OnResize(this); });
}

// A closed form's window is hidden and on its way out: what happens to it
// concerns no control any more.
void TForm::WindowMoved() {
    if (closed_) return;
    for (auto& c : components_) c->FormMoved();
}

void TForm::WindowMinimized() {
    // minimized_ makes each change reach the controls only once.
    if (closed_ || minimized_) return;
    minimized_ = true;
    for (auto& c : components_) c->FormMinimizedChanged(true);
}

void TForm::WindowRestored() {
    if (closed_ || !minimized_) return;
    minimized_ = false;
    for (auto& c : components_) c->FormMinimizedChanged(false);
}

bool TForm::FullScreen(TFullScreenBy by) const {
    return by == TFullScreenBy::Person ? fullScreen_.person : fullScreen_.page;
}

void TForm::FillWithFullScreenControl() { fullScreen_.filler->SetBounds(0, 0, clientWidth_, clientHeight_); }

// The person's and the page's wish for full screen are kept apart; a null filler withdraws that
// side's wish. While a wish remains, a call without a filler keeps the current one. Nothing
// changes when the filling control stays the same.
void TForm::SetFullScreen(TFullScreenBy by, TControl* filler, const String& notice) {
    if (closed_) return;
    FullScreenState& s = fullScreen_;
    (by == TFullScreenBy::Person ? s.person : s.page) = filler != nullptr;
    TControl* const after = s.person || s.page ? (filler ? filler : s.filler) : nullptr;
    const bool windowChanges = (after != nullptr) != FullScreen();
    if (after == s.filler) return;
    ChangeFullScreenControl(after);
    if (windowChanges && Window()) Window()->SetFullScreen(after != nullptr, after ? notice : String());
}

void TForm::ChangeFullScreenControl(TControl* after) {
    FullScreenState& s = fullScreen_;
    if (TControl* before = s.filler) {
        // Put back against the window's present size; the window's return to
        // its own size then moves it as its anchors say, to where it was.
        before->SetBounds(s.left, s.top, clientWidth_ - s.left - s.right, clientHeight_ - s.top - s.bottom);
    }
    s.filler = after;
    if (after) {
        // Margins are kept from each edge. In an 800 x 600 client, a control at 10, 20 sized 300 x
        // 200 keeps right 490 and bottom 380.
        s.left = after->Left();
        s.top = after->Top();
        s.right = clientWidth_ - after->Left() - after->Width();
        s.bottom = clientHeight_ - after->Top() - after->Height();
    }
    // While a control fills the form, every other control with a window is hidden; with none
    // filling, all are shown.
    for (TControl* c : Controls())
        if (c->Peer()) c->Peer()->SetVisible(!after || c == after);
    if (after) FillWithFullScreenControl();
}

// The desktop took the window out of full screen (its own key, another
// program): everything comes back, and whoever wanted full screen is told.
void TForm::WindowFullScreenChanged(bool fullScreen) {
    // Only a leave that arrives while the form counts as full screen matters.
    if (fullScreen || closed_ || !FullScreen()) return;
    fullScreen_.person = fullScreen_.page = false;
    ChangeFullScreenControl(nullptr);
    for (auto& c : components_) c->FormFullScreenLost();
}

bool TForm::IsShortCut(const TShortCut& key) {
    std::vector<TControl*> order;
    GetTabOrderList(order);
    // Each control in tab order may claim the key first; OnShortCut is asked only if none does.
    for (TControl* c : order) {
        bool used = false;
        Dispatch([&] { used = c->PreviewShortCut(key); });
        if (used) return true;
    }
    if (!OnShortCut) return false;
    bool handled = false, completed = false;
    Dispatch([&] {
        OnShortCut(key, handled);
        completed = true;
    });
    // handled counts only if the handler ran to its end.
    return completed && handled;
}

bool TForm::SelectNext(const TControl* current, bool forward) {
    std::vector<TControl*> order;
    GetTabOrderList(order);
    // Tab order is reversed for going backward, then rotated to start just after current. For
    // example, order A, B, C, D with current B forward becomes C, D, A, B. If current is absent,
    // the search starts at the beginning.
    if (!forward) std::reverse(order.begin(), order.end());
    auto at = std::find(order.begin(), order.end(), current);
    if (at != order.end()) std::rotate(order.begin(), at + 1, order.end());
    for (TControl* c : order) {
        if (c == current || !c->Peer()) continue;
        c->SetFocus(forward ? TFocusReason::Next : TFocusReason::Previous);
        return true;
    }
    return false;
}

void TForm::ChangeScale(int numerator, int denominator) {
    // MulDiv scales each size, so a 96 to 120 change turns a 400-wide client into 500.
    clientWidth_ = MulDiv(clientWidth_, numerator, denominator);
    clientHeight_ = MulDiv(clientHeight_, numerator, denominator);
    FontHeight = MulDiv(FontHeight, numerator, denominator);
    ppi_ = MulDiv(ppi_, numerator, denominator);
    for (auto& c : components_) c->ChangeScale(numerator, denominator);
}

void TForm::ApplyFont() {
    // The font height is passed to the window as its absolute value.
    if (Window()) Window()->SetFont({FontName, FontHeight < 0 ? -FontHeight : FontHeight});
}

void TForm::Show() {
    // A form shown without ever being sized still fires OnResize once.
    if (!sized_) {
        sized_ = true;
        if (OnResize) Dispatch([this] { OnResize(this); });
    }
    visible_ = true;
    if (Window()) Window()->Show();
}

void TForm::Close() {
    // Runs once. Closing the main form ends the application.
    if (closed_) return;
    closed_ = true;
    visible_ = false;
    if (Window()) Window()->Hide();
    if (app_.MainForm() == this) app_.Terminate();
}

void TForm::CreatePeer(native::Toolkit& toolkit) {
    auto events = std::make_shared<WindowEvents>(*this);
    // The new window takes the stored client size, caption and font. Every ICON resource named
    // MAINICON is passed to it as an icon.
    SetPeer(toolkit.CreateForm(*events), events);
    Window()->SetClientSize(clientWidth_, clientHeight_);
    Window()->SetText(caption_);
    ApplyFont();
    std::vector<std::string_view> icons;
    for (const ResourceEntry* e : app_.Env().resources.All("ICON", "MAINICON")) icons.push_back(e->data);
    if (!icons.empty()) Window()->SetIcon(icons);
}

}  // namespace vcl
