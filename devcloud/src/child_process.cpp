#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

// The file execvp() would run, looked up before fork(): after it, the child
// may only make async-signal-safe calls.
std::string findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const auto colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        dirs.remove_prefix(colon + 1);
    }
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

pid_t spawnChild(const std::vector<std::string>& argv, const fs::path& stderrFile)
{
    if (argv.empty()) {
        throw std::invalid_argument("no program to start");
    }
    const std::string program = findProgram(argv.front());
    if (program.empty()) {
        throw std::runtime_error("cannot start " + argv.front() + " (not found on PATH; is it installed?)");
    }
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    ptrs.reserve(args.size() + 1);
    for (auto& a : args) {
        ptrs.push_back(a.data());
    }
    ptrs.push_back(nullptr);

    const Fd devNull{::open("/dev/null", O_RDWR | O_CLOEXEC)};
    const Fd log{stderrFile.empty() ? -1 : ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (devNull.fd < 0 || (!stderrFile.empty() && log.fd < 0)) {
        throw std::runtime_error("cannot start " + program + ": cannot open its output");
    }
    // A failed exec reports its errno here; a successful one closes the pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    }
    const Fd readEnd{report[0]};
    Fd writeEnd{report[1]};
    sigset_t noSignals;
    sigemptyset(&noSignals);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127); // devcloud ended before the line above took effect
        }
        // devcloud blocks its stop signals in every thread (they are taken by
        // sigwait); the child starts with none blocked and SIGPIPE as usual.
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(devNull.fd, 0);
        ::dup2(devNull.fd, 1);
        ::dup2(log.fd >= 0 ? log.fd : devNull.fd, 2);
        ::execv(program.c_str(), ptrs.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(writeEnd.fd, &error, sizeof error);
        ::_exit(127);
    }
    // Here as well, so that the group exists however soon killChild() comes.
    ::setpgid(pid, pid);
    ::close(writeEnd.fd);
    writeEnd.fd = -1;
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(readEnd.fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    return pid;
}

void killChild(pid_t pid)
{
    if (::kill(-pid, SIGKILL) != 0) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace devcloud
