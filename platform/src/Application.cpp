// The application object: the message loop, and the default handling of errors.
#include "vcl/Forms.h"

#include <cstdio>

#include "Native.h"

namespace vcl {

TApplication::TApplication(Services services) : services_(std::move(services)) {
    styles_ = std::make_unique<TStyleManager>(services_.resources, *services_.toolkit, *services_.dialogs);
}

TApplication::~TApplication() {
    while (!forms_.empty()) forms_.pop_back();
}

String TApplication::UiLanguage() const { return services_.toolkit->UiLanguage(); }

void TApplication::Initialize() { services_.toolkit->Initialize(); }

void TApplication::Run() {
    if (!mainForm_) return;
    mainForm_->Show();
    if (!terminated_) services_.toolkit->RunLoop();
}

void TApplication::Terminate() {
    if (terminated_) return;
    terminated_ = true;
    services_.toolkit->QuitLoop();
}

namespace {
// EAbort is how a handler stops quietly: the default handling shows it nowhere.
bool IsAbort(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;  // any other error is reported
    }
}
}  // namespace

void TApplication::HandleException(std::exception_ptr error) {
    if (IsAbort(error)) return;
    const String message = ExceptionMessage(error);
    std::fprintf(stderr, "%s: %s\n", ToUtf8(ExceptionClassName(error)).c_str(), ToUtf8(message).c_str());
    services_.dialogs->MessageBox(Title, message, TMsgIcon::Stop, {u"OK"});
}

}  // namespace vcl
