#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tamora {

// A typed preference value: text, integer or floating point.
using PrefValue = std::variant<QString, qint64, double>;

// One change of a batch: a value to set, or nullopt to remove the key.
using PrefChange = std::pair<QString, std::optional<PrefValue>>;

// The platform's key-value preference store. Every write either reaches the disk whole or is
// refused (returns false) with the stored data left as it was.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // The value under `key`; nullopt when missing or of a type this store does not hand out.
    virtual std::optional<PrefValue> get(const QString& key) const = 0;
    // Applies all changes in one write. False when the write failed; nothing changed then.
    virtual bool apply(const std::vector<PrefChange>& changes) = 0;
    // Why the last refused write failed (for a debug line), when known.
    virtual QString lastError() const { return {}; }

    bool set(const QString& key, PrefValue value) { return apply({{key, std::move(value)}}); }
    bool remove(const QString& key) { return apply({{key, std::nullopt}}); }
    std::optional<QString> getString(const QString& key) const {
        auto v = get(key);
        if (v && std::holds_alternative<QString>(*v)) return std::get<QString>(*v);
        return std::nullopt;
    }
};

} // namespace tamora
