#pragma once

#include "core/persistence/app_state_repository.h"
#include "platform/qt/json_file_preference_store.h"

#include <QTemporaryDir>

#include <memory>

namespace tamora::test {

// A real preference file in a fresh temporary folder, with a repository over it.
class TempPrefs final {
public:
    TempPrefs() { reopen(); }

    QString dir() const { return m_dir.path(); }
    QString filePath() const { return m_dir.filePath(QStringLiteral("preferences.json")); }
    JsonFilePreferenceStore& store() { return *m_store; }
    AppStateRepository& repository() { return *m_repository; }

    // Reads the file again, as a restart would.
    void reopen() {
        m_repository.reset();
        m_store = std::make_unique<JsonFilePreferenceStore>(filePath());
        m_repository = std::make_unique<AppStateRepository>(*m_store);
    }
    // Replaces the whole file's text.
    void writeFile(const QByteArray& text);
    QByteArray readFile() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<JsonFilePreferenceStore> m_store;
    std::unique_ptr<AppStateRepository> m_repository;
};

} // namespace tamora::test
