/*
 * Turns loosely shaped server JSON into texts, numbers, flags, maps and action lists, answering an
 * unusable value with absent, zero, empty or a default. The three text readers share one loop and
 * differ only in the test they hand to it, so the order of the keys is their order of priority.
 * Payload and object lookups return a reference or pointer into the caller's JSON, which must stay
 * alive and unchanged while the result is used. The other readers return values of their own.
 */
#include "data/models/cloud_json.h"

#include "data/assets/action_animations.h"

namespace tamora {

namespace {
// The first of `keys` whose value `accept` turns into a text.
template <typename Accept>
std::optional<QString> firstAccepted(const Json& object, std::initializer_list<const char*> keys, Accept accept) {
    // A key that is present but rejected does not end the search: for {"a": "", "b": "x"} and the
    // keys a, b, firstText goes on and returns "x".
    for (const char* key : keys) {
        const Json* v = member(object, key);
        if (!v || v->is_null()) {
            continue;
        }
        if (std::optional<QString> text = accept(*v)) {
            return text;
        }
    }
    return std::nullopt;
}

// Lists and objects are refused before the conversion, so their text form never passes for a
// value. Two spaces are absent with `trim`, but are returned unchanged without it.
std::optional<QString> scalarText(const Json& v, bool trim) {
    if (v.is_array() || v.is_object()) {
        return std::nullopt;
    }
    const QString text = trim ? jsonToText(v).trimmed() : jsonToText(v);
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Compares single UTF-16 units, so characters beyond U+FFFF, which are stored as surrogate pairs,
// do not count.
bool hasChineseCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) {
            return true;
        }
    }
    return false;
}
} // namespace

const Json& payloadOf(const Json& answer) {
    const Json* data = member(answer, "data");
    return (data && data->is_object()) ? *data : answer;
}

std::optional<QString> firstText(const Json& object, std::initializer_list<const char*> keys) {
    return firstAccepted(object, keys, [](const Json& v) { return scalarText(v, false); });
}

std::optional<QString> firstTrimmedText(const Json& object, std::initializer_list<const char*> keys) {
    return firstAccepted(object, keys, [](const Json& v) { return scalarText(v, true); });
}

std::optional<QString> firstString(const Json& object, std::initializer_list<const char*> keys) {
    // Has no check for containers, unlike scalarText: a list or object is judged by the text
    // jsonToText makes of it.
    return firstAccepted(object, keys, [](const Json& v) -> std::optional<QString> {
        const QString text = jsonToText(v).trimmed();
        if (text.isEmpty() || text == u"null") return std::nullopt;
        return text;
    });
}

// The first key that is not null decides, even when its value reads as 0; unlike the text readers,
// no later key is tried after it.
qint64 firstIntValue(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (const Json* v = member(object, key); v && !v->is_null()) {
            return intValue(v);
        }
    }
    return 0;
}

const Json* firstObject(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const Json* v = member(object, key);
        if (v && v->is_object()) {
            return v;
        }
    }
    return nullptr;
}

std::vector<Json> actionObjects(const Json& entity) {
    const Json* actions = member(entity, "actions");
    // An "actions" that is present but empty still wins, so "artifacts" is not read and the result
    // is empty.
    if (!actions || actions->is_null()) actions = member(entity, "artifacts");
    std::vector<Json> out;
    if (actions && actions->is_array()) {
        for (const Json& a : *actions) {
            if (a.is_object()) out.push_back(a);
        }
    } else if (actions && actions->is_object()) {
        for (const auto& [name, value] : actions->items()) {
            if (!value.is_object()) continue;
            Json copy = value;
            // The input is const, so the key goes into a copy. The member name only fills a gap:
            // {"walk": {"url": "x"}} gains "key": "walk", while an entry with its own "key" keeps
            // it.
            if (!copy.contains("key")) copy["key"] = name;
            out.push_back(std::move(copy));
        }
    }
    return out;
}

std::optional<Json> mapValue(const Json* value) {
    if (value && value->is_object()) {
        return *value;
    }
    return std::nullopt;
}

std::optional<bool> flagValue(const Json* value) {
    if (!value) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        // Looser than isTrueValue: 2 is true here, but a plain no there.
        return value->get<double>() != 0.0;
    }
    if (value->is_string()) {
        const QString t = toQString(value->get_ref<const std::string&>()).trimmed().toLower();
        if (t == u"true" || t == u"1") return true;
        if (t == u"false" || t == u"0") return false;
    }
    return std::nullopt;
}

bool isTrueValue(const Json* value) {
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() == 1.0;
    }
    if (value->is_string()) {
        // The text is not trimmed and "1" is not accepted, so " true " and "1" are both no here
        // although flagValue takes them as true.
        return toQString(value->get_ref<const std::string&>()).compare(u"true", Qt::CaseInsensitive) == 0;
    }
    return false;
}

std::map<QString, QString> textMap(const Json* object) {
    std::map<QString, QString> out;
    if (!object || !object->is_object()) {
        return out;
    }
    for (const auto& [key, value] : object->items()) {
        out[toQString(key)] = value.is_null() ? QString() : jsonToText(value);
    }
    return out;
}

QString actionDisplayLabel(const QString& key, const std::optional<QString>& label) {
    if (label) {
        // A label without a Chinese character is dropped, even when not empty, and the key then
        // decides.
        const QString given = label->trimmed();
        if (hasChineseCharacter(given)) {
            return given;
        }
    }
    // Brings the key to the form used in the tables: " Lie-Down " becomes "lie_down" and finds its
    // row below. The catalogue is searched first, so its label wins for a key held in both places.
    const QString normalized = key.trimmed().toLower().replace(u'-', u'_');
    for (const ActionAnimation& action : ActionAnimations::all()) {
        if (normalized == QLatin1String(action.keyAscii)) {
            return action.label();
        }
    }
    struct Row {
        const char16_t* key;
        const char16_t* label;
    };
    static const Row common[] = {
        {u"walk", u"行走"},  {u"run", u"奔跑"},      {u"jump", u"跳跃"},  {u"sit", u"坐下"},
        {u"stand", u"站立"}, {u"lie", u"趴下"},      {u"lie_down", u"趴下"}, {u"roll", u"翻滚"},
        {u"dance", u"跳舞"}, {u"wave", u"挥手"},     {u"greet", u"打招呼"}, {u"eat", u"吃东西"},
        {u"happy", u"开心"}, {u"sad", u"难过"},      {u"angry", u"生气"},
    };
    for (const Row& row : common) {
        if (normalized == QStringView(row.key)) {
            return QString::fromUtf16(row.label);
        }
    }
    return QStringLiteral("其他动作");
}

} // namespace tamora
