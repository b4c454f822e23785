#pragma once

#include "platform/file_picker.h"
#include "platform/platform_services.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace tamora::test {

// A file picker that answers with the files a test queued (an empty list: cancelled), installed
// as the platform's picker while it lives. Records the extensions each pick asked for.
class FakeFilePicker final {
public:
    FakeFilePicker() : m_previous(platformServices().createFilePicker) {
        platformServices().createFilePicker = [this] { return std::make_unique<Picker>(*this); };
    }
    ~FakeFilePicker() { platformServices().createFilePicker = m_previous; }
    FakeFilePicker(const FakeFilePicker&) = delete;
    FakeFilePicker& operator=(const FakeFilePicker&) = delete;

    void queue(QStringList files) { m_answers.append(std::move(files)); }
    int picks() const { return static_cast<int>(m_requests.size()); }
    const QList<QStringList>& requests() const { return m_requests; }

private:
    class Picker final : public FilePicker {
    public:
        explicit Picker(FakeFilePicker& owner) : m_owner(owner) {}
        QCoro::Task<QStringList> pickFiles(QString, QStringList extensions) override {
            FakeFilePicker& owner = m_owner;
            owner.m_requests.append(extensions);
            QStringList answer = owner.m_answers.isEmpty() ? QStringList{} : owner.m_answers.takeFirst();
            co_return answer;
        }

    private:
        FakeFilePicker& m_owner;
    };

    decltype(PlatformServices::createFilePicker) m_previous;
    QList<QStringList> m_answers;
    QList<QStringList> m_requests;
};

} // namespace tamora::test
