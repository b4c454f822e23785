#pragma once

#include "base/json.h"
#include "platform/preference_store.h"

#include <QString>

namespace tamora {

// Preferences kept as one JSON object in a file ("preferences.json" in the app data dir).
// The whole file is rewritten atomically on every change, so a crash mid-write leaves the old
// file whole. A file that cannot be parsed is moved aside ("<file>.corrupt-<epoch ms>") and the
// store starts empty, so the user's data is never silently overwritten.
class JsonFilePreferenceStore final : public PreferenceStore {
public:
    explicit JsonFilePreferenceStore(QString filePath);

    // "<AppDataLocation>/preferences.json".
    static QString defaultFilePath();

    std::optional<PrefValue> get(const QString& key) const override;
    bool apply(const std::vector<PrefChange>& changes) override;

    QString lastError() const override { return m_lastError; }
    const QString& filePath() const { return m_path; }

private:
    void load();
    bool writeFile(const Json& data);

    QString m_path;
    Json m_data = Json::object();
    QString m_lastError;
};

} // namespace tamora
