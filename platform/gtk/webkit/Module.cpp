// The engine module's one entry, which the program finds by name.
#include "Environment.h"
#include "Loader.h"

vcl::HResult SelvaraCreateEngineEnvironment(const char16_t* /*browserExecutableFolder*/,
                                            const char16_t* userDataFolder,
                                            const vcl::engine::EnvironmentOptions* options,
                                            vcl::engine::EnvironmentCompleted* completed) {
    using namespace vcl;
    // Rejects missing options or an empty completion; a null data folder is read as empty instead.
    if (!completed || !*completed || !options) return kInvalidArg;
    // No exception may cross this C entry into the program that found it by dlsym, so any is
    // reported here and becomes kFail.
    try {
        webkit::StartEnvironment(ToUtf8(userDataFolder ? userDataFolder : u""), ToUtf8(options->Language),
                                 *completed);
        return kOk;
    } catch (...) {
        webkit::ReportCaughtException("cannot start the page engine");
        return kFail;
    }
}
