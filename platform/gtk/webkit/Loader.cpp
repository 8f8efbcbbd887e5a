// Finds the engine module by name at the first creation attempt: beside the
// executable first, then through the ordinary library search. Once loaded it
// stays loaded for the rest of the run.
//
// Loading the engine's libraries takes about as long as building the whole
// window, so it waits for the main loop: the window is on screen first.
//
// Nearly every symbol the engine's libraries need is defined among their own
// dependencies; looked up through the program's libraries first, each misses
// there before it is found, and that search is half of the load. So they are
// bound to their own dependencies first, where nothing is interposed.
#include <dlfcn.h>
#include <glib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Loader.h"

namespace vcl::webkit {
namespace {

std::string ExecutableDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

class ModuleLoader : public engine::Loader, public std::enable_shared_from_this<ModuleLoader> {
public:
    HResult CreateEnvironmentWithOptions(const String& browserExecutableFolder, const String& userDataFolder,
                                         const engine::EnvironmentOptions& options, engine::EnvironmentCompleted completed) override {
        if (tried_ && !entry_) return kModuleNotFound;
        auto request = new Request{shared_from_this(), browserExecutableFolder, userDataFolder, options,
                                   std::move(completed)};
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, Start, request, [](gpointer r) { delete static_cast<Request*>(r); });
        return kOk;
    }

private:
    struct Request {
        std::shared_ptr<ModuleLoader> loader;
        String browserExecutableFolder, userDataFolder;
        engine::EnvironmentOptions options;
        engine::EnvironmentCompleted completed;
    };

    static gboolean Start(gpointer data) {
        auto* r = static_cast<Request*>(data);
        ModuleLoader& self = *r->loader;
        if (!self.tried_) {
            self.tried_ = true;
            self.Load();
        }
        HResult hr = self.entry_ ? self.entry_(r->browserExecutableFolder.c_str(), r->userDataFolder.c_str(),
                                               &r->options, &r->completed)
                                 : kModuleNotFound;
        // The control's completion hands its own errors to the application's
        // handling and does not throw, so nothing crosses this GLib frame.
        if (!Succeeded(hr)) r->completed(hr, nullptr);
        return G_SOURCE_REMOVE;
    }

    void Load() {
        int flags = RTLD_NOW | RTLD_LOCAL;
        if (MayBindDeeply(getenv("LD_PRELOAD"), getenv("LD_AUDIT"), access("/etc/ld.so.preload", F_OK) == 0))
            flags |= RTLD_DEEPBIND;
        void* handle = nullptr;
        std::string dir = ExecutableDir();
        if (!dir.empty()) handle = dlopen((dir + "/" + kModuleFile).c_str(), flags);
        if (!handle) handle = dlopen(kModuleFile, flags);
        if (!handle) {
            std::fprintf(stderr, "selvara-browser: no page engine: %s\n", dlerror());
            return;
        }
        entry_ = reinterpret_cast<CreateEnvironmentEntry>(dlsym(handle, kEntryName));
        if (!entry_) std::fprintf(stderr, "selvara-browser: the page engine module has no entry point\n");
    }

    bool tried_ = false;
    CreateEnvironmentEntry entry_ = nullptr;
};

}  // namespace

bool MayBindDeeply(const char* ldPreload, const char* ldAudit, bool systemPreload) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtimes stand in for library functions too.
    (void)ldPreload, (void)ldAudit, (void)systemPreload;
    return false;
#else
    auto blank = [](const char* s) {
        if (!s) return true;
        for (; *s; ++s)
            if (*s != ' ' && *s != ':' && *s != '\t') return false;
        return true;
    };
    return blank(ldPreload) && blank(ldAudit) && !systemPreload;
#endif
}

std::shared_ptr<engine::Loader> CreateModuleLoader() {
    // Without a GPU the engine draws without GL (see HasRenderNode), and then
    // needs no EGL display of its own either. It reads this when it first
    // draws; it is set here, while the program has no other thread that could
    // be reading the environment, and a value the user set stays.
    if (!HasRenderNode("/dev/dri")) {
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        // Nor does this process need GL at all then, yet GDK probes GLX for
        // its visuals when it opens the display, and the engine asks EGL which
        // render node to give its page processes: each loads Mesa's software
        // rasteriser, and LLVM with it, about 20 MB that nothing uses. GDK
        // reads its setting in gtk_init, which comes after this; the engine is
        // told there is no render node to look for.
        setenv("GDK_GL", "disable", 0);
        setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 0);
    }
    return std::make_shared<ModuleLoader>();
}

}  // namespace vcl::webkit

