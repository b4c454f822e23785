#pragma once

#include "base/json.h"

#include <QString>

#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

namespace tamora {

// Tolerant readers for cloud answers: the one place that knows how loosely the server's JSON is
// read. Integers use `intValue` of base/json (shared with stored data).

// The answer's "data" member when that is an object, else the answer itself.
const Json& payloadOf(const Json& answer);

// The first of `keys` holding a usable text: a non-empty string as it is; a number or flag as its
// text; missing values, null, lists and objects are skipped.
std::optional<QString> firstText(const Json& object, std::initializer_list<const char*> keys);

// As firstText, but the text is trimmed before it is tested and returned.
std::optional<QString> firstTrimmedText(const Json& object, std::initializer_list<const char*> keys);

// The first of `keys` whose value, converted to text and trimmed, is neither empty nor the text
// "null"; missing and null values are skipped.
std::optional<QString> firstString(const Json& object, std::initializer_list<const char*> keys);

// `intValue` of the first of `keys` that is present and not null; 0 when none is.
qint64 firstIntValue(const Json& object, std::initializer_list<const char*> keys);

// The first of `keys` that is an object; null when none is.
const Json* firstObject(const Json& object, std::initializer_list<const char*> keys);

// A copy of the value when it is an object (JSON keys are already text), else absent.
std::optional<Json> mapValue(const Json* value);

// A flag: a boolean, a number (non-zero is true) or "true"/"1"/"false"/"0" (trimmed, any case);
// anything else is absent.
std::optional<bool> flagValue(const Json* value);

// Strict yes: the boolean true, the number 1 or the text "true" in any case; anything else is no.
bool isTrueValue(const Json* value);

// Every member of an object as text (null becomes empty text); empty when not an object.
std::map<QString, QString> textMap(const Json* object);

// The action objects of an entity: its "actions" (or, when that is missing or null, "artifacts")
// as a list of objects, or as an object of objects by key, each given its key as "key" when it
// has none. Anything that is not an object is left out.
std::vector<Json> actionObjects(const Json& entity);

// The Chinese label shown for an action: the given label when it holds a Chinese character,
// else the catalogue's label of the key, else a label for common server keys, else "其他动作".
QString actionDisplayLabel(const QString& key, const std::optional<QString>& label);

} // namespace tamora
