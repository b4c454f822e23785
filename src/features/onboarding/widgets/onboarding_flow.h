#pragma once

#include <QWidget>

class QStackedWidget;
class QToolButton;

namespace tamora {

class AppScope;
class GeneratingPage;
class GenerationDonePage;
class OnboardingFormPage;
class VersionSelectPage;

// The creation wizard: form, version, generating and done pages, all kept alive in one stack and
// shown by the wizard step (clamped to 0..3); the shown page fades in while sliding up.
class OnboardingFlow final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingFlow(AppScope& scope, QWidget* parent = nullptr);

    OnboardingFormPage* formPage() const { return m_form; }
    VersionSelectPage* versionPage() const { return m_version; }
    GeneratingPage* generatingPage() const { return m_generating; }
    GenerationDonePage* donePage() const { return m_done; }
    int shownStep() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showStep();

    AppScope& m_scope;
    QStackedWidget* m_stack;
    OnboardingFormPage* m_form;
    VersionSelectPage* m_version;
    GeneratingPage* m_generating;
    GenerationDonePage* m_done;
    QToolButton* m_back;
};

} // namespace tamora
