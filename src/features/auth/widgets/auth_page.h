#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace tamora {

class AppScope;
class AuthService;
class PrimaryButton;

// The sign-in page: one form for signing in and, for a new account, registering. Afterwards
// another account's pet state is cleared (the signed-in account's own pet stays) and the user
// continues where the login request asked to go.
class AuthPage final : public QWidget {
    Q_OBJECT
public:
    explicit AuthPage(AppScope& scope, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }

    void submit();
    void cancel();

private:
    QCoro::Task<> runSubmission(QString username, QString password);
    QCoro::Task<> afterSignIn(QString account);
    // Says once that the login is kept in a private file, on a desktop without a keychain.
    QCoro::Task<> showKeyringNotice();
    bool validate();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setObscure(bool obscure);

    AppScope& m_scope;
    bool m_obscure = true;
    bool m_busy = false;
    std::optional<QString> m_error;

    QToolButton* m_back;
    QLineEdit* m_account;
    QLineEdit* m_password;
    QLabel* m_accountError;
    QLabel* m_passwordError;
    QLabel* m_keyringNotice;
    QAction* m_obscureToggle;
    QWidget* m_banner;
    QLabel* m_bannerText;
    QVariantAnimation* m_bannerAnimation;
    QStackedWidget* m_submitStack;
    PrimaryButton* m_submit;
};

} // namespace tamora
