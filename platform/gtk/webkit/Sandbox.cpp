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

// How deep a process's PID namespace is, from the "NSpid:" line of its status,
// which a process that has ended and not yet been waited for keeps: 0 when
// it cannot be read.
size_t NamespaceDepth(const std::string& proc, bool* ended = nullptr) {
    std::ifstream status(proc + "/status");
    std::string line;
    size_t depth = 0;
    while (std::getline(status, line)) {
        if (ended && line.rfind("State:", 0) == 0) *ended = line.find('Z') != std::string::npos;
        if (line.rfind("NSpid:", 0) != 0) continue;
        std::istringstream ids(line.substr(6));
        long id = 0;
        while (ids >> id) ++depth;
    }
    return depth;
}

struct Stray {
    pid_t pid;
    bool ended;
};

std::vector<Stray> Strays() {
    std::vector<Stray> found;
    const size_t ours = NamespaceDepth("/proc/self");
    if (ours == 0) return found;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return found;
    while (const dirent* t = readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + t->d_name + "/children");
        pid_t pid = 0;
        while (children >> pid) {
            bool ended = false;
            if (NamespaceDepth("/proc/" + std::to_string(pid), &ended) > ours) found.push_back({pid, ended});
        }
    }
    closedir(tasks);
    return found;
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
    std::vector<pid_t> alive;
    for (const Stray& s : Strays())
        if (!s.ended) alive.push_back(s.pid);
    return alive;
}

// What ended by itself after it was handed here is only waited for: a
// sandbox whose launcher the engine killed goes with it.
size_t EndOrphanedSandboxes() {
    size_t ended = 0;
    for (const Stray& s : Strays()) {
        if (!s.ended && kill(s.pid, SIGKILL) == 0) ++ended;
        while (waitpid(s.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return ended;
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
