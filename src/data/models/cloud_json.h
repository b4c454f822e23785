#pragma once

#include "base/json.h"

#include <QString>

#include <initializer_list>
#include <map>
#include <optional>

namespace tamora {

// Tolerant readers for cloud answers.

// The answer's "data" member when that is an object, else the answer itself.
const Json& payloadOf(const Json& answer);

// The first of `keys` holding a usable text: a non-empty string as it is; a number or flag as its
// text; missing values, null, lists and objects are skipped.
std::optional<QString> firstText(const Json& object, std::initializer_list<const char*> keys);

// The first of `keys` that is an object; null when none is.
const Json* firstObject(const Json& object, std::initializer_list<const char*> keys);

// A flag: a boolean, a number (non-zero is true) or "true"/"1"/"false"/"0" (trimmed, any case);
// anything else is absent.
std::optional<bool> flagValue(const Json* value);

// Every member of an object as text (null becomes empty text); empty when not an object.
std::map<QString, QString> textMap(const Json* object);

} // namespace tamora
