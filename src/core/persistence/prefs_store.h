#pragma once

#include "base/json.h"
#include "platform/preference_store.h"

#include <optional>

namespace tamora {

namespace PrefKeys {
inline const QString pet = QStringLiteral("app_state_pet");
inline const QString stats = QStringLiteral("app_state_stats");
inline const QString leveling = QStringLiteral("app_state_leveling");
inline const QString selectedPetRef = QStringLiteral("app_state_selected_pet_ref");
inline const QString selectedOrder = QStringLiteral("app_state_selected_order");
inline const QString snapshot = QStringLiteral("app_state_snapshot");
inline const QString petScalePercent = QStringLiteral("app_state_pet_scale_percent");
// The id of the account the stored pet belongs to.
inline const QString ownerId = QStringLiteral("app_state_owner_id");
} // namespace PrefKeys

// The only code that touches the app-state keys. Values are JSON texts; a snapshot, when one
// exists, holds all four parts together and wins over the separate keys on every read. Every
// single-part write also updates the matching snapshot part so the two copies stay equal.
//
// Everything here runs synchronously on the UI thread, so a snapshot part update (read, modify,
// write back) can never interleave with another one.
class PrefsStore final {
public:
    explicit PrefsStore(PreferenceStore& store) : m_store(&store) {}

    std::optional<Json> readPet() const { return readPart("pet", PrefKeys::pet); }
    std::optional<Json> readStats() const { return readPart("stats", PrefKeys::stats); }
    std::optional<Json> readLeveling() const { return readPart("leveling", PrefKeys::leveling); }
    std::optional<Json> readSelectedPetRef() const { return readPart("selectedRef", PrefKeys::selectedPetRef); }
    std::optional<QString> readSelectedOrderId() const;

    // Single-part writes. Throw StateError when the store refuses the write.
    void writePet(const Json& json) { writePart("pet", PrefKeys::pet, json); }
    void writeStats(const Json& json) { writePart("stats", PrefKeys::stats, json); }
    void writeLeveling(const Json& json) { writePart("leveling", PrefKeys::leveling, json); }
    void writeSelectedPetRef(const Json& json) { writePart("selectedRef", PrefKeys::selectedPetRef, json); }

    // Writes the snapshot, then the four separate keys and the plain order id. Throws
    // StateError("保存宠物快照失败") when the snapshot itself cannot be written.
    void writeSnapshot(const Json& leveling, const Json& pet, const Json& selectedRef, const Json& stats);

    // Removes the pet, stats, leveling, reference, order id, snapshot and owner keys. Throws on
    // failure.
    void clearSession();

    std::optional<QString> readOwnerId() const;
    // Throws StateError when the store refuses the write.
    void writeOwnerId(const QString& accountId);

    std::optional<qint64> readPetScalePercent() const;
    // Throws StateError("保存桌宠缩放失败") when the store refuses the write.
    void writePetScalePercent(qint64 percent);

private:
    std::optional<Json> readObject(const QString& key) const;
    std::optional<Json> readPart(const char* part, const QString& key) const;
    void writePart(const char* part, const QString& key, const Json& json);
    [[noreturn]] void fail(const QString& what) const;

    PreferenceStore* m_store;
};

} // namespace tamora
