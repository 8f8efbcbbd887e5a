#pragma once
// The engine's sandbox from outside: a sandbox that could not finish
// starting is found, ended, and explained, and none outlives the program.
//
// bwrap starts a sandbox as a launcher process with the sandbox's first
// process beneath it, in a PID namespace of its own. When the launcher fails
// half-way (it cannot write its start-up information: a full disk), it exits
// and leaves that first process waiting for it forever: the engine still
// counts it as its page process, and it ignores every signal but SIGKILL.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vcl::webkit {

// Makes this process the one that inherits its descendants when their parent
// goes, and ends at its exit any sandbox so inherited. Once; before the
// engine starts a process.
void AdoptOrphanedSandboxes();

// This process's children, still running, in a PID namespace below its own:
// sandboxes whose launcher has gone (a launcher lives in ours).
std::vector<pid_t> OrphanedSandboxes();

// SIGKILL to each of them, and waits for it and for any that ended by
// itself. How many were still running.
size_t EndOrphanedSandboxes();

// What keeps a sandbox from starting, as far as can be seen from here: the
// folder it writes its start-up information to cannot be written. Empty when
// nothing is found.
std::string SandboxProblem();

}  // namespace vcl::webkit
