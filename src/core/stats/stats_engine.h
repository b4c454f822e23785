#pragma once

#include "data/models/pet_stats.h"

#include <random>

namespace tamora {

// The pure stat arithmetic.
namespace StatsEngine {
// 5..10.
int rollInteractionGain(std::mt19937& random);
PetStats applyInteraction(const PetStats& stats, int gain);
// 10..15.
int rollFeedGain(std::mt19937& random);
PetStats applyFeed(const PetStats& stats, int gain);
} // namespace StatsEngine

} // namespace tamora
