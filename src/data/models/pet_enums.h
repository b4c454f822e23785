#pragma once

#include <QString>

#include <optional>

namespace tamora {

enum class PetCategory { dog, cat, other };
enum class PetVersion { common, standard, pro };
enum class PetSourceType { generated, claimed };
enum class PetAssetFormat { gif, webp, video };

// Value name as written in JSON ("cat", "standard", ...).
QString petCategoryName(PetCategory category);
QString petCategoryLabel(PetCategory category);
// Trims and lower-cases: "cat" -> cat, "dog" -> dog, anything else -> other.
PetCategory petCategoryFromName(const QString& text);

QString petVersionName(PetVersion version);
QString petVersionLabel(PetVersion version);
double petVersionPrice(PetVersion version);
// The exact (case-sensitive, untrimmed) name; standard when none matches.
PetVersion petVersionFromName(const QString& text);

QString petSourceTypeApiValue(PetSourceType type);
// Lenient reading of the wire value; absent and anything unknown are `generated`.
PetSourceType petSourceTypeFromApi(const std::optional<QString>& value);

} // namespace tamora
