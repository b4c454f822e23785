#include "app/widgets/shells.h"

#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "features/auth/widgets/auth_page.h"
#include "features/common_widgets/widgets/gradient_card.h"
#include "media/clip_decoder.h"
#include "features/common_widgets/widgets/placeholder_page.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/pet_context_menu_model.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "media/widgets/keyed_clip_view.h"
#include "base/log.h"
#include "core/theme/app_theme.h"
#include "features/home/widgets/home_shell.h"
#include "features/onboarding/widgets/generation_pages.h"
#include "features/onboarding/widgets/onboarding_flow.h"
#include "features/pet_library/widgets/pet_detail_page.h"
#include "features/pet_library/widgets/pet_library_page.h"
#include "features/plaza/widgets/pet_plaza_page.h"
#include "features/plaza/widgets/plaza_detail_page.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tamora {

namespace {
// Leaves a detail mode whose request is missing: an empty page now, home after this frame.
QWidget* emptyPageThenHome(AppScope& scope, HomeTab tab, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("empty_detail_page"));
    QPointer<AppScope> guard(&scope);
    QTimer::singleShot(0, page, [guard, tab] {
        if (guard) {
            openHome(*guard, tab);
        }
    });
    return page;
}
} // namespace

QWidget* createHomeShell(AppScope& scope, QWidget* parent) {
    HomeShell::setPlazaPageFactory([](AppScope& s, QWidget* host) -> QWidget* { return new PetPlazaPage(s, host); });
    HomeShell::setLibraryPageFactory([](AppScope& s, std::function<void()> onLogout, QWidget* host) -> QWidget* {
        return new PetLibraryPage(s, {.embedded = true, .onLogout = std::move(onLogout)}, host);
    });
    return new HomeShell(scope, parent);
}

QWidget* createLibraryShell(AppScope& scope, QWidget* parent) {
    auto* shell = new GradientBackground(parent);
    shell->setObjectName(QStringLiteral("library_shell"));
    auto* layout = new QVBoxLayout(shell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PetLibraryPage(scope, {.embedded = false}, shell));
    return shell;
}

namespace {
// A full-window page on the main window's gradient backdrop.
template <typename Page>
QWidget* pageOnGradient(const QString& objectName, AppScope& scope, QWidget* parent) {
    auto* shell = new GradientBackground(parent);
    shell->setObjectName(objectName);
    auto* layout = new QVBoxLayout(shell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Page(scope, shell));
    return shell;
}
} // namespace

QWidget* createAuthShell(AppScope& scope, QWidget* parent) {
    return pageOnGradient<AuthPage>(QStringLiteral("auth_shell"), scope, parent);
}

QWidget* createSetupShell(AppScope& scope, QWidget* parent) {
    // The done page previews the new pet's clip keyed from its green screen; a clip that cannot be
    // played leaves one debug line and a faint paw instead.
    GenerationDonePage::setPreviewFactory([](const QString& path, int side, QWidget* host) -> QWidget* {
        auto* view = new KeyedClipView(host);
        view->setObjectName(QStringLiteral("generation_done_video"));
        view->setFixedSize(side, side);
        QObject::connect(view, &KeyedClipView::failed, view, [view, side](const QString& error) {
            debugLog(QStringLiteral("[GenerationDonePage] video preview error: ") + error);
            auto* paw = new QLabel(view->parentWidget());
            paw->setFixedSize(side, side);
            paw->setAlignment(Qt::AlignCenter);
            paw->setPixmap(AppIcons::pixmap(QStringLiteral("pets"), AppTheme::current().colors.outline, 96));
            if (QLayout* layout = view->parentWidget() ? view->parentWidget()->layout() : nullptr) {
                layout->replaceWidget(view, paw);
            }
            view->deleteLater();
        }, Qt::QueuedConnection); // queued: the page puts the view in its layout after this returns
        view->setSource(path);
        return view;
    });
    return pageOnGradient<OnboardingFlow>(QStringLiteral("setup_shell"), scope, parent);
}

QWidget* createPlazaDetailShell(AppScope& scope, QWidget* parent) {
    const std::optional<QString>& id = scope.plazaDetailIdProvider().state();
    if (!id || id->isEmpty()) {
        return emptyPageThenHome(scope, HomeTab::plaza, parent);
    }
    return pageOnGradient<PlazaDetailPage>(QStringLiteral("plaza_detail_shell"), scope, parent);
}

QWidget* createPetDetailShell(AppScope& scope, QWidget* parent) {
    if (!scope.petDetailRequestProvider().state()) {
        return emptyPageThenHome(scope, HomeTab::my, parent);
    }
    auto* shell = new GradientBackground(parent);
    shell->setObjectName(QStringLiteral("pet_detail_shell"));
    auto* layout = new QVBoxLayout(shell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PetDetailPage(scope, *scope.petDetailRequestProvider().state(), shell));
    return shell;
}

namespace {
// TAMORA_TEST_IDLE_WALK_MS (a positive number of milliseconds) shortens the quiet minute after
// which the pet walks off to the edge of its display, so the journeys need not wait a minute. Not
// for users: nothing else reads it, and any other value keeps the minute.
DesktopPetShell::Timings desktopPetTimings() {
    DesktopPetShell::Timings timings;
    bool ok = false;
    const int walkAfter = qEnvironmentVariableIntValue("TAMORA_TEST_IDLE_WALK_MS", &ok);
    if (ok && walkAfter > 0) timings.walk.walkIntervalMs = walkAfter;
    // TAMORA_TEST_CLIP_LIBRARY_KEEPALIVE_MS: how long the video libraries stay loaded after the
    // last clip was decoded (the cost benchmark measures the pet after they went).
    const int keepAlive = qEnvironmentVariableIntValue("TAMORA_TEST_CLIP_LIBRARY_KEEPALIVE_MS", &ok);
    if (ok && keepAlive > 0) ClipDecoder::setLibraryKeepAlive(std::chrono::milliseconds(keepAlive));
    return timings;
}
} // namespace

QWidget* createDesktopPetShell(AppScope& scope, QWidget* parent) {
    auto* shell = new DesktopPetShell(scope, desktopPetTimings(), parent);
    shell->setMenuModel(
        [&scope](int scalePercent, bool signedIn) {
            return petContextMenuItems(scalePercent, signedIn, scope.trayReadyProvider().state());
        },
        [&scope](const QString& key) { handlePetContextMenuAction(scope, key); });
    return shell;
}

} // namespace tamora
