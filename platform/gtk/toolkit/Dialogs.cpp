// Message boxes: GTK's message dialog, run modally over no window.
#include <cstdio>
#include <cstdlib>

#include "Toolkit.h"

namespace vcl {
namespace gtk {
namespace {

// '&' marks the access key; GTK marks it with '_'.
std::string Mnemonic(const String& caption) {
    String out;
    for (size_t i = 0; i < caption.size(); ++i) {
        char16_t c = caption[i];
        if (c == u'_') out += u"__";
        else if (c == u'&' && i + 1 < caption.size() && caption[i + 1] == u'&') out += caption[++i];
        else if (c == u'&') out += u'_';
        else out += c;
    }
    return ToUtf8(out);
}

class GtkDialogs : public Dialogs {
public:
    int MessageBox(const String& caption, const String& text, TMsgIcon icon,
                   const std::vector<String>& buttons) override {
        // Whoever asked learns that nobody saw the box; the message itself
        // still reaches someone.
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = std::getenv("DISPLAY");
            std::fprintf(stderr, "%s: %s\n(not shown: cannot open the display%s%s)\n", ToUtf8(caption).c_str(),
                         ToUtf8(text).c_str(), display ? " " : "", display ? display : "");
            return kNotShown;
        }
        GtkMessageType type = GTK_MESSAGE_INFO;
        if (icon == TMsgIcon::Error || icon == TMsgIcon::Stop) type = GTK_MESSAGE_ERROR;
        else if (icon == TMsgIcon::Warning) type = GTK_MESSAGE_WARNING;
        OwnedWidget<> dialog(
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", ToUtf8(text).c_str()));
        gtk_window_set_title(GTK_WINDOW(dialog.get()), ToUtf8(caption).c_str());
        gtk_window_set_position(GTK_WINDOW(dialog.get()), GTK_WIN_POS_CENTER);
        for (size_t i = 0; i < buttons.size(); ++i)
            gtk_dialog_add_button(GTK_DIALOG(dialog.get()), Mnemonic(buttons[i]).c_str(), static_cast<gint>(i));
        // Closed by the window manager or Escape: a negative response, no button.
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog.get()));
        return response >= 0 ? response : kDismissed;
    }
};

}  // namespace
}  // namespace gtk

std::shared_ptr<Dialogs> native::CreateDialogs() { return std::make_shared<gtk::GtkDialogs>(); }

}  // namespace vcl
