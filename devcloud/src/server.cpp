/*
 * Puts an HTTP server in front of the cloud logic. Construction opens the data directory, database
 * and signing key, ties the cloud object to a background worker and registers the routes; start()
 * and stop() then drive the listener thread and the worker. A request passes the pre-routing
 * checks, after which its handler calls the shared cloud, store, fault or clock objects and turns
 * the result into JSON, a file or a small page. The port must be bound before the admin files are
 * written, and the listener must end before the worker that its handlers wake.
 */
#include "server.h"

#include "http_front.h"
#include "store.h"

#include <httplib.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

// 65,536 bytes, checked by the router handler itself once the body has been read, because httplib
// has a single payload limit for the whole server and uploads need a larger one.
constexpr std::size_t kMaxRouterBody = 64 * 1024;
// 12,582,912 bytes for the whole request body, so the multipart framing and the other form fields
// count towards it as well as the file.
constexpr std::size_t kMaxUploadBody = 12 * 1024 * 1024;

void sendJson(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

bool fromLoopback(const httplib::Request& req)
{
    const std::string& a = req.remote_addr;
    return a == "127.0.0.1" || a == "::1" || a == "::ffff:127.0.0.1" || startsWith(a, "127.");
}

// "application/json", with or without parameters such as a charset.
bool isJsonBody(const httplib::Request& req)
{
    // The header needs a named string, since the view below points into it. "Application/JSON;
    // charset=utf-8" is cut at the semicolon, trimmed and lowered to "application/json"; without a
    // semicolon, find() gives npos and substr keeps the whole text.
    const std::string type = req.get_header_value("Content-Type");
    return toLower(trim(std::string_view(type).substr(0, type.find(';')))) == "application/json";
}

void sleepMs(std::int64_t ms)
{
    // Zero or a negative value means no delay. The sleep blocks the thread serving the request, so
    // a long injected latency also keeps that thread from other requests.
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

Json errorBody(const ApiError& e)
{
    Json body = {{"code", e.code}, {"msg", e.msg}};
    // The key is left out entirely, rather than sent as null, when the error carries no errCode.
    if (!e.errCode.is_null()) {
        body["errCode"] = e.errCode;
    }
    return body;
}

// The media settings with the cut-out model checked: a model that is not there means GrabCut.
MediaSettings checkedMedia(const Settings& settings)
{
    // Logging is set up here because this runs in the Server's initialiser list, ahead of the
    // constructor body, and the lines below already log.
    setLogging(settings.log);
    MediaSettings media = settings.media;
    std::error_code ec;
    if (media.cutoutModel.empty()) {
        logLine("cut-outs: GrabCut (no model asked for)");
    } else if (!fs::is_regular_file(media.cutoutModel, ec)) {
        // The error_code overload does not throw, so a path that cannot be examined ends up here
        // like a missing one, and start-up goes on.
        logLine("cut-outs: GrabCut (no model at " + media.cutoutModel.string()
                + "; scripts/fetch-cutout-model fetches it)");
        // Clears the copy only; m_settings keeps the path that was asked for.
        media.cutoutModel.clear();
    } else {
        logLine("cut-outs: model " + media.cutoutModel.string());
    }
    return media;
}

} // namespace

// Members are initialised in the order the class declares them, so m_settings must be declared
// ahead of m_faults and m_media, which read it.
Server::Server(Settings settings)
    : m_settings(std::move(settings)), m_faults(m_settings.faults, m_settings.faultSeed),
      m_media(checkedMedia(m_settings))
{
    initCrypto();
    // The database and the key file both live in this directory, so it has to exist, with its mode
    // narrowed, before either is opened. An existing directory is no error.
    fs::create_directories(m_settings.dataDir);
    ::chmod(m_settings.dataDir.c_str(), 0700);
    m_db = std::make_unique<Database>(m_settings.dataDir / "devcloud.sqlite");
    m_signer = std::make_unique<Signer>(m_settings.dataDir / "secret.key");
    m_cloud = std::make_unique<Cloud>(m_settings, *m_db, *m_signer, m_faults, m_media, m_clock);
    // The schema step comes first, before the clean-up, the seeding and the worker get to use the
    // database.
    m_cloud->migrate();
    m_cloud->clearHalfWrittenFiles();
    m_cloud->seedPlaza();
    m_worker = std::make_unique<Worker>(*m_cloud);
    // The worker is built from the cloud, so the cloud can only learn of the worker afterwards,
    // through this callback. It captures this, which ties it to the Server's address.
    m_cloud->setWorkNotifier([this] { m_worker->wake(); });
    m_http = std::make_unique<HttpFront>();
    routes();
}

Server::~Server()
{
    // Destroying a std::thread that is still joinable ends the process, so the listener has to be
    // joined before the members go.
    stop();
}

std::string Server::baseUrl() const
{
    return "http://" + m_settings.host + ":" + std::to_string(m_settings.port);
}

std::string Server::routerUrl() const
{
    return baseUrl() + "/http/router";
}

void Server::start()
{
    // Port 0 lets the system choose a free port. The choice is written back to the settings, so if
    // it is 40123, baseUrl() and adminUrl() end in :40123, and a later start() asks for that same
    // port again.
    if (m_settings.port == 0) {
        const int port = m_http->bind_to_any_port(m_settings.host);
        if (port < 0) {
            throw std::runtime_error("cannot bind " + m_settings.host);
        }
        m_settings.port = port;
    } else if (!m_http->bind_to_port(m_settings.host, m_settings.port)) {
        throw std::runtime_error("cannot bind " + m_settings.host + ":" + std::to_string(m_settings.port)
                                 + " (already in use?)");
    }
    // A new admin secret for every start, and where local tools find this run.
    m_adminSecret = randomHex(32);
    // Written only once the bind has succeeded: a failed start leaves the files of another run in
    // the same directory alone, and the URL already holds the real port.
    writePrivateFile(adminSecretFile(), m_adminSecret);
    writePrivateFile(adminUrlFile(), adminUrl() + "\n");
    m_running = true;
    // listen_after_bind() blocks until the server is stopped, so it gets a thread of its own.
    m_listener = std::thread([this] { m_http->listen_after_bind(); });
    // httplib's stop() does nothing to a listener that has not started yet,
    // which would then accept forever: a stop() right after start() must
    // find it running.
    while (!m_http->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_worker->start();
}

void Server::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop(), and covers
    // a server that was never started.
    if (!m_running) {
        return;
    }
    m_running = false;
    // The listener is stopped and joined before the worker, because handlers still in progress may
    // call wake() on it.
    m_http->stop();
    if (m_listener.joinable()) {
        m_listener.join();
    }
    m_worker->stop();
    // The secret dies with the run; a tool finding no files knows none is running.
    std::error_code ec;
    // The error_code overloads keep a failed removal from throwing, which matters because the
    // destructor comes through here.
    fs::remove(adminUrlFile(), ec);
    fs::remove(adminSecretFile(), ec);
}

std::filesystem::path Server::adminSecretFile() const
{
    return m_settings.dataDir / "admin.secret";
}

std::filesystem::path Server::adminUrlFile() const
{
    return m_settings.dataDir / "admin.url";
}

std::string Server::adminUrl() const
{
    // Admin endpoints answer loopback clients only, so tools call them there.
    const std::string& h = m_settings.host;
    std::string host = h;
    if (h.empty() || h == "0.0.0.0") {
        host = "127.0.0.1";
    } else if (h == "::") {
        host = "[::1]";
    } else if (h.find(':') != std::string::npos) {
        host = "[" + h + "]";
    }
    return "http://" + host + ":" + std::to_string(m_settings.port);
}

void Server::routes()
{
    httplib::Server& http = *m_http;
    // Applies to every route, so the router's smaller limit is a separate check in its handler.
    http.set_payload_max_length(kMaxUploadBody);
    // Headers and body leave in separate writes; without this, Nagle's
    // algorithm holds the body for a delayed ACK (about 40 ms per call).
    http.set_tcp_nodelay(true);
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // The path only: queries carry signatures and never reach the log.
        const int refused = HttpFront::refusedStatus();
        // A non-zero refusedStatus() takes the place of the response's own status in the log line.
        logLine(req.method + " " + req.path + " " + std::to_string(refused ? refused : res.status));
    });
    // Browsers put an Origin on cross-site requests (and on every fetch and
    // form post); the app and the tools never send one. So a web page open
    // in a local browser gets nothing from this server. Router calls carry
    // JSON only: a cross-site form can send urlencoded, multipart and
    // text/plain bodies, never application/json. Both checks run before any
    // body is read.
    http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Returning Handled sends the response as filled in here and skips the route handlers;
        // Unhandled lets routing go on.
        if (req.has_header("Origin")) {
            sendJson(res, 403, Json{{"code", "ORIGIN_REFUSED"}, {"msg", "不接受来自网页的请求"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        // Limited to router calls, because uploads arrive as multipart and would fail this check.
        if (req.method == "POST" && startsWith(req.path, "/http/router/") && !isJsonBody(req)) {
            sendJson(res, 415,
                     Json{{"code", "UNSUPPORTED_MEDIA_TYPE"},
                          {"msg", "请求体必须是 JSON（Content-Type: application/json）"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        // The exception's text goes to the log alone, while the client gets a fixed message. The
        // initial value stands for anything thrown that is not a std::exception.
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        logLine("internal error: " + what);
        sendJson(res, 500, Json{{"code", "INTERNAL_ERROR"}, {"msg", "服务器内部错误"}});
    });

    http.Post(R"(/http/router/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.matches[1];
        // Faults come before the size, app id and JSON checks, so an injected failure hits a call
        // whatever its body. Rules are matched on the part after the prefix: "/http/router/a/b"
        // gives "a/b".
        sleepMs(m_faults.latencyFor(path));
        if (const auto f = m_faults.failureFor(path)) {
            res.status = f->status;
            res.set_content(f->body, f->contentType.empty() ? "text/plain" : f->contentType.c_str());
            return;
        }
        if (req.body.size() > kMaxRouterBody) {
            sendJson(res, 413, Json{{"code", "PAYLOAD_TOO_LARGE"}, {"msg", "请求体过大"}});
            return;
        }
        // An empty appId in the settings switches the check off. A mismatch is reported in the
        // body's code under HTTP 200, unlike the transport-level refusals around it.
        if (!m_settings.appId.empty() && req.get_header_value("vk-appid") != m_settings.appId) {
            sendJson(res, 200, Json{{"code", "INVALID_APPID"}, {"msg", "应用标识不匹配"}});
            return;
        }
        // An empty body counts as {}. Arrays, numbers and the like are refused below, so
        // dispatch() is handed an object in each case.
        Json data = Json::object();
        if (!req.body.empty()) {
            try {
                data = Json::parse(req.body);
            } catch (const std::exception&) {
                sendJson(res, 400, Json{{"code", "INVALID_JSON"}, {"msg", "请求体不是有效的 JSON"}});
                return;
            }
            if (!data.is_object()) {
                sendJson(res, 400, Json{{"code", "INVALID_ARGUMENT"}, {"msg", "请求体必须是 JSON 对象"}});
                return;
            }
        }
        CallContext ctx;
        if (req.has_header("uni-id-token")) {
            ctx.token = req.get_header_value("uni-id-token");
        }
        Json answer;
        int status = 200;
        try {
            answer = m_cloud->dispatch(path, data, ctx);
        } catch (const ApiError& e) {
            answer = errorBody(e);
            status = e.httpStatus;
        }
        // ctx lives outside the try block, so a token renewed before dispatch() threw still
        // reaches the client, attached to the error answer.
        if (!ctx.renewedToken.is_null()) {
            answer["vk_uni_token"] = ctx.renewedToken;
        }
        sendJson(res, status, answer);
    });

    http.Post("/storage/upload", [this](const httplib::Request& req, httplib::Response& res) {
        // The three parts are checked for presence only; what they hold is judged by
        // acceptUpload(), whose status and body are passed on as they are.
        if (!req.is_multipart_form_data() || !req.has_file("file") || !req.has_file("token")
            || !req.has_file("key")) {
            sendJson(res, 400, Json{{"error", "multipart fields key, token and file are required"}});
            return;
        }
        const UploadAnswer a = m_cloud->acceptUpload(req.get_file_value("token").content,
                                                     req.get_file_value("key").content,
                                                     req.get_file_value("file").content);
        sendJson(res, a.status, a.body);
    });

    http.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string key = req.matches[1];
        // The "files/" prefix puts downloads in the same naming scheme as router paths, so a
        // latency rule can tell the two apart.
        sleepMs(m_faults.latencyFor("files/" + key));
        Download d;
        try {
            d = m_cloud->resolveDownload(key, req.get_param_value("expires"), req.get_param_value("sig"));
        } catch (const ApiError& e) {
            sendJson(res, e.httpStatus, Json{{"error", e.msg}});
            return;
        }
        const auto size = static_cast<std::size_t>(fs::file_size(d.file));
        // Decided once per download, outside the provider, since the provider runs several times
        // for a large file and must act the same way each time.
        const bool cut = m_faults.truncateDownload();
        // The provider runs after this handler has returned and must be copyable, which an
        // ifstream is not; the shared pointer keeps the stream open until the last copy goes.
        auto in = std::make_shared<std::ifstream>(d.file, std::ios::binary);
        res.set_header("Cache-Control", "private, no-transform");
        res.set_content_provider(
            size, d.contentType, [in, size, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // An injected cut closes the connection half-way through the body.
                if (cut && offset >= size / 2) {
                    return false;
                }
                // httplib calls again with a higher offset until the announced size is sent, so
                // each call handles at most 64 KiB. With a cut and a size of 100,000, the first
                // call sends min(65,536, 50,000) = 50,000 bytes and the next, at offset 50,000,
                // returns false, leaving the client short of the announced length.
                std::size_t want = std::min<std::size_t>(length, 64 * 1024);
                if (cut) {
                    want = std::min(want, size / 2 - offset);
                }
                std::string buf(want, '\0');
                // Seeks on each call because the offset is httplib's to choose; a range request
                // need not begin at 0.
                in->seekg(static_cast<std::streamoff>(offset));
                in->read(buf.data(), static_cast<std::streamsize>(want));
                const auto got = static_cast<std::size_t>(in->gcount());
                // Nothing could be read although bytes are still owed, for instance because the
                // file has shrunk; returning false ends the transfer instead of having httplib ask
                // again without progress.
                if (got == 0) {
                    return false;
                }
                sink.write(buf.data(), got);
                return true;
            });
    });

    http.Get(R"(/pay/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
        using LinkPayment = Cloud::LinkPayment;
        const LinkPayment r = m_cloud->payByLink(req.matches[1], req.get_param_value("sig"));
        // Only a payment that went through gives the worker something new to act on.
        if (r == LinkPayment::Paid) {
            m_worker->wake();
        }
        res.status = r == LinkPayment::Paid ? 200 : r == LinkPayment::Forged ? 403 : 400;
        const char* text = r == LinkPayment::Paid     ? "支付成功"
                           : r == LinkPayment::Forged ? "支付链接无效（链接只在签发它的 devcloud 运行期间有效）"
                                                      : "订单无法支付（已支付或已过期）";
        // The text is one of three fixed strings, so nothing from the request is echoed into the
        // page.
        res.set_content(std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>devcloud</title>"
                                    "</head><body><h1>")
                            + text + "</h1></body></html>",
                        "text/html; charset=utf-8");
    });

    http.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, Json{{"ok", true}});
    });

    // Test controls: loopback clients only, even when bound wider, and only
    // with this run's secret from <data>/admin.secret in X-Admin-Secret.
    const auto admin = [this](auto handler) {
        // Wraps a Json-to-Json function into an httplib handler. The inner lambda copies the
        // function and this, because the wrapper itself is a local that is gone once routes()
        // returns.
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            if (!fromLoopback(req)) {
                sendJson(res, 403, Json{{"error", "admin endpoints answer loopback clients only"}});
                return;
            }
            if (!sameSecret(req.get_header_value("X-Admin-Secret"), m_adminSecret)) {
                sendJson(res, 403,
                         Json{{"error", "X-Admin-Secret is missing or wrong (see admin.secret in the data directory)"}});
                return;
            }
            // Reached only after both checks, so an unauthorised caller learns nothing about its
            // body. An empty body becomes {}, which lets GET and bodiless POST calls share this
            // path.
            Json body = Json::object();
            if (!req.body.empty()) {
                try {
                    body = Json::parse(req.body);
                } catch (const std::exception&) {
                    sendJson(res, 400, Json{{"error", "body is not JSON"}});
                    return;
                }
            }
            // std::invalid_argument is how a handler reports bad input, and its text goes back to
            // the tool. Other exceptions pass through to the exception handler and become a 500.
            try {
                sendJson(res, 200, handler(body));
            } catch (const std::invalid_argument& e) {
                sendJson(res, 400, Json{{"error", e.what()}});
            }
        };
    };
    http.Get("/admin/faults", admin([this](const Json&) { return m_faults.config().toJson(); }));
    http.Post("/admin/faults", admin([this](const Json& body) {
                  m_faults.apply(body);
                  // Answers with the configuration after the change, so the tool sees what is now
                  // in force.
                  return m_faults.config().toJson();
              }));
    http.Post("/admin/faults/reset", admin([this](const Json&) {
                  m_faults.reset();
                  return m_faults.config().toJson();
              }));
    http.Post("/admin/clock", admin([this](const Json& body) {
                  // A missing advanceMs counts as 0, so such a call simply reports the clock.
                  // Negative values are refused, which means this endpoint can only move time
                  // forward: 60000 adds one minute.
                  const auto ms = jsonInt(body.value("advanceMs", Json(0)));
                  if (!ms || *ms < 0) {
                      throw std::invalid_argument("advanceMs must be a non-negative integer");
                  }
                  m_clock.advance(*ms);
                  // Woken after the jump, so the worker sees the new time.
                  m_worker->wake();
                  return Json{{"offsetMs", m_clock.offsetMs()}, {"nowMs", m_clock.nowMs()}};
              }));
    http.Post("/admin/pay", admin([this](const Json& body) {
                  // Marks the order paid straight in the store, without a signed link. The time
                  // comes from m_clock, so an earlier /admin/clock jump counts here too.
                  const auto r = store::markOrderPaid(*m_db, jsonTextAt(body, "orderId"), m_clock.nowMs());
                  m_worker->wake();
                  // Indexed by the numeric value of markOrderPaid()'s result, so the names must
                  // keep that enum's order, and a new enum value needs a name here or the lookup
                  // runs past the end. A value of 2 gives "not_payable".
                  static const char* names[] = {"paid", "not_found", "not_payable", "expired"};
                  return Json{{"result", names[static_cast<int>(r)]}};
              }));
    http.Post("/admin/plaza/takedown", admin([this](const Json& body) {
                  return Json{{"removed", m_cloud->takeDown(jsonTextAt(body, "id"))}};
              }));
}

} // namespace devcloud
