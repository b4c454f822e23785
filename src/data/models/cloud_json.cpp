#include "data/models/cloud_json.h"

namespace tamora {

const Json& payloadOf(const Json& answer) {
    const Json* data = member(answer, "data");
    return (data && data->is_object()) ? *data : answer;
}

std::optional<QString> firstText(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const Json* v = member(object, key);
        if (!v || v->is_null() || v->is_array() || v->is_object()) {
            continue;
        }
        const QString text = jsonToText(*v);
        if (!text.isEmpty()) {
            return text;
        }
    }
    return std::nullopt;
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

std::optional<bool> flagValue(const Json* value) {
    if (!value) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0.0;
    }
    if (value->is_string()) {
        const QString t = toQString(value->get_ref<const std::string&>()).trimmed().toLower();
        if (t == u"true" || t == u"1") return true;
        if (t == u"false" || t == u"0") return false;
    }
    return std::nullopt;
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

} // namespace tamora
