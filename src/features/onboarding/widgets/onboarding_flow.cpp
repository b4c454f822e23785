/*
 * Builds the wizard's four pages once, stacks them and lets the shared wizard step decide which
 * one is visible. Control runs one way: the step changes in the scope's notifier, its signal calls
 * showStep(), and that clamps the value, switches the stack and starts the entry animation. The
 * back button floats over the stack outside the layout, and its click only asks the notifier to go
 * back, so it takes the same path.
 */
#include "features/onboarding/widgets/onboarding_flow.h"

#include "core/app/app_scope.h"
#include "core/state/wizard_step_notifier.h"
#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/onboarding/widgets/generation_pages.h"
#include "features/onboarding/widgets/onboarding_form_page.h"
#include "features/onboarding/widgets/version_select_page.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tamora {

OnboardingFlow::OnboardingFlow(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("onboarding_flow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_form = new OnboardingFormPage(scope, m_stack);
    m_version = new VersionSelectPage(scope, m_stack);
    m_generating = new GeneratingPage(scope, m_stack);
    m_done = new GenerationDonePage(scope, m_stack);
    // The order matters: the stack index is the wizard step, so form is 0, version 1, generating 2
    // and done 3.
    for (QWidget* page : {static_cast<QWidget*>(m_form), static_cast<QWidget*>(m_version),
                          static_cast<QWidget*>(m_generating), static_cast<QWidget*>(m_done)}) {
        m_stack->addWidget(page);
    }
    layout->addWidget(m_stack);

    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("wizard_back_button"));
    m_back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), AppTheme::current().colors.onSurface));
    m_back->setToolTip(QStringLiteral("返回"));
    m_back->setAccessibleName(QStringLiteral("返回"));
    m_back->setFixedSize(40, 40);
    m_back->setStyleSheet(QStringLiteral("QToolButton{border-radius:20px;background:%1;}")
                              .arg(withAlpha(AppTheme::current().colors.surface, 0.85).name(QColor::HexArgb)));
    m_back->move(12, 12);
    connect(m_back, &QToolButton::clicked, this, [this] { m_scope.wizardStepProvider().back(); });

    connect(&scope.wizardStepProvider(), &Notifier::changed, this, &OnboardingFlow::showStep);
    // The signal reports later changes only, so this call picks up the step already held. Step 0
    // returns before animating, as a freshly filled stack stands at index 0.
    showStep();
}

int OnboardingFlow::shownStep() const {
    return m_stack->currentIndex();
}

void OnboardingFlow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_back->raise();
}

void OnboardingFlow::showStep() {
    const int step = std::clamp(m_scope.wizardStepProvider().state(), 0, 3);
    m_back->setVisible(step == 1);
    m_back->raise();
    // A signal that leaves the step unchanged must not replay the animation.
    if (step == m_stack->currentIndex()) return;
    m_stack->setCurrentIndex(step);
    QWidget* page = m_stack->currentWidget();
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    auto* group = new QParallelAnimationGroup(page);
    auto* fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setDuration(300);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    // The slide ends where the page stands now; a page 810 px high starts 12 px lower.
    const QPoint home = page->pos();
    auto* slide = new QPropertyAnimation(page, "pos", group);
    slide->setDuration(350);
    slide->setStartValue(home + QPoint(0, static_cast<int>(page->height() * 0.015)));
    slide->setEndValue(home);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(fade);
    group->addAnimation(slide);
    // Dropping the effect ends the offscreen rendering it forces on the page. With `page` as
    // context, the call is dropped if the page dies first.
    connect(group, &QAbstractAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tamora
