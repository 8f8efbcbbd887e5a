// Stranded sandboxes: a process in a PID namespace of its own whose launcher
// has gone is handed to this process, found, and ended. Needs root (a PID
// namespace), as the end-to-end tests do.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>

#include "Sandbox.h"

using namespace vcl::webkit;

namespace {

bool Contains(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

// The first child of a process, once it has one.
pid_t ChildOf(pid_t parent) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        FILE* f = std::fopen(("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children").c_str(), "r");
        int child = 0;
        if (f) {
            const int n = std::fscanf(f, "%d", &child);
            std::fclose(f);
            if (n == 1 && child > 0) return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

template <typename Probe>
bool WaitFor(Probe probe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (probe()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST(Sandbox, AStrandedSandboxIsAdoptedFoundAndEnded) {
    if (geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
    AdoptOrphanedSandboxes();
    // A launcher with a child in a new PID namespace, which ignores SIGTERM
    // as a namespace's first process does.
    const pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        execlp("unshare", "unshare", "--pid", "--fork", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t sandbox = ChildOf(launcher);
    ASSERT_GT(sandbox, 0) << "the launcher started nothing";
    // A launcher alive is no stray: its child is not ours.
    EXPECT_FALSE(Contains(OrphanedSandboxes(), launcher));
    EXPECT_FALSE(Contains(OrphanedSandboxes(), sandbox));

    kill(launcher, SIGKILL);
    ASSERT_EQ(waitpid(launcher, nullptr, 0), launcher);
    ASSERT_TRUE(WaitFor([&] { return Contains(OrphanedSandboxes(), sandbox); }))
        << "the sandbox was not handed to this process";
    kill(sandbox, SIGTERM);  // ignored by a namespace's first process
    EXPECT_TRUE(Contains(OrphanedSandboxes(), sandbox));

    EXPECT_EQ(EndOrphanedSandboxes(), 1u);
    EXPECT_NE(kill(sandbox, 0), 0) << "still there after it was ended";
    EXPECT_TRUE(OrphanedSandboxes().empty());
    EXPECT_EQ(EndOrphanedSandboxes(), 0u);
}

bool Zombie(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return false;
    char buf[512] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string stat(buf, n);
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(Sandbox, OneThatEndedByItselfIsOnlyWaitedFor) {
    if (geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
    AdoptOrphanedSandboxes();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        close(ready[1]);
        // The sandbox ends once the pipe closes: when the test says so.
        dup2(ready[0], 0);
        execlp("unshare", "unshare", "--pid", "--fork", "cat", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[0]);
    const pid_t sandbox = ChildOf(launcher);
    ASSERT_GT(sandbox, 0);
    kill(launcher, SIGKILL);
    ASSERT_EQ(waitpid(launcher, nullptr, 0), launcher);
    ASSERT_TRUE(WaitFor([&] { return Contains(OrphanedSandboxes(), sandbox); }));
    close(ready[1]);
    ASSERT_TRUE(WaitFor([&] { return Zombie(sandbox); })) << "the sandbox did not end";
    EXPECT_FALSE(Contains(OrphanedSandboxes(), sandbox));
    EXPECT_EQ(EndOrphanedSandboxes(), 0u);
    EXPECT_FALSE(Zombie(sandbox)) << "not waited for";
    EXPECT_NE(kill(sandbox, 0), 0);
}

TEST(Sandbox, ProblemNamesTheRuntimeFolderThatCannotBeWritten) {
    char folder[] = "/tmp/selvara-sandbox-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string runtime = std::string(folder) + "/runtime";
    // GLib reads the runtime folder once, at its first use.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_NE(SandboxProblem().find("(" + runtime + ")"), std::string::npos) << "a folder that is not there";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    EXPECT_EQ(SandboxProblem(), "");
    EXPECT_EQ(rmdir(runtime.c_str()), 0) << "the probe left something behind";
    rmdir(folder);
}
