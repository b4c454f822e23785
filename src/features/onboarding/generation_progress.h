#pragma once

#include "data/models/pet_order.h"

#include <QString>
#include <QStringList>

namespace tamora {

// What the generating page shows for an order.
struct GenerationView {
    QString title;
    double progress = 0.0;       // 0..1
    int completedStageIndex = -1; // -1: no stage done yet
    QString icon = QStringLiteral("pets"); // the centre icon's name: a download arrow while the clips download
    // The stage shown as running: the one after the last done, or -1 while nothing runs (the order
    // waits for its payment, or failed).
    int activeStageIndex = -1;
};

// The four stages shown while a pet is made.
const QStringList& generationStages();

// Title, progress and completed stage of `order`; `materializing` (clips downloading) overrides.
GenerationView generationViewOf(const PetOrder& order, bool materializing);

// IMAGE_PROVIDER_UNAVAILABLE or ARK_API_KEY_MISSING (trimmed, any case): the server cannot make
// pets at all.
bool isServiceConfigurationFailure(const PetOrder& order);
// The message of a failed or cancelled order.
QString failureMessageOf(const PetOrder& order);
// The button of a failed order's panel: "返回我的宠物", "重新创建" or "重新选择版本".
QString failureActionOf(const PetOrder& order);

} // namespace tamora
