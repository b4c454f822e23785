#include "fixture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

namespace devcloud::test {

namespace fs = std::filesystem;

namespace {

// Port 0 lets the system pick a free port, so tests can run side by side and must ask the server
// for the number. Waiting times are zero or short and clips are tiny, at 6 frames per second for
// one second, to keep real rendering quick.
Settings quickSettings(const fs::path& dir)
{
    Settings s;
    s.dataDir = dir;
    s.port = 0;
    s.log = false;
    s.pwhash = PwhashLevel::Min;
    s.generationMs = 0;
    s.regenerationMs = 0;
    s.workerTickMs = 10;
    s.media.size = 64;
    s.media.fps = 6;
    s.media.seconds = 1.0;
    return s;
}

} // namespace

Program::Program(const std::vector<std::string>& argv, const fs::path& output)
{
    std::vector<std::string> args = argv;
    std::vector<char*> ptrs;
    for (auto& a : args) {
        ptrs.push_back(a.data());
    }
    ptrs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    m_pid = rc == 0 ? pid : -1;
}

Program::~Program()
{
    if (started() && !m_exit) {
        ::kill(m_pid, SIGKILL);
        wait(std::chrono::hours(1));
    }
}

std::optional<int> Program::wait(std::chrono::milliseconds timeout)
{
    if (!started() || m_exit) {
        return started() ? m_exit : std::optional<int>(-1);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_exit;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Program::signal(int sig)
{
    if (started() && !m_exit) {
        ::kill(m_pid, sig);
    }
}

int runProgram(const std::vector<std::string>& argv)
{
    Program program(argv);
    return program.wait(std::chrono::hours(1)).value_or(-1);
}

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path& DevcloudTest::photoFile()
{
    // A real photo, once per test process (removed when the process ends): a plaza cat
    // standing on a plain floor in front of a wall.
    struct Photo {
        fs::path dir = fs::temp_directory_path() / ("devcloud-photo-" + std::to_string(::getpid()));
        fs::path file = dir / "photo.png";
        Photo()
        {
            fs::create_directories(dir);
            Media::writePlazaMaster("cat-2", dir / "pet.png");
            const cv::Mat pet = cv::imread((dir / "pet.png").string(), cv::IMREAD_UNCHANGED);
            cv::Mat photo(160, 200, CV_8UC3, cv::Scalar(170, 190, 205));
            photo(cv::Rect(0, 110, 200, 50)).setTo(cv::Scalar(90, 120, 150));
            cv::Mat small;
            cv::resize(pet, small, cv::Size(100, 100 * pet.rows / pet.cols), 0, 0, cv::INTER_AREA);
            const cv::Rect at(50, 150 - small.rows, small.cols, small.rows);
            for (int y = 0; y < at.height; ++y) {
                for (int x = 0; x < at.width; ++x) {
                    const cv::Vec4b p = small.at<cv::Vec4b>(y, x);
                    cv::Vec3b& q = photo.at<cv::Vec3b>(at.y + y, at.x + x);
                    for (int c = 0; c < 3; ++c) {
                        q[c] = static_cast<std::uint8_t>((p[c] * p[3] + q[c] * (255 - p[3])) / 255);
                    }
                }
            }
            cv::imwrite(file.string(), photo);
        }
        ~Photo()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    };
    static const Photo photo;
    return photo.file;
}

void DevcloudTest::SetUp()
{
    // Seeded once and shared by all tests in the process, so each one draws a new directory name.
    static std::mt19937_64 rng(std::random_device{}());
    m_dir = fs::temp_directory_path() / ("devcloud-test-" + std::to_string(rng()));
    m_settings = quickSettings(m_dir);
    // Has to run before the server is built, because the server is constructed from these
    // settings.
    tune(m_settings);
    m_server = std::make_unique<Server>(m_settings);
    m_server->start();
}

void DevcloudTest::TearDown()
{
    // The server goes first, so that nothing is still using the files when they are deleted.
    m_server.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

void DevcloudTest::restart()
{
    // The old server must be gone before the new one opens the same directory. The port may
    // change, which is why the helpers ask for it on every call.
    m_server.reset();
    m_server = std::make_unique<Server>(m_settings);
    m_server->start();
}

namespace {

Reply toReply(const httplib::Result& res)
{
    Reply r;
    // Without an answer the Reply keeps its default values.
    if (!res) {
        return r;
    }
    r.status = res->status;
    r.raw = res->body;
    r.contentType = res->get_header_value("Content-Type");
    // Parsing without exceptions marks bad input as discarded, which becomes null here. Replies
    // that are not JSON, such as media files, are read from raw.
    r.body = Json::parse(res->body, nullptr, false);
    if (r.body.is_discarded()) {
        r.body = nullptr;
    }
    return r;
}

} // namespace

// An empty token sends no session header at all, and null data is sent as an empty object. Each
// call has its own client, so several threads may use it at once.
Reply DevcloudTest::call(const std::string& path, const Json& data, const std::string& token)
{
    httplib::Client cli("127.0.0.1", m_server->port());
    httplib::Headers headers = {{"vk-appid", "tamora-test"}, {"vk-platform", "app-plus"}, {"vk-locale", "zh-Hans"}};
    if (!token.empty()) {
        headers.emplace("uni-id-token", token);
    }
    return toReply(cli.Post(("/http/router/" + path).c_str(), headers,
                            data.is_null() ? std::string("{}") : data.dump(), "application/json;charset=utf-8"));
}

Reply DevcloudTest::get(const std::string& absoluteUrl)
{
    const std::string base = m_server->baseUrl();
    // The server hands out absolute URLs, while the client wants only the path, so the base is
    // checked here and cut off below.
    EXPECT_TRUE(startsWith(absoluteUrl, base)) << absoluteUrl;
    httplib::Client cli("127.0.0.1", m_server->port());
    return toReply(cli.Get(absoluteUrl.substr(base.size()).c_str()));
}

Reply DevcloudTest::admin(const std::string& path, const Json& body)
{
    // The secret is read from the data directory on each call, so it is also right after a
    // restart.
    httplib::Client cli("127.0.0.1", m_server->port());
    return toReply(cli.Post(path.c_str(), {{"X-Admin-Secret", adminSecret()}}, body.dump(), "application/json"));
}

Reply DevcloudTest::send(const std::string& method, const std::string& path, const httplib::Headers& headers,
                         const std::string& body)
{
    httplib::Client cli("127.0.0.1", m_server->port());
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    req.body = body;
    return toReply(cli.send(req));
}

std::string DevcloudTest::adminSecret() const
{
    return slurp(m_dir / "admin.secret");
}

// A separate connection beside the server's own, for looking at stored rows while it runs.
std::unique_ptr<Database> DevcloudTest::openDatabase() const
{
    return std::make_unique<Database>(m_dir / "devcloud.sqlite");
}

std::string DevcloudTest::signUp(const std::string& username, const std::string& password)
{
    const Reply r = call("user/pub/register", {{"username", username}, {"password", password}});
    // The default is a Json rather than an int because some codes are strings; those then compare
    // unequal instead of throwing. On failure the returned token is empty.
    EXPECT_EQ(r.body.value("code", Json(-1)), 0) << r.raw;
    return r.body.value("token", std::string());
}

// Takes both steps a client would: ask for a signed form, then post the file with it. The result
// is the key that an order refers to.
std::string DevcloudTest::uploadPhoto(const std::string& token)
{
    const std::string content = slurp(photoFile());
    const Reply opt = call("user/pub/getUploadFileOptionsForExtStorage",
                           {{"cloudPath", "public/pets/pet-image/1-photo.png"},
                            {"filename", "photo.png"},
                            {"fileName", "photo.png"},
                            {"fileType", "image"},
                            {"contentType", "image/png"},
                            {"size", content.size()}},
                           token);
    EXPECT_EQ(opt.body.value("code", Json(-1)), 0) << opt.raw;
    const Json& o = opt.body["data"]["uploadFileOptions"];
    httplib::Client cli("127.0.0.1", m_server->port());
    // The file part's field name comes from the options, as a client would read it, instead of
    // being fixed here.
    httplib::MultipartFormDataItems items = {
        {"key", o["formData"]["key"].get<std::string>(), "", ""},
        {"token", o["formData"]["token"].get<std::string>(), "", ""},
        {o["name"].get<std::string>(), content, "photo.png", "image/png"}};
    auto res = cli.Post("/storage/upload", items);
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    return opt.body["data"]["fileID"].get<std::string>();
}

Json DevcloudTest::orderRequest(const std::string& requestId, const std::string& imageKey, const std::string& version)
{
    return {{"clientRequestId", requestId},
            {"version", version},
            {"pet",
             {{"name", "团子"},
              {"species", "cat"},
              {"category", "cat"},
              {"age", "2岁"},
              {"personality", "粘人"},
              {"avatarPath", imageKey}}},
            {"images", {imageKey}},
            {"stats", {{"intimacy", 50}, {"satiety", 50}, {"health", 100}}},
            {"leveling", {{"growthPoints", 0}, {"level", 1}}}};
}

Json DevcloudTest::createOrder(const std::string& token, const std::string& requestId, const std::string& version)
{
    // Uploads a new photo every time, so repeating a request id through this helper sends a
    // different image key.
    const Reply r = call("pet/kh/order/create", orderRequest(requestId, uploadPhoto(token), version), token);
    EXPECT_EQ(r.body.value("code", Json(-1)), 0) << r.raw;
    return r.body["data"]["order"];
}

Json DevcloudTest::orderStatus(const std::string& token, const std::string& orderId)
{
    const Reply r = call("pet/kh/order/status", {{"orderId", orderId}}, token);
    EXPECT_EQ(r.body.value("code", Json(-1)), 0) << r.raw;
    // A reply without data becomes null, which waitOrder treats as not ready yet.
    return r.body.is_object() && r.body.contains("data") ? r.body["data"]["order"] : Json();
}

Json DevcloudTest::waitOrder(const std::string& token, const std::string& orderId,
                             const std::function<bool(const Json&)>& pred, std::chrono::milliseconds timeout)
{
    // Measured in real time, so advancing the server's clock does not shorten the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Json order;
    while (std::chrono::steady_clock::now() < deadline) {
        order = orderStatus(token, orderId);
        if (order.is_object() && pred(order)) {
            return order;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Running out of time is recorded as a failure, but the last order seen is still returned for
    // the caller's own checks.
    ADD_FAILURE() << "order never reached the expected state; last: " << order.dump();
    return order;
}

Json DevcloudTest::completedOrder(const std::string& token, const std::string& requestId, const std::string& version)
{
    const Json order = createOrder(token, requestId, version);
    const std::string id = order["orderId"];
    // Payment goes through the admin endpoint; the server then carries the order on by itself, so
    // completion has to be waited for.
    EXPECT_EQ(admin("/admin/pay", {{"orderId", id}}).body["result"], "paid");
    return waitOrder(token, id, [](const Json& o) { return o["status"] == "COMPLETED"; });
}

} // namespace devcloud::test
