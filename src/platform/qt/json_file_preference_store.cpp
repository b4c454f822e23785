/*
 * Keeps the preferences in memory as one JSON object and mirrors it to a file. The constructor
 * loads the file once; after that get() answers from memory alone, so edits made to the file by
 * others are not seen. A change goes the other way round: apply() builds a changed copy,
 * writeFile() puts it on disk, and only then does the copy replace the one in memory.
 */
#include "platform/qt/json_file_preference_store.h"

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cmath>

namespace tamora {

JsonFilePreferenceStore::JsonFilePreferenceStore(QString filePath) : m_path(std::move(filePath)) {
    load();
}

QString JsonFilePreferenceStore::defaultFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("preferences.json"));
}

void JsonFilePreferenceStore::load() {
    QFile file(m_path);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        logError(u"PreferenceStore", u"read", file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // Closed before the rename below, since some platforms refuse to rename an open file.
    file.close();
    std::optional<Json> parsed = parseJson(bytes.toStdString());
    // Valid JSON of another shape, such as [1, 2], is set aside too, because the lookups by key
    // need an object.
    if (parsed && parsed->is_object()) {
        m_data = std::move(*parsed);
        return;
    }
    // Keep the unreadable file for the user instead of overwriting it with an empty store.
    const QString aside = m_path + QStringLiteral(".corrupt-") + QString::number(appClock().nowMs());
    if (QFile::rename(m_path, aside)) {
        debugLog(QStringLiteral("[PreferenceStore] unreadable preferences moved to ") + aside);
    } else {
        logError(u"PreferenceStore", u"moveAside", QStringLiteral("cannot rename ") + m_path);
    }
}

std::optional<PrefValue> JsonFilePreferenceStore::get(const QString& key) const {
    auto it = m_data.find(toStd(key));
    if (it == m_data.end()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return PrefValue(toQString(it->get_ref<const std::string&>()));
    }
    if (it->is_number_integer()) {
        return PrefValue(intValue(*it));
    }
    if (it->is_number_float()) {
        return PrefValue(it->get<double>());
    }
    // Null, booleans, arrays and nested objects have no PrefValue form and read as missing, though
    // the key stays in the file.
    return std::nullopt;
}

bool JsonFilePreferenceStore::apply(const std::vector<PrefChange>& changes) {
    // Works on a copy so that a failed write leaves m_data matching the old file. Changes apply in
    // order: setting "a" to 1 and then removing "a" in one batch leaves no "a".
    Json next = m_data;
    for (const auto& [key, value] : changes) {
        const std::string k = toStd(key);
        if (!value) {
            next.erase(k);
        } else if (const auto* s = std::get_if<QString>(&*value)) {
            next[k] = toStd(*s);
        } else if (const auto* i = std::get_if<qint64>(&*value)) {
            next[k] = *i;
        } else {
            const double d = std::get<double>(*value);
            // JSON has no NaN or infinity. Such a value is stored as null, which get() then
            // reports as missing.
            next[k] = std::isfinite(d) ? Json(d) : Json(nullptr);
        }
    }
    if (!writeFile(next)) {
        return false;
    }
    m_data = std::move(next);
    return true;
}

bool JsonFilePreferenceStore::writeFile(const Json& data) {
    // The replace handler swaps invalid UTF-8 for the replacement character; the strict default
    // would throw out of apply().
    const std::string text = data.dump(2, ' ', false, Json::error_handler_t::replace);
    return writeFileAtomically(m_path, QByteArray::fromStdString(text), FileAccess::shared, &m_lastError);
}

} // namespace tamora
