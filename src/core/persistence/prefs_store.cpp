/*
 * Keeps the pet's saved state as JSON texts in a preference store. Two copies exist: a separate
 * key per part, and a snapshot object holding the parts together. A part write goes to its key and
 * then into the snapshot if there is one; a part read asks the snapshot first and falls back to
 * the key. Refused writes end in fail(), which throws StateError, apart from the key copies made
 * after a successful snapshot. The owner id and the pet scale live outside the snapshot.
 */
#include "core/persistence/prefs_store.h"

#include "base/errors.h"
#include "base/log.h"

#include <cmath>

namespace tamora {

// Call this straight after the refused operation, since lastError() is read here. A reason "disk
// full" gives what + ": disk full"; an empty reason gives what alone.
void PrefsStore::fail(const QString& what) const {
    const QString reason = m_store->lastError();
    throw StateError(reason.isEmpty() ? what : what + QStringLiteral(": ") + reason);
}

// A missing key, unparsable text and valid JSON of another kind, such as [] or 3, give the same
// nullopt, so damaged data looks like absent data to the caller.
std::optional<Json> PrefsStore::readObject(const QString& key) const {
    const std::optional<QString> text = m_store->getString(key);
    if (!text) {
        return std::nullopt;
    }
    std::optional<Json> json = parseJson(text->toStdString());
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    return json;
}

std::optional<Json> PrefsStore::readPart(const char* part, const QString& key) const {
    if (const std::optional<Json> snapshot = readObject(PrefKeys::snapshot)) {
        // A snapshot that lacks this part, or holds a non-object such as null there, does not end
        // the search: the separate key is tried next.
        if (const Json* value = member(*snapshot, part); value && value->is_object()) {
            return *value;
        }
    }
    return readObject(key);
}

void PrefsStore::writePart(const char* part, const QString& key, const Json& json) {
    if (!m_store->set(key, toQString(dumpJson(json)))) {
        fail(QStringLiteral("写入 ") + key + QStringLiteral(" 失败"));
    }
    // Reads prefer the snapshot, so without this second write the next read would return the old
    // part. Replacing one member leaves the other parts as they were.
    std::optional<Json> snapshot = readObject(PrefKeys::snapshot);
    if (!snapshot) {
        return; // a single-part write never creates a snapshot
    }
    (*snapshot)[part] = json;
    if (!m_store->set(PrefKeys::snapshot, toQString(dumpJson(*snapshot)))) {
        fail(QStringLiteral("写入 ") + PrefKeys::snapshot + QStringLiteral(" 失败"));
    }
}

std::optional<QString> PrefsStore::readSelectedOrderId() const {
    return m_store->getString(PrefKeys::selectedOrder);
}

void PrefsStore::writeSnapshot(const Json& leveling, const Json& pet, const Json& selectedRef, const Json& stats) {
    Json snapshot = Json::object();
    snapshot["pet"] = pet;
    snapshot["stats"] = stats;
    snapshot["leveling"] = leveling;
    snapshot["selectedRef"] = selectedRef;
    if (!m_store->set(PrefKeys::snapshot, toQString(dumpJson(snapshot)))) {
        fail(QStringLiteral("保存宠物快照失败"));
    }
    std::vector<PrefChange> parts{
        {PrefKeys::pet, toQString(dumpJson(pet))},
        {PrefKeys::stats, toQString(dumpJson(stats))},
        {PrefKeys::leveling, toQString(dumpJson(leveling))},
        {PrefKeys::selectedPetRef, toQString(dumpJson(selectedRef))},
    };
    const Json* orderId = member(selectedRef, "orderId");
    if (orderId && orderId->is_string()) {
        parts.emplace_back(PrefKeys::selectedOrder, toQString(orderId->get<std::string>()));
    } else {
        // A reference without a string order id removes the key, so the id of an earlier pet
        // cannot linger.
        parts.emplace_back(PrefKeys::selectedOrder, std::nullopt);
    }
    if (!m_store->apply(parts)) {
        // The snapshot already holds every part and wins on reads, so nothing is lost: report only.
        logError(u"PrefsStore", u"writeSnapshot", QStringLiteral("separate keys not updated: ") + m_store->lastError());
    }
}

// The pet scale key is not in the list, so the chosen size survives the clearing.
void PrefsStore::clearSession() {
    const std::vector<PrefChange> removals{
        {PrefKeys::pet, std::nullopt},           {PrefKeys::stats, std::nullopt},
        {PrefKeys::leveling, std::nullopt},      {PrefKeys::selectedOrder, std::nullopt},
        {PrefKeys::selectedPetRef, std::nullopt}, {PrefKeys::snapshot, std::nullopt},
        {PrefKeys::ownerId, std::nullopt},
    };
    if (!m_store->apply(removals)) {
        fail(QStringLiteral("清除本地宠物数据失败"));
    }
}

std::optional<QString> PrefsStore::readOwnerId() const {
    std::optional<QString> id = m_store->getString(PrefKeys::ownerId);
    // An empty stored id counts as no owner.
    if (id && id->isEmpty()) return std::nullopt;
    return id;
}

void PrefsStore::writeOwnerId(const QString& accountId) {
    if (!m_store->set(PrefKeys::ownerId, accountId)) {
        fail(QStringLiteral("写入 ") + PrefKeys::ownerId + QStringLiteral(" 失败"));
    }
}

std::optional<qint64> PrefsStore::readPetScalePercent() const {
    const std::optional<PrefValue> raw = m_store->get(PrefKeys::petScalePercent);
    if (!raw) {
        return std::nullopt;
    }
    if (const auto* i = std::get_if<qint64>(&*raw)) {
        return *i;
    }
    // The 9e18 bound stays below the qint64 maximum of about 9.22e18, so the rounding cannot
    // overflow; NaN and infinities are refused first. 149.6 becomes 150. The percentage itself is
    // not range-checked here.
    if (const auto* d = std::get_if<double>(&*raw); d && std::isfinite(*d) && std::fabs(*d) < 9e18) {
        return static_cast<qint64>(std::llround(*d));
    }
    return std::nullopt;
}

void PrefsStore::writePetScalePercent(qint64 percent) {
    if (!m_store->set(PrefKeys::petScalePercent, percent)) {
        fail(QStringLiteral("保存桌宠缩放失败"));
    }
}

} // namespace tamora
