#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace devcloud {

// Starts a helper program (argv[0] looked up on PATH; arguments passed as
// they are, never through a shell) as a child that cannot outlive devcloud:
//  - the kernel kills it (SIGKILL) when the devcloud thread that started it
//    ends, which covers devcloud being killed, SIGKILL included; so the
//    starting thread must wait for the child (waitpid) rather than leave it;
//  - it leads a process group of its own: a terminal's Ctrl-C reaches
//    devcloud alone, which stops in order, and killChild() ends the child
//    together with anything it started.
// stdin and stdout are /dev/null; stderr goes to `stderrFile` (created 0600,
// truncated) or /dev/null when empty. Throws std::runtime_error when the
// program cannot be started.
pid_t spawnChild(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile = {});

// Kills the child's process group at once and reaps the child.
void killChild(pid_t pid);

} // namespace devcloud
