#include "app/widgets/shells.h"

#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "features/auth/widgets/auth_page.h"
#include "features/common_widgets/widgets/gradient_card.h"
#include "features/common_widgets/widgets/placeholder_page.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/pet_context_menu_model.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/home/widgets/home_shell.h"
#include "features/onboarding/widgets/generation_pages.h"
#include "features/onboarding/widgets/onboarding_flow.h"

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
    return new HomeShell(scope, parent);
}

QWidget* createAuthShell(AppScope& scope, QWidget* parent) {
    auto* shell = new GradientBackground(parent);
    shell->setObjectName(QStringLiteral("auth_shell"));
    auto* layout = new QVBoxLayout(shell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AuthPage(scope, shell));
    return shell;
}

QWidget* createSetupShell(AppScope& scope, QWidget* parent) {
    // The done page previews the new pet with the pet stage's keyed clip player.
    GenerationDonePage::setPreviewFactory([](const QString& path, int side, QWidget* host) -> QWidget* {
        auto* sprite = new VideoSprite(host);
        sprite->setObjectName(QStringLiteral("generation_done_video"));
        sprite->setFixedSize(side, side);
        ClipInputs inputs;
        inputs.path = path;
        inputs.size = side;
        sprite->setInputs(inputs);
        return sprite;
    });
    auto* shell = new GradientBackground(parent);
    shell->setObjectName(QStringLiteral("setup_shell"));
    auto* layout = new QVBoxLayout(shell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingFlow(scope, shell));
    return shell;
}

QWidget* createPlazaDetailShell(AppScope& scope, QWidget* parent) {
    const std::optional<QString>& id = scope.plazaDetailIdProvider().state();
    if (!id || id->isEmpty()) {
        return emptyPageThenHome(scope, HomeTab::plaza, parent);
    }
    return new PlaceholderPage(QStringLiteral("plaza_detail_shell"), QStringLiteral("广场宠物详情"),
                               QStringLiteral("广场详情页即将上线"), parent);
}

QWidget* createPetDetailShell(AppScope& scope, QWidget* parent) {
    if (!scope.petDetailRequestProvider().state()) {
        return emptyPageThenHome(scope, HomeTab::my, parent);
    }
    return new PlaceholderPage(QStringLiteral("pet_detail_shell"), QStringLiteral("我的宠物详情"),
                               QStringLiteral("宠物详情页即将上线"), parent);
}

QWidget* createDesktopPetShell(AppScope& scope, QWidget* parent) {
    auto* shell = new DesktopPetShell(scope, parent);
    shell->setMenuModel(
        [&scope](int scalePercent, bool signedIn) {
            return petContextMenuItems(scalePercent, signedIn, scope.trayReadyProvider().state());
        },
        [&scope](const QString& key) { handlePetContextMenuAction(scope, key); });
    return shell;
}

} // namespace tamora
