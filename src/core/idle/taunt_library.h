#pragma once

#include <QString>
#include <QStringList>

#include <random>

namespace tamora {

// The greeting of a new pet stage.
QString bootTaunt();
// The lines the pet says after a long time alone, in a fixed order.
const QStringList& randomTaunts();
// One of randomTaunts(), uniformly; the same line may come twice in a row.
QString randomTaunt(std::mt19937& random);

} // namespace tamora
