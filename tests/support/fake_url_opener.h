#pragma once

#include "platform/platform_services.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace tamora::test {

// Stands in for the desktop's browser while it lives: records every address the app opens and
// answers `opens` (false: the desktop could not open it); `onOpen` sees each address.
class FakeUrlOpener final {
public:
    FakeUrlOpener() : m_previous(platformServices().openUrl) {
        platformServices().openUrl = [this](const QUrl& url) {
            m_opened.append(url);
            if (onOpen) onOpen(url);
            return opens;
        };
    }
    ~FakeUrlOpener() { platformServices().openUrl = m_previous; }
    FakeUrlOpener(const FakeUrlOpener&) = delete;
    FakeUrlOpener& operator=(const FakeUrlOpener&) = delete;

    const QList<QUrl>& opened() const { return m_opened; }
    bool opens = true;
    std::function<void(const QUrl&)> onOpen;

private:
    decltype(PlatformServices::openUrl) m_previous;
    QList<QUrl> m_opened;
};

} // namespace tamora::test
