// devcloud renders in its own process (no helper program to outlive it), and
// what a kill left half-written is cleared at the next start.
#include "fixture.h"

#include <signal.h>

#include <fstream>
#include <thread>

namespace devcloud::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ChildProcesses = DevcloudTest;

struct ProcessInfo {
    std::string name;
    char state = '?';
    pid_t parent = 0;
};

std::optional<ProcessInfo> processInfo(pid_t pid)
{
    // "pid (name) state ppid ...", where the name may hold spaces and parentheses.
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) {
        return std::nullopt;
    }
    ProcessInfo info;
    info.name = stat.substr(open + 1, close - open - 1);
    info.state = stat[close + 2];
    info.parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    return info;
}

bool running(pid_t pid)
{
    const auto info = processInfo(pid);
    return info && info->state != 'Z' && info->state != 'X';
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string file = entry.path().filename().string();
        if (file.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(file));
        const auto info = processInfo(pid);
        if (info && info->parent == parent && running(pid)) {
            children.push_back(pid);
        }
    }
    return children;
}

std::vector<fs::path> filesEndingIn(const fs::path& dir, const std::string& suffix)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST_F(ChildProcesses, AKilledDevcloudLeavesNoRenderBehindAndARestartClearsWhatItLeftHalfWritten)
{
    const std::string token = signUp("alice");
    const std::string photoKey = uploadPhoto(token);
    m_server.reset();

    // The same data as a separate process, rendering long plaza clips at once.
    const auto log = m_dir / "devcloud.log";
    Program devcloud({DEVCLOUD_EXE, "--data", m_dir.string(), "--port", "0", "--quiet", "--pwhash", "min",
                      "--warm-plaza", "--clip-seconds", "300"},
                     log);
    ASSERT_TRUE(devcloud.started());
    std::vector<fs::path> rendering;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         rendering.empty() && std::chrono::steady_clock::now() < deadline && !devcloud.wait(0ms);) {
        std::this_thread::sleep_for(20ms);
        rendering = filesEndingIn(m_dir / "media", ".mp4.part");
    }
    ASSERT_FALSE(rendering.empty()) << "no render started: " << slurp(log);
    // Clips are drawn and encoded inside devcloud: nothing of it runs on its own.
    EXPECT_EQ(childrenOf(devcloud.pid()), std::vector<pid_t>{});
    // An upload cut off by the kill, under the temporary name it is written to.
    const fs::path halfUpload = m_dir / "uploads" / "0123456789abcdef0123456789abcdef.png.tmp";
    std::ofstream(halfUpload, std::ios::binary) << "\x89PNG\r\n\x1a\n";
    ASSERT_TRUE(fs::exists(halfUpload));

    devcloud.signal(SIGKILL);
    ASSERT_TRUE(devcloud.wait(10s));

    restart();
    EXPECT_FALSE(fs::exists(halfUpload));
    EXPECT_EQ(filesEndingIn(m_dir / "media", ".part"), std::vector<fs::path>{}) << "half-rendered files kept";
    // Finished uploads stay, and orders can use them.
    const Reply order = call("pet/kh/order/create", orderRequest("req-1", photoKey), token);
    EXPECT_EQ(order.body["code"], 0) << order.raw;
    const auto db = openDatabase();
    auto st = db->prepare("SELECT file FROM uploads WHERE key = ?");
    st.bindAll(photoKey);
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(fs::exists(m_dir / "uploads" / st.text(0)));
}

} // namespace
} // namespace devcloud::test
