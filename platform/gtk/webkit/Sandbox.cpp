#include "Sandbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vcl::webkit {
namespace {

std::string PidNamespace(const std::string& proc) {
    char buf[64];
    const ssize_t n = readlink((proc + "/ns/pid").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void EndAtExit() { EndOrphanedSandboxes(); }

}  // namespace

void AdoptOrphanedSandboxes() {
    static bool done = false;
    if (done) return;
    done = true;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
    std::atexit(EndAtExit);
}

// Each thread has its own list of children: the engine starts processes
// from several.
std::vector<pid_t> OrphanedSandboxes() {
    std::vector<pid_t> found;
    const std::string ours = PidNamespace("/proc/self");
    if (ours.empty()) return found;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return found;
    while (const dirent* t = readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + t->d_name + "/children");
        pid_t pid = 0;
        while (children >> pid) {
            const std::string theirs = PidNamespace("/proc/" + std::to_string(pid));
            if (!theirs.empty() && theirs != ours) found.push_back(pid);
        }
    }
    closedir(tasks);
    return found;
}

size_t EndOrphanedSandboxes() {
    const std::vector<pid_t> strays = OrphanedSandboxes();
    for (pid_t pid : strays) {
        if (kill(pid, SIGKILL) != 0) continue;
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return strays.size();
}

// The engine's sandbox writes into the session's runtime folder, which GLib
// takes from the cache folder when the session names none.
std::string SandboxProblem() {
    const std::string folder = g_get_user_runtime_dir();
    std::string probe = folder + "/.selvara-probe-XXXXXX";
    const int fd = g_mkstemp_full(probe.data(), O_RDWR | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        static const char kSample[256] = {};
        if (write(fd, kSample, sizeof kSample) != static_cast<ssize_t>(sizeof kSample)) error = errno ? errno : ENOSPC;
        close(fd);
        g_unlink(probe.c_str());
    }
    if (!error) return {};
    return std::string(g_strerror(error)) + " (" + folder + ")";
}

}  // namespace vcl::webkit
