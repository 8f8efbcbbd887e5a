// The start-up scope: an error that escapes the start-up steps is fatal.
#include "vcl/Forms.h"

#include <cstdio>
#include <memory>

namespace vcl {

namespace {
// Always writes the exception's class and message to stderr, and also shows them in a stop box
// when dialogs exist; returns 1 as the exit code.
int ShowFatalErrorIn(Dialogs* dialogs, std::exception_ptr error) {
    const String text = u"Exception " + ExceptionClassName(error) + u": " + ExceptionMessage(error);
    std::fprintf(stderr, "%s\n", ToUtf8(text).c_str());
    if (dialogs) dialogs->MessageBox(u"Application Error", text, TMsgIcon::Stop, {u"OK"});
    return 1;
}
}  // namespace

int TApplication::ShowFatalError(std::exception_ptr error) { return ShowFatalErrorIn(services_.dialogs.get(), error); }

// Gives exit code 0 when body returns and the fatal-error code otherwise; every exception from
// body is caught.
int RunGuarded(TApplication& app, const std::function<void()>& body) {
    try {
        body();
        return 0;
    } catch (...) {
        return app.ShowFatalError(std::current_exception());
    }
}

int RunApplication(const std::function<Services()>& services,
                   const std::function<std::shared_ptr<Dialogs>()>& dialogs,
                   const std::function<void(TApplication&)>& body) {
    std::unique_ptr<TApplication> app;
    try {
        // If the services or the application cannot be made, there is no application to show the
        // error, so the boxes are made apart from it.
        app = std::make_unique<TApplication>(services());
    } catch (...) {
        const auto error = std::current_exception();
        std::shared_ptr<Dialogs> boxes;
        try {
            boxes = dialogs();
        } catch (...) {
            // No box, then: the start-up error still reaches stderr below.
            const auto why = std::current_exception();
            std::fprintf(stderr, "The error cannot be shown in a message box: making the boxes failed with %s: %s\n",
                         ToUtf8(ExceptionClassName(why)).c_str(), ToUtf8(ExceptionMessage(why)).c_str());
        }
        return ShowFatalErrorIn(boxes.get(), error);
    }
    // Exceptions from body are shown through the application's own dialogs.
    return RunGuarded(*app, [&] { body(*app); });
}

}  // namespace vcl
