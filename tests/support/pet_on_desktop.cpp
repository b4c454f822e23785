/*
 * Puts a pet with a painted disc as its picture into the real app window, backed by temporary
 * preferences. The constructor swaps the process-wide window controller and preference service for
 * this object's own. start() then writes the picture, builds the scope from it, builds the app on
 * that scope and waits for the window. The destructor undoes this in reverse.
 */
#include "support/pet_on_desktop.h"

#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "core/app/app_scope.h"
#include "core/network/login_token_source.h"
#include "core/window/window_controller.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWindow>

namespace tamora::test {

QString writePetDisc(const QString& dir, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(230, 150, 90));
    p.setPen(Qt::NoPen);
    // At the default side of 150 the disc has radius 60 around (75, 75), which leaves the corners
    // fully transparent.
    p.drawEllipse(QPointF(side / 2.0, side / 2.0), side * 0.4, side * 0.4);
    p.end();
    const QString path = QDir(dir).filePath(QStringLiteral("idle.png"));
    image.save(path);
    return path;
}

PetOnDesktop::PetOnDesktop() : PetOnDesktop(Options{}) {}

// m_saved copies the services before the body replaces one of them, so the destructor can put the
// originals back.
PetOnDesktop::PetOnDesktop(Options options)
    : m_options(options), m_controller(std::make_unique<WindowController>(m_prefs.store())),
      m_saved(platformServices()) {
    WindowController::setInstanceForTesting(m_controller.get());
    platformServices().preferences = [this]() -> PreferenceStore& { return m_prefs.store(); };
}

// The app holds a reference to the scope, so it goes first. Both go before the globals are
// restored, because the installed lambda captures this object.
PetOnDesktop::~PetOnDesktop() {
    m_app.reset();
    m_scope.reset();
    platformServices() = m_saved;
    WindowController::setInstanceForTesting(nullptr);
}

bool PetOnDesktop::start() {
    StoredPetState stored;
    stored.pet.id = QStringLiteral("pet-1");
    stored.pet.name = QStringLiteral("团子");
    const QString picture = writePetDisc(m_dir.path(), m_options.pictureSide);
    stored.pet.generatedAssetPaths[QStringLiteral("idle")] = picture;
    if (m_options.canWalk) stored.pet.generatedAssetPaths[QStringLiteral("walk_left")] = picture;
    m_scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = &m_prefs.repository(),
                                                           .loginTokenSource = std::make_shared<NoLoginTokenSource>(),
                                                           .initialScalePercent = m_options.scale,
                                                           .storedPet = stored});
    m_app = std::make_unique<TamoraApp>(*m_scope);
    prepareAndShowWindow(true, m_options.scale);
    // Visibility is awaited first; if that times out, the exposure wait is skipped and the result
    // is false.
    return QTest::qWaitFor([this] { return m_app->isVisible(); }) && QTest::qWaitForWindowExposed(m_app.get());
}

DesktopPetShell* PetOnDesktop::shell() const {
    return m_app ? m_app->findChild<DesktopPetShell*>() : nullptr;
}

std::uint32_t PetOnDesktop::windowId() const {
    return static_cast<std::uint32_t>(m_app->windowHandle()->winId());
}

} // namespace tamora::test
