#pragma once

#include "base/json.h"

#include <QString>

#include <optional>

namespace tamora {

// The pet's three stats (0..100 each) and its interaction bookkeeping.
class PetStats final {
public:
    static constexpr qint64 kMaxTodayInteractions = 2147483648LL; // 2^31, kept as stored data allows

    qint64 intimacy = 50;
    qint64 satiety = 50;
    qint64 health = 100;
    qint64 companionStartedAt = 0;
    qint64 interactionDay = 0;
    qint64 todayInteractions = 0;

    static PetStats defaults() { return PetStats{}; }

    struct Changes {
        std::optional<qint64> intimacy;
        std::optional<qint64> satiety;
        std::optional<qint64> companionStartedAt;
        std::optional<qint64> interactionDay;
        std::optional<qint64> todayInteractions;
    };
    // Intimacy, satiety and the copied health are clamped to 0..100; the rest is copied as given.
    PetStats copyWith(const Changes& changes) const;

    Json toJson() const;
    // Throws FormatException unless intimacy, satiety and health are JSON integers.
    static PetStats fromJson(const Json& json);

    QString toString() const;
    bool operator==(const PetStats&) const = default;
};

} // namespace tamora
