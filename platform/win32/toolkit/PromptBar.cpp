// The bar that asks the person one question above the page: the question as
// a static text a screen reader reads, the two answers as the toolbar's own
// buttons, a check box beside the accepting one when the question offers to
// remember it, and a button that closes the bar unanswered. It is a child of
// the form, never a dialog of its own, and showing it or changing its
// question moves no focus.
#include <algorithm>
#include <memory>
#include <vector>

#include "vcl/Text.h"

#include "Dpi.h"
#include "Peer.h"
#include "Subclass.h"
#include "Toolkit.h"

namespace vcl::win32 {

namespace {

constexpr UINT_PTR kGuardTimer = 1;

class PromptBarPeer final : public native::PromptBar {
public:
    PromptBarPeer(HWND parent, native::PromptEvents& events, PalettePtr palette)
        : events_(events),
          allowClick_(*this, Click::Accept),
          blockClick_(*this, Click::Refuse),
          closeClick_(*this, Click::Dismiss) {
        panel_ = CreatePanelWindow(parent, palette);
        HWND panel = Panel();
        HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE,
                                    0, 0, 0, 0, panel, nullptr, Instance(), nullptr);
        if (!label) throw Exception(u"Cannot create the question's text: error " + text::Num(GetLastError()));
        text_.Reset(label);
        const WPARAM font = SendMessageW(panel, WM_GETFONT, 0, 0);
        SendMessageW(label, WM_SETFONT, font, FALSE);
        // Made in the order Tab takes: the check box, the answers, the close button.
        HWND always = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 0, 0,
                                      panel, nullptr, Instance(), nullptr);
        if (!always) throw Exception(u"Cannot create the question's check box: error " + text::Num(GetLastError()));
        always_.Reset(always);
        SendMessageW(always, WM_SETFONT, font, FALSE);
        allow_ = CreateButtonWindow(panel, allowClick_, palette);
        block_ = CreateButtonWindow(panel, blockClick_, palette);
        close_ = CreateButtonWindow(panel, closeClick_, palette);
        for (HWND b : {always, Button(*allow_), Button(*block_), Button(*close_)}) {
            auto& s = subclasses_.emplace_back(std::make_unique<Subclass>());
            s->Install(b, KeyProc, this);
        }
        // The guard's end is timed on the panel; its own procedure leaves WM_TIMER to us.
        timer_.Install(panel, TimerProc, this);
        ShowWindow(panel, SW_HIDE);
    }
    ~PromptBarPeer() override {
        KillTimer(Panel(), kGuardTimer);
        timer_.Remove();
        subclasses_.clear();
    }

    void SetBounds(int left, int top, int width, int height) override {
        panel_->SetBounds(left, top, width, height);
        Arrange(std::max(width, 0), std::max(height, 0));
    }
    void SetText(const String& text) override { SetWindowTextW(text_.Get(), W(text)); }
    String GetText() const override { return WindowText(text_.Get()); }
    void* Handle() const override { return Panel(); }
    bool HasFocus() const override {
        HWND focus = GetFocus();
        return focus && (focus == Panel() || IsChild(Panel(), focus));
    }
    // Reached from the keyboard: the refusing answer, the default, takes the
    // focus; while the answers are greyed the bar holds it for them.
    void SetFocus(TFocusReason reason) override {
        if (guarded_) ::SetFocus(Panel());
        else block_->SetFocus(reason);
    }
    void SetVisible(bool visible) override { ShowWindow(Panel(), visible ? SW_SHOWNA : SW_HIDE); }

    void Ask(const native::PromptContent& content) override {
        SetWindowTextW(text_.Get(), W(content.text));
        allow_->SetText(content.accept);
        block_->SetText(content.refuse);
        close_->SetText(content.dismiss);
        close_->SetVisible(!content.dismiss.empty());
        // A new question starts unticked: a tick is never carried over to it.
        SetWindowTextW(always_.Get(), W(content.always));
        SendMessageW(always_.Get(), BM_SETCHECK, BST_UNCHECKED, 0);
        ShowWindow(always_.Get(), content.always.empty() ? SW_HIDE : SW_SHOWNA);
        // Nothing the person does counts until the question has been in
        // sight for a moment; the controls say so by being greyed.
        guarded_ = true;
        EnableControls(FALSE);
        SetTimer(Panel(), kGuardTimer, native::kPromptGuardMilliseconds, nullptr);
        ShowWindow(Panel(), SW_SHOWNA);
        RECT r{};
        GetClientRect(Panel(), &r);
        Arrange(r.right, r.bottom);
    }
    void Close() override {
        KillTimer(Panel(), kGuardTimer);
        guarded_ = false;
        if (HasFocus()) {
            // The focus goes on to the next control (the page below), not nowhere.
            HWND root = GetAncestor(Panel(), GA_ROOT);
            HWND next = GetNextDlgTabItem(root, Panel(), FALSE);
            ::SetFocus(next && !IsChild(Panel(), next) ? next : root);
        }
        ShowWindow(Panel(), SW_HIDE);
    }
    int PreferredHeight() const override { return MulDiv(40, WindowDpi(Panel()), 96); }

private:
    class Click final : public native::ClickEvents {
    public:
        enum What { Accept, Refuse, Dismiss };
        Click(PromptBarPeer& bar, What what) : bar_(bar), what_(what) {}
        void Clicked() override {
            if (bar_.guarded_) return;
            switch (what_) {
            case Accept:
                if (bar_.Ticked()) bar_.events_.AcceptedAlways();
                else bar_.events_.Accepted();
                break;
            case Refuse: bar_.events_.Refused(); break;
            case Dismiss: bar_.events_.Dismissed(); break;
            }
        }

