/*
 * Moves orders and clip regenerations through their states on a background thread, keeping their
 * progress in database rows. Each pass of step first settles payments and expiries in SQL, then
 * gives orders, regenerations and, if neither asks for another pass, plaza warming a turn at
 * rendering. Rows are copied out under the database lock and rendered after it is released, so
 * other users of the database are not held up by a picture. A true result makes run go round at
 * once; otherwise it sleeps until the next tick, a wake or a stop.
 */
#include "worker.h"

#include "store.h"

#include <set>

namespace devcloud {

namespace fs = std::filesystem;

Worker::Worker(Cloud& cloud) : m_cloud(cloud)
{
    if (cloud.settings().warmPlaza) {
        for (const auto& look : cloud.plazaLooks()) {
            // The cover is queued ahead of its look's clips, and warmOne takes from the front, so
            // it is made first.
            m_warmQueue.emplace_back(look, "cover.png");
            for (const auto& key : Cloud::actionsFor("standard")) {
                m_warmQueue.emplace_back(look, key + ".mp4");
            }
        }
    }
}

Worker::~Worker()
{
    // A std::thread that is still joinable when destroyed ends the process, so the thread must be
    // joined before the members go.
    stop();
}

void Worker::start()
{
    // Cleared so that a stopped worker can be started again. The previous thread must have been
    // joined by then, because assigning over a joinable std::thread terminates the process.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void Worker::stop()
{
    {
        // run holds this mutex from checking the flags until it sleeps. Setting the flag under it
        // keeps the notification from falling into that gap, which would delay the stop by up to a
        // tick.
        std::lock_guard l(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    // Joining waits for the current pass to end, including a render in progress. The joinable
    // check lets stop be called twice or before start.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void Worker::wake()
{
    {
        std::lock_guard l(m_mutex);
        // Remembers a wake that arrives while step is busy: the next wait sees the flag and
        // returns at once. Several wakes before that merge into one.
        m_woken = true;
    }
    m_cv.notify_all();
}

void Worker::run()
{
    const auto tick = std::chrono::milliseconds(m_cloud.settings().workerTickMs);
    for (;;) {
        // Stays false when step throws, so a lasting error is retried once per tick or wake
        // instead of in a tight loop.
        bool more = false;
        try {
            more = step();
        } catch (const std::exception& e) {
            logLine(std::string("worker error: ") + e.what());
        }
        // Taken only after step, so wake and stop never wait for a render.
        std::unique_lock l(m_mutex);
        if (m_stop) {
            return;
        }
        if (!more) {
            m_cv.wait_for(l, tick, [this] { return m_stop || m_woken; });
        }
        // Cleared before the next pass begins, so a wake during that pass sets it afresh and is
        // not lost.
        m_woken = false;
        if (m_stop) {
            return;
        }
    }
}

bool Worker::step()
{
    // The whole pass uses one reading of the clock, so the payment and expiry conditions below
    // cannot both match an order. One with auto_pay_at and expires_at both 1000 is cancelled at
    // 1000, since payment needs expires_at to be later than now.
    const std::int64_t now = m_cloud.clock().nowMs();
    Database& db = m_cloud.db();
    {
        auto lock = db.lock();
        db.run("UPDATE orders SET status = ?, paid_at = ? WHERE status = ? AND auto_pay_at IS NOT NULL "
               "AND auto_pay_at <= ? AND expires_at > ?",
               store::kPaid, now, store::kPendingPayment, now, now);
        db.run("UPDATE orders SET status = ?, failure_code = 'ORDER_EXPIRED', failure_msg = ? "
               "WHERE status = ? AND expires_at <= ?",
               store::kCancelled, "订单超时未支付，已取消", store::kPendingPayment, now);
        db.run("DELETE FROM tokens WHERE expires_at < ?", now - 30 * kDay);
    }
    bool more = advanceOrders(now);
    // The call stands left of the || on purpose: the other way round, a true from advanceOrders
    // would skip regenerations for that pass.
    more = advanceRegenerations(now) || more;
    if (!more) {
        more = warmOne();
    }
    return more;
}

// Unreadable JSON, an empty array or a first entry that is not a string does not throw here but
// leads to the same lookup. When no stored upload matches, the exception reaches the render
// handlers of advanceOrders or advanceRegenerations, which mark the order or task as failed.
fs::path Worker::photoOf(const std::string& imagesJson)
{
    std::string key;
    try {
        const Json images = Json::parse(imagesJson);
        if (images.is_array() && !images.empty() && images[0].is_string()) {
            key = images[0].get<std::string>();
        }
    } catch (const std::exception&) {
        key.clear();
    }
    Database& db = m_cloud.db();
    auto lock = db.lock();
    auto st = db.prepare("SELECT file FROM uploads WHERE key = ? AND file IS NOT NULL");
    st.bindAll(key);
    if (!st.step()) {
        throw std::runtime_error("the order's photo is missing");
    }
    return m_cloud.uploadsDir() / st.text(0);
}

fs::path Worker::masterOf(const std::string& orderId, const std::string& imagesJson, bool again)
{
    const fs::path master = m_cloud.mediaDir() / "orders" / orderId / "master.png";
    std::error_code ec;
    // With the error_code overload, a file system error counts as "not there" and leads to a new
    // cutout instead of an exception.
    if (!again && fs::exists(master, ec)) {
        return master;
    }
    fs::create_directories(master.parent_path());
    const std::string method = m_cloud.media().makeMaster(photoOf(imagesJson), master);
    Database& db = m_cloud.db();
    {
        auto lock = db.lock();
        // Written only after makeMaster has returned. advanceOrders reads an empty cutout as "no
        // master yet", so a stop in between just makes the master again.
        db.run("UPDATE orders SET cutout = ? WHERE order_id = ?", method, orderId);
    }
    logLine("order " + orderId + ": pet cut out of its photo (" + method + ")");
    return master;
}

// Returns true right after rendering for one order, and false when the remaining orders only wait
// for time to pass.
bool Worker::advanceOrders(std::int64_t now)
{
    Database& db = m_cloud.db();
    std::vector<store::OrderRow> orders;
    {
        auto lock = db.lock();
        auto paid = db.prepare("SELECT order_id FROM orders WHERE status = ?");
        paid.bindAll(store::kPaid);
        // The ids are collected first, so that the updates do not change the table while the
        // SELECT is still stepping through it.
        std::vector<std::string> starting;
        while (paid.step()) {
            starting.push_back(paid.text(0));
        }
        for (const auto& id : starting) {
            // Whether generation will fail is decided once, here, and stored, so later passes and
            // restarts keep to the same outcome.
            db.run("UPDATE orders SET status = ?, gen_started_at = ?, gen_fail_planned = ? WHERE order_id = ?",
                   store::kGenerating, now, m_cloud.faults().failGeneration() ? 1 : 0, id);
        }
        auto st = db.prepare(std::string("SELECT ") + store::kOrderColumns
                             + " FROM orders WHERE status = ? ORDER BY gen_started_at, order_id");
        st.bindAll(store::kGenerating);
        while (st.step()) {
            orders.push_back(store::readOrder(st));
        }
    }
    const std::int64_t duration = m_cloud.settings().generationMs;
    const auto fail = [&](const store::OrderRow& o, const std::string& code, const std::string& msg) {
        auto lock = db.lock();
        db.run("UPDATE orders SET status = ?, failure_code = ?, failure_msg = ? WHERE order_id = ?",
               store::kGenerationFailed, code, msg, o.orderId);
        logLine("order " + o.orderId + " failed: " + code);
    };
    for (const auto& o : orders) {
        const std::int64_t started = o.genStartedAt.value_or(now);
        // A planned failure renders nothing and shows after half the duration: started at 5000
        // with a duration of 10000, it fails from 10000 on.
        if (o.genFailPlanned) {
            if (now >= started + duration / 2) {
                fail(o, "GENERATION_FAILED", "爱宠形象生成遇到问题，请重新创建");
            }
            continue;
        }
        // One step per pass, so progress counts what was really made and other work keeps
        // moving: the master image (the pet cut out of its photo), the cover, then the clips.
        const fs::path dir = m_cloud.mediaDir() / "orders" / o.orderId;
        std::error_code ec;
        std::vector<Media::ClipJob> missing;
        if (o.cutout) {
            std::set<std::string> have;
            auto lock = db.lock();
            auto st = db.prepare("SELECT action_key FROM clips WHERE order_id = ?");
            st.bindAll(o.orderId);
            while (st.step()) {
                have.insert(st.text(0));
            }
            // Only clips without a row are rendered, so an interrupted order resumes with what is
            // left.
            for (const auto& key : Cloud::actionsFor(o.version)) {
                if (!have.contains(key)) {
                    missing.push_back(Media::ClipJob{key, 0, dir / (key + ".mp4")});
                }
            }
        }
        const bool needCover = !fs::exists(dir / "cover.png", ec);
        if (!o.cutout || needCover || !missing.empty()) {
            try {
                const fs::path master = masterOf(o.orderId, o.images, !o.cutout);
                if (!o.cutout) {
                    // Made just now; the pictures follow in the next passes.
                } else if (needCover) {
                    m_cloud.media().renderCover(master, dir / "cover.png");
                } else {
                    // Each clip is counted as soon as it is in place.
                    m_cloud.media().renderClips(master, missing, [&](const Media::ClipJob& job) {
                        // Runs once per finished clip, so clips recorded before a later one fails
                        // keep their rows. A NULL task_id marks a clip from the order itself; a
                        // regenerated one carries its task's id.
                        auto lock = db.lock();
                        db.run("INSERT OR REPLACE INTO clips(order_id, action_key, file, size, task_id, created_at) "
                               "VALUES(?, ?, ?, ?, NULL, ?)",
                               o.orderId, job.actionKey, job.actionKey + ".mp4",
                               static_cast<std::int64_t>(fs::file_size(job.out)), m_cloud.clock().nowMs());
                    });
                }
            } catch (const std::exception& e) {
                logLine("render for " + o.orderId + ": " + e.what());
                fail(o, "VIDEO_RENDER_FAILED", "动作视频生成失败，请重新创建");
            }
            // A new order takes one pass for the master, one for the cover and one for the clips;
            // the fourth finds nothing missing and goes on to the time check.
            return true;
        }
        if (now >= started + duration) {
            auto lock = db.lock();
            // The status is checked again because the row was read earlier in the pass, and an
            // order that has since left the generating state must not be completed.
            db.run("UPDATE orders SET status = ?, completed_at = ? WHERE order_id = ? AND status = ?",
                   store::kCompleted, now, o.orderId, store::kGenerating);
            logLine("order " + o.orderId + " completed");
        }
    }
    return false;
}

bool Worker::advanceRegenerations(std::int64_t now)
{
    Database& db = m_cloud.db();
    struct Task {
        std::string taskId, orderId, actionKey, status, images;
        bool failPlanned = false;
        bool rendered = false;
        std::int64_t createdAt = 0;
    };
    std::vector<Task> tasks;
    {
        auto lock = db.lock();
        // Done before the SELECT, so new tasks are picked up in this same pass, together with
        // those left running by a restart.
        db.run("UPDATE regen_tasks SET status = 'RUNNING', updated_at = ? WHERE status = 'PENDING'", now);
        auto st = db.prepare("SELECT t.task_id, t.order_id, t.action_key, t.status, o.images, t.fail_planned, "
                             "t.file IS NOT NULL, t.created_at FROM regen_tasks t JOIN orders o "
                             "ON o.order_id = t.order_id WHERE t.status = 'RUNNING' ORDER BY t.created_at");
        while (st.step()) {
            tasks.push_back(Task{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.i64(5) != 0,
                                 st.i64(6) != 0, st.i64(7)});
        }
    }
    const std::int64_t duration = m_cloud.settings().regenerationMs;
    const auto finish = [&](const Task& t, const char* status) {
        auto lock = db.lock();
        db.run("UPDATE regen_tasks SET status = ?, updated_at = ?, completed_at = ? WHERE task_id = ?", status, now,
               now, t.taskId);
    };
    for (const auto& t : tasks) {
        if (t.failPlanned) {
            if (now >= t.createdAt + duration) {
                finish(t, "FAILED");
            }
            continue;
        }
        if (!t.rendered) {
            // The task id in the name keeps the new clip from overwriting the one customers still
            // get: action "run" and task "t7" give "run-t7.mp4".
            const std::string file = t.actionKey + "-" + t.taskId + ".mp4";
            const fs::path out = m_cloud.mediaDir() / "orders" / t.orderId / file;
            try {
                // Numbers the attempt from the successes so far: the first regeneration gets 1,
                // and after two successes the next gets 3. Failed tasks do not count.
                int variant = 1;
                {
                    auto lock = db.lock();
                    auto st = db.prepare("SELECT COUNT(*) FROM regen_tasks WHERE order_id = ? AND action_key = ? "
                                         "AND status = 'SUCCEEDED'");
                    st.bindAll(t.orderId, t.actionKey);
                    st.step();
                    variant += static_cast<int>(st.i64(0));
                }
                m_cloud.media().renderClip(masterOf(t.orderId, t.images, false), t.actionKey, variant, out);
                auto lock = db.lock();
                // Setting file is what makes the task count as rendered in the next pass. It stays
                // RUNNING, and the old clip in place, until the duration is over.
                db.run("UPDATE regen_tasks SET file = ?, size = ?, updated_at = ? WHERE task_id = ?", file,
                       static_cast<std::int64_t>(fs::file_size(out)), m_cloud.clock().nowMs(), t.taskId);
            } catch (const std::exception& e) {
                logLine("regeneration " + t.taskId + ": " + e.what());
                finish(t, "FAILED");
            }
            return true;
        }
        if (now >= t.createdAt + duration) {
            // The clip row and the task's success are committed together, so a task is never
            // marked as succeeded while the order still points to its old clip.
            Database::Transaction tx(db);
            std::string file;
            std::int64_t size = 0;
            {
                auto st = db.prepare("SELECT file, size FROM regen_tasks WHERE task_id = ?");
                st.bindAll(t.taskId);
                st.step();
                file = st.text(0);
                size = st.i64(1);
            }
            db.run("INSERT OR REPLACE INTO clips(order_id, action_key, file, size, task_id, created_at) "
                   "VALUES(?, ?, ?, ?, ?, ?)",
                   t.orderId, t.actionKey, file, size, t.taskId, now);
            db.run("UPDATE regen_tasks SET status = 'SUCCEEDED', updated_at = ?, completed_at = ? WHERE task_id = ?",
                   now, now, t.taskId);
            tx.commit();
        }
    }
    return false;
}

bool Worker::warmOne()
{
    if (m_warmQueue.empty()) {
        return false;
    }
    // Copied rather than referenced, because pop_front destroys the entry. It is removed before
    // the attempt, so media that fails is logged and not tried again from this queue.
    const auto [look, file] = m_warmQueue.front();
    m_warmQueue.pop_front();
    try {
        m_cloud.ensurePlazaMedia(look, file);
    } catch (const std::exception& e) {
        logLine("plaza media " + look + "/" + file + ": " + e.what());
    }
    return !m_warmQueue.empty();
}

} // namespace devcloud
