#pragma once

#include "data/models/pet.h"

#include <QSet>
#include <QString>

namespace tamora {

// Whether a pet's downloaded clips are complete enough to put it on the desktop.
namespace PetAssetReadiness {
// The keys of the pet's generated asset map.
QSet<QString> requiredKeys(const Pet& pet);
// Required keys whose path is blank, an application asset ("assets/…"), or shared with another
// key (then both count as missing).
QSet<QString> missingKeys(const Pet& pet);
// At least one generated clip and none missing.
bool isReady(const Pet& pet);
} // namespace PetAssetReadiness

} // namespace tamora