    private:
        PromptBarPeer& bar_;
        What what_;
    };

    HWND Panel() const { return static_cast<HWND>(panel_->Handle()); }
    static HWND Button(const native::Widget& w) { return static_cast<HWND>(w.Handle()); }
    // Shown by its own style, whether or not the bar is on screen yet.
    static bool Shown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }
    bool Ticked() const {
        return Shown(always_.Get()) && SendMessageW(always_.Get(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    void EnableControls(BOOL enable) {
        for (HWND c : {always_.Get(), Button(*allow_), Button(*block_), Button(*close_)}) EnableWindow(c, enable);
    }

    // The question on the left; on the right the check box, the two
    // answers (Allow first) and the close button.
    void Arrange(int width, int height) {
        const int dpi = WindowDpi(Panel());
        const int gap = MulDiv(8, dpi, 96), button = MulDiv(96, dpi, 96), tall = MulDiv(28, dpi, 96);
        const int top = std::max((height - tall) / 2, 0);
        int right = width - gap;
        if (Shown(Button(*close_))) {
            const int closeWidth = MulDiv(72, dpi, 96);
            close_->SetBounds(right - closeWidth, top, closeWidth, tall);
            right -= closeWidth + gap;
        }
        const int blockLeft = right - button, allowLeft = blockLeft - gap - button;
        allow_->SetBounds(allowLeft, top, button, tall);
        block_->SetBounds(blockLeft, top, button, tall);
        int textRight = allowLeft - gap;
        if (Shown(always_.Get())) {
            const int boxWidth = std::min(TextWidth(always_.Get()) + MulDiv(24, dpi, 96), std::max(textRight / 2, 0));
            SetWindowPos(always_.Get(), nullptr, textRight - boxWidth, top, boxWidth, tall,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            textRight -= boxWidth + gap;
        }
        SetWindowPos(text_.Get(), nullptr, gap, 0, std::max(textRight - gap, 0), height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The width of a control's own text in its font, in pixels.
    static int TextWidth(HWND control) {
        const String text = WindowText(control);
        HDC dc = GetDC(control);
        if (!dc) return 0;
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32W(dc, W(text), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        return size.cx;
    }

    // Esc on any of its controls closes the bar unanswered. The dialog manager
    // would send it to the form as a cancel, so the button asks for it.
    static LRESULT CALLBACK KeyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<PromptBarPeer*>(data);
        return Guarded(hwnd, [&]() -> LRESULT {
            if (msg == WM_GETDLGCODE && lp) {
                const MSG* m = reinterpret_cast<const MSG*>(lp);
                if (m->message == WM_KEYDOWN && m->wParam == VK_ESCAPE)
                    return DefSubclassProc(hwnd, msg, wp, lp) | DLGC_WANTMESSAGE;
            }
            if (msg == WM_KEYDOWN && wp == VK_ESCAPE) {
                if (!self->guarded_) self->events_.Dismissed();
                return 0;
            }
            return DefSubclassProc(hwnd, msg, wp, lp);
        });
    }

    static LRESULT CALLBACK TimerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<PromptBarPeer*>(data);
        if (msg == WM_TIMER && wp == kGuardTimer) {
            KillTimer(hwnd, kGuardTimer);
            self->guarded_ = false;
            self->EnableControls(TRUE);
            if (GetFocus() == hwnd) self->block_->SetFocus(TFocusReason::Programmatic);
            return 0;
        }
        return DefSubclassProc(hwnd, msg, wp, lp);
    }

    native::PromptEvents& events_;
    Click allowClick_, blockClick_, closeClick_;
    std::unique_ptr<native::Widget> panel_;
    WindowHandle text_, always_;
    std::unique_ptr<native::Widget> allow_, block_, close_;
    std::vector<std::unique_ptr<Subclass>> subclasses_;
    Subclass timer_;
    bool guarded_ = false;
};

}  // namespace

std::unique_ptr<native::PromptBar> CreatePromptBarWindow(HWND parent, native::PromptEvents& events,
                                                         PalettePtr palette) {
    return std::make_unique<PromptBarPeer>(parent, events, std::move(palette));
}

}  // namespace vcl::win32
