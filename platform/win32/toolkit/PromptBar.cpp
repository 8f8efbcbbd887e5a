// The bar that asks the person one question above the page: the question as
// a static text a screen reader reads, and the two answers as the toolbar's
// own buttons. It is a child of the form, never a dialog of its own, and
// showing it or changing its question moves no focus.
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
        : events_(events), allowClick_(*this, true), blockClick_(*this, false) {
        panel_ = CreatePanelWindow(parent, palette);
        HWND panel = Panel();
        HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE,
                                    0, 0, 0, 0, panel, nullptr, Instance(), nullptr);
        if (!label) throw Exception(u"Cannot create the question's text: error " + text::Num(GetLastError()));
        text_.Reset(label);
        SendMessageW(label, WM_SETFONT, SendMessageW(panel, WM_GETFONT, 0, 0), FALSE);
        allow_ = CreateButtonWindow(panel, allowClick_, palette);
        block_ = CreateButtonWindow(panel, blockClick_, palette);
        for (HWND b : {Button(*allow_), Button(*block_)}) {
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
        // Nothing the person does counts until the question has been in
        // sight for a moment; the buttons say so by being greyed.
        guarded_ = true;
        EnableWindow(Button(*allow_), FALSE);
        EnableWindow(Button(*block_), FALSE);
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
        Click(PromptBarPeer& bar, bool accept) : bar_(bar), accept_(accept) {}
        void Clicked() override {
            if (bar_.guarded_) return;
            if (accept_) bar_.events_.Accepted();
            else bar_.events_.Refused();
        }

    private:
        PromptBarPeer& bar_;
        bool accept_;
    };

    HWND Panel() const { return static_cast<HWND>(panel_->Handle()); }
    static HWND Button(const native::Widget& w) { return static_cast<HWND>(w.Handle()); }

    // The question on the left, the two answers on the right, Allow first.
    void Arrange(int width, int height) {
        const int dpi = WindowDpi(Panel());
        const int gap = MulDiv(8, dpi, 96), button = MulDiv(96, dpi, 96), tall = MulDiv(28, dpi, 96);
        const int top = std::max((height - tall) / 2, 0);
        const int blockLeft = width - gap - button, allowLeft = blockLeft - gap - button;
        allow_->SetBounds(allowLeft, top, button, tall);
        block_->SetBounds(blockLeft, top, button, tall);
        SetWindowPos(text_.Get(), nullptr, gap, 0, std::max(allowLeft - 2 * gap, 0), height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Esc on either answer closes the bar unanswered. The dialog manager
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
            EnableWindow(Button(*self->allow_), TRUE);
            EnableWindow(Button(*self->block_), TRUE);
            if (GetFocus() == hwnd) self->block_->SetFocus(TFocusReason::Programmatic);
            return 0;
        }
        return DefSubclassProc(hwnd, msg, wp, lp);
    }

    native::PromptEvents& events_;
    Click allowClick_, blockClick_;
    std::unique_ptr<native::Widget> panel_;
    WindowHandle text_;
    std::unique_ptr<native::Widget> allow_, block_;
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
