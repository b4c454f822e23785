/*
 * Turns the program's arguments into a CommandLine: a mode, a Settings object and, for pay, an
 * order ID. One left-to-right loop matches each argument against the known options. Numbers,
 * shares and durations go through small helpers that check the text and throw
 * std::invalid_argument with the option's name in the message. Plain settings are written straight
 * into Settings, while most fault options gather in a JSON object that is applied once after the
 * loop. When an option is repeated, the later value replaces the earlier one.
 */
#include "settings.h"

#include "cutout.h"

#include <stdexcept>

namespace devcloud {

namespace {

// Accepts only text that std::stoi consumes to its last character, with min and max both included.
// For "80x" it stops after 2 of 3 characters, so the value is refused rather than read as 80.
int parseInt(const std::string& name, const std::string& v, int min, int max)
{
    std::size_t used = 0;
    int out = 0;
    try {
        out = std::stoi(v, &used);
    } catch (const std::exception&) {
        // Covers both text without digits and numbers too big for int: zero consumed characters
        // can't match a non-empty value, so the check below rejects it.
        used = 0;
    }
    // The empty() test is needed because an empty value has size 0, which equals used after the
    // failed conversion. Without it, out would still be 0 and would pass wherever min is 0.
    if (used != v.size() || v.empty() || out < min || out > max) {
        throw std::invalid_argument(name + " needs a whole number from " + std::to_string(min) + " to "
                                    + std::to_string(max));
    }
    return out;
}

double parseRate(const std::string& name, const std::string& v)
{
    std::size_t used = 0;
    // Starts outside the valid range, so an empty value, where used and the size are both 0, still
    // fails the check below.
    double out = -1;
    try {
        out = std::stod(v, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Written as a negated range test so that NaN, which std::stod can parse, is refused too:
    // comparisons with NaN are false, whereas "out < 0 || out > 1" would let it through.
    if (used != v.size() || !(out >= 0 && out <= 1)) {
        throw std::invalid_argument(name + " needs a share from 0 to 1");
    }
    return out;
}

// Returns milliseconds, or a negative value for "off" when allowOff is set. Errors from
// parseDurationMs are thrown again with the option's name in front, since that function sees only
// the value. Zero is accepted here, so a caller that can't use it must check for itself.
std::int64_t parseDuration(const std::string& name, const std::string& v, bool allowOff)
{
    std::int64_t ms = 0;
    try {
        ms = parseDurationMs(v);
    } catch (const std::exception& e) {
        throw std::invalid_argument(name + ": " + e.what());
    }
    if (ms < 0 && !allowOff) {
        throw std::invalid_argument(name + " cannot be off");
    }
    return ms;
}

} // namespace

std::string usageText()
{
    // The defaults quoted in this text are typed by hand, not read from Settings, so a changed
    // default or a new option has to be edited here as well.
    return R"(devcloud - local stand-in for the Tamora cloud

Usage:
  devcloud [--data DIR] [--port PORT] [options]   run the server
  devcloud pay ORDER_ID --data DIR                pay an unpaid order (asks the devcloud running on DIR)
  devcloud --help

Server:
  --data DIR                 state directory (default ./devcloud-data)
  --host ADDR                address to bind (default 127.0.0.1)
  --port PORT                port (default 8787; 0 = any free port)
  --public-url URL           base of QR, upload and download URLs (default http://HOST:PORT)
  --app-id ID                require this "vk-appid" header (default: accept any)
  --quiet                    no request log on stderr

Business rules (durations: 250ms, 20s, 5m, 2h, 7d; bare numbers are seconds):
  --token-ttl DUR            session lifetime (default 7d)
  --token-renew DUR          renew tokens with less than this left (default 1d)
  --pwhash LEVEL             min | interactive | moderate (default interactive)
  --generation DUR           time from payment to a finished pet (default 20s)
  --regeneration DUR         time of one action regeneration (default 8s)
  --auto-pay DUR|off         orders pay themselves this long after the QR code (default off)
  --order-expiry DUR         unpaid orders are cancelled after this (default 30m)
  --url-ttl DUR              lifetime of signed download URLs (default 1h)
  --claim-limit N            free plaza claims per category per user (default 1)
  --claim-retry-window DUR   a repeated claim within this answers idempotently (default 10m)
  --plaza-seed N             published pets seeded on first start (default 132)
  --plaza-size N             a gallery of at least N published pets, an existing one grown to it
  --warm-plaza               render all plaza clips at start-up instead of on demand
  --cutout-model PATH|default|off
                             salient-object model that cuts pets out of photos (default: the one
                             scripts/fetch-cutout-model caches; off or missing: GrabCut)
  --clip-size PX             clip and cover edge (default 256)
  --clip-seconds S           clip length (default 2)
  --clip-fps N               clip frame rate (default 15)

Fault injection (also at runtime: POST /admin/faults with the header
"X-Admin-Secret: <the text of DIR/admin.secret>", new at every start):
  --fault-latency DUR        delay every matching call and download
  --fault-rate SHARE         fail this share (0..1) of matching router calls
  --fault-next N             fail the next N matching router calls
  --fault-status CODE        HTTP status of injected failures (default 500)
  --fault-body KIND          html | json | empty (default html)
  --fault-code CODE          "code" of a json failure body (default: the status)
  --fault-path PREFIX        only action paths starting with PREFIX
  --fault-expire-urls        refuse every signed download URL with 403
  --fault-url-ttl DUR        sign new download URLs with this lifetime
  --fault-truncate SHARE     cut this share of downloads off half-way
  --fault-generation SHARE   this share of generation jobs fail
  --fault-regeneration SHARE this share of action regenerations fail
  --fault-seed N             seed of the fault dice (default 20240601)
)";
}

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine cl;
    Settings& s = cl.settings;
    // Settings leaves these two without a command-line default, so they are filled in before the
    // loop and an option can still replace them.
    s.dataDir = "devcloud-data";
    s.media.cutoutModel = defaultCutoutModel();
    std::size_t i = 0;
    // The mode word counts only as the very first argument, and args must not include the program
    // name. With neither word present, i stays 0 and the mode remains Serve.
    if (!args.empty() && args[0] == "pay") {
        cl.mode = CommandLine::Mode::Pay;
        i = 1;
    } else if (!args.empty() && args[0] == "serve") {
        i = 1;
    }
    // Moves the shared index i onto the value, so the loop's own ++i then steps past it. The next
    // argument is taken even if it starts with a dash: "--port -1" reaches the range check in
    // parseInt and fails there.
    const auto value = [&](const std::string& name) -> std::string {
        if (i + 1 >= args.size()) {
            throw std::invalid_argument(name + " needs a value");
        }
        return args[++i];
    };
    // Holds just the fault keys named on the command line.
    Json faults = Json::object();
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            cl.mode = CommandLine::Mode::Help;
            // Returns at once, so later arguments are not looked at and "pay --help" works without
            // an order ID. A bad argument before it has already thrown.
            return cl;
        }
        if (a == "--data") {
            s.dataDir = value(a);
        } else if (a == "--host") {
            s.host = value(a);
        } else if (a == "--port") {
            s.port = parseInt(a, value(a), 0, 65535);
        } else if (a == "--public-url") {
            s.publicUrl = value(a);
            while (!s.publicUrl.empty() && s.publicUrl.back() == '/') {
                s.publicUrl.pop_back();
            }
        } else if (a == "--app-id") {
            s.appId = value(a);
        } else if (a == "--quiet") {
            s.log = false;
        } else if (a == "--token-ttl") {
            s.tokenTtlMs = parseDuration(a, value(a), false);
        } else if (a == "--token-renew") {
            s.tokenRenewMs = parseDuration(a, value(a), false);
        } else if (a == "--pwhash") {
            s.pwhash = pwhashLevelFromName(value(a));
        } else if (a == "--generation") {
            s.generationMs = parseDuration(a, value(a), false);
        } else if (a == "--regeneration") {
            s.regenerationMs = parseDuration(a, value(a), false);
        } else if (a == "--auto-pay") {
            // The one duration that may be "off"; the negative value is stored as it is, like the
            // default of -1.
            s.autoPayMs = parseDuration(a, value(a), true);
        } else if (a == "--order-expiry") {
            s.orderExpiryMs = parseDuration(a, value(a), false);
        } else if (a == "--url-ttl") {
            s.urlTtlMs = parseDuration(a, value(a), false);
        } else if (a == "--claim-limit") {
            s.claimLimit = parseInt(a, value(a), 0, 1000);
        } else if (a == "--claim-retry-window") {
            s.claimRetryWindowMs = parseDuration(a, value(a), false);
        } else if (a == "--plaza-seed") {
            s.plazaSeedCount = parseInt(a, value(a), 0, 100000);
        } else if (a == "--plaza-size") {
            // Shares its count with --plaza-seed, so the later of the two sets the number, while
            // the top-up flag stays on once given.
            s.plazaSeedCount = parseInt(a, value(a), 0, 1000000);
            s.plazaTopUp = true;
        } else if (a == "--warm-plaza") {
            s.warmPlaza = true;
        } else if (a == "--cutout-model") {
            const std::string v = value(a);
            // An empty path means no model. A file really named "off" or "default" has to be given
            // with a directory, such as "./off".
            s.media.cutoutModel = v == "off"       ? std::filesystem::path()
                                  : v == "default" ? defaultCutoutModel()
                                                   : std::filesystem::path(v);
        } else if (a == "--clip-size") {
            s.media.size = parseInt(a, value(a), 32, 1024);
            // Rounds an odd size down to an even one, 255 to 254 for example. The lower limit of
            // 32 is even, so the result can't drop below it.
            s.media.size -= s.media.size % 2;
        } else if (a == "--clip-seconds") {
            // Read as a duration, so "2" gives 2000 ms and 2.0 seconds, and "500ms" gives 0.5.
            s.media.seconds = static_cast<double>(parseDuration(a, value(a), false)) / 1000.0;
            // parseDuration refuses only negative values, so zero has to be caught here.
            if (s.media.seconds <= 0) {
                throw std::invalid_argument("--clip-seconds must be above 0");
            }
        } else if (a == "--clip-fps") {
            s.media.fps = parseInt(a, value(a), 1, 60);
        } else if (a == "--fault-latency") {
            faults["latencyMs"] = parseDuration(a, value(a), false);
        } else if (a == "--fault-rate") {
            faults["failRate"] = parseRate(a, value(a));
        } else if (a == "--fault-next") {
            faults["failNext"] = parseInt(a, value(a), 0, 1000000);
        } else if (a == "--fault-status") {
            faults["failStatus"] = parseInt(a, value(a), 100, 599);
        } else if (a == "--fault-body") {
            faults["failBody"] = value(a);
        } else if (a == "--fault-code") {
            const std::string v = value(a);
            try {
                std::size_t used = 0;
                const int n = std::stoi(v, &used);
                // A code that is wholly a number is stored as a JSON number, otherwise as a
                // string: "500" becomes 500, while "12ab" stays text because only 2 of 4
                // characters were consumed.
                faults["failCode"] = used == v.size() ? Json(n) : Json(v);
            } catch (const std::exception&) {
                // Reached for text without leading digits and for numbers beyond int, which are
                // kept as strings instead of being refused.
                faults["failCode"] = v;
            }
        } else if (a == "--fault-path") {
            faults["pathPrefix"] = value(a);
        } else if (a == "--fault-expire-urls") {
            faults["expireUrls"] = true;
        } else if (a == "--fault-url-ttl") {
            faults["urlTtlMs"] = parseDuration(a, value(a), false);
        } else if (a == "--fault-truncate") {
            faults["truncateRate"] = parseRate(a, value(a));
        } else if (a == "--fault-generation") {
            faults["generationFailRate"] = parseRate(a, value(a));
        } else if (a == "--fault-regeneration") {
            faults["regenerationFailRate"] = parseRate(a, value(a));
        } else if (a == "--fault-seed") {
            s.faultSeed = static_cast<std::uint64_t>(parseInt(a, value(a), 0, 2147483647));
        } else if (cl.mode == CommandLine::Mode::Pay && cl.orderId.empty() && !a.starts_with("-")) {
            // Takes the first bare argument in pay mode. Option values never get here because
            // value() has already consumed them, and a second bare argument ends up as unknown.
            cl.orderId = a;
        } else {
            throw std::invalid_argument("unknown argument: " + a);
        }
    }
    s.faults.apply(faults);
    // Checked only after the loop because the order ID may follow options, as in "pay --data DIR
    // ORDER_ID".
    if (cl.mode == CommandLine::Mode::Pay && cl.orderId.empty()) {
        throw std::invalid_argument("pay needs an ORDER_ID");
    }
    return cl;
}

} // namespace devcloud
