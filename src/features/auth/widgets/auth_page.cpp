/*
 * Shows the sign-in form and carries a submission through to the screen the user was heading for.
 * Enter in the password field or the main button leads to submit(), which validates, locks the
 * form and starts runSubmission(); after authentication, afterSignIn() adopts the account and
 * navigates by the pending login request. The busy flag blocks a second submission and leaving in
 * the meantime. Work continues across awaits during which the page may be destroyed, so the
 * coroutines hold a QPointer to it and test that before touching members again.
 */
#include "features/auth/widgets/auth_page.h"

#include "core/app/account_session.h"
#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"
#include "core/app/navigation.h"
#include "core/network/api_exception.h"
#include "core/network/uni_cloud_client.h"
#include "core/theme/app_theme.h"
#include "core/app/auth_service.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/floating_label_field.h"
#include "features/common_widgets/widgets/gradient_card.h"
#include "features/common_widgets/widgets/primary_button.h"
#include "features/common_widgets/widgets/styled_label.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace tamora {

namespace {
// Drops every whitespace character, typed or pasted.
class NoWhitespaceValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // Edits the text in place and accepts the result, so pasted text loses its spaces instead of
    // being refused. For "ab cd" with the cursor at 4, the text becomes "abcd" and the cursor
    // moves to 3.
    State validate(QString& input, int& pos) const override {
        QString kept;
        kept.reserve(input.size());
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            if (input[i].isSpace()) {
                // Only characters removed before the cursor shift it; those after it leave its
                // place unchanged.
                if (i < pos) --newPos;
                continue;
            }
            kept += input[i];
        }
        input = kept;
        // Keeps the cursor inside the shortened text.
        pos = qBound(0, newPos, static_cast<int>(input.size()));
        return Acceptable;
    }
};

// The wide button shown while a submission runs: the accent gradient with a small spinner.
class BusyButton final : public QWidget {
public:
    explicit BusyButton(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
        setObjectName(QStringLiteral("auth_busy_indicator"));
        setAccessibleName(QStringLiteral("正在登录"));
        setFixedHeight(AppTheme::kButtonHeight);
        m_timer->setInterval(16);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // 6 degrees every 16 ms makes a full turn in 60 ticks, a little under a second.
            m_angle = (m_angle + 6) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the widget is visible. The stack hides the page it is not showing,
    // so an idle form causes no repaints from here.
    void showEvent(QShowEvent*) override { m_timer->start(); }
    void hideEvent(QHideEvent*) override { m_timer->stop(); }
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = AppTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPainterPath path;
        path.addRoundedRect(area, AppTheme::kButtonRadius, AppTheme::kButtonRadius);
        p.setOpacity(0.85);
        p.fillPath(path, AppGradients::accent(theme, area));
        p.setOpacity(1.0);
        const QRectF spinner(area.center().x() - 10, area.center().y() - 10, 20, 20);
        p.setPen(QPen(theme.onAccentColor(), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counter-clockwise. The negated start angle
        // therefore turns the spinner clockwise, and the 270 degree span leaves a quarter open.
        p.drawArc(spinner, -m_angle * 16, 270 * 16);
    }

private:
    QTimer* m_timer;
    int m_angle = 0;
};


// One field in its card: the field with its floating label, the explanatory text and the
// validation message.
QWidget* fieldCard(QLineEdit* edit, const QString& helper, QLabel*& errorLabel, QWidget* parent) {
    const ThemeData& theme = AppTheme::current();
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(edit);
    auto* help = makeLabel(helper, 12, QFont::Normal, theme.colors.onSurfaceVariant, body);
    help->setWordWrap(true);
    // Caps the wrapped helper text at two lines plus 2 pixels.
    help->setMaximumHeight(help->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(help);
    // Written through the reference parameter, so the caller's member points at this label. It
    // stays hidden until validate() finds the field empty.
    errorLabel = makeLabel(QString(), 12, QFont::DemiBold, theme.colors.error, body);
    errorLabel->hide();
    layout->addWidget(errorLabel);
    auto* card = new GradientCard(body, parent);
    return card;
}
} // namespace

AuthPage::AuthPage(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("auth_page"));
    const ThemeData& theme = AppTheme::current();
    const ColorScheme& c = theme.colors;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(0);

    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("auth_cancel_button"));
    m_back->setProperty("kind", QStringLiteral("icon"));
    m_back->setToolTip(QStringLiteral("返回"));
    m_back->setAccessibleName(QStringLiteral("返回"));
    m_back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), c.onSurface, 24));
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(44, 44);
    m_back->setCursor(Qt::PointingHandCursor);
    connect(m_back, &QToolButton::clicked, this, &AuthPage::cancel);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(m_back);
    topRow->addStretch();
    outer->addLayout(topRow);

    auto* scroll = new QScrollArea(this);
    // Lets the content grow to the viewport, which gives the stretches in the form spare height to
    // share; a short window scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* centreRow = new QHBoxLayout(content);
    centreRow->setContentsMargins(20, 0, 20, 24);
    auto* column = new QWidget(content);
    // Stops the form from spreading across a wide window.
    column->setMaximumWidth(420);
    centreRow->addWidget(column);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    // Together with the stretch of 2 at the end, this puts about a third of the spare height above
    // the form and two thirds below.
    form->addStretch(1);

    auto* icon = new QLabel(column);
    icon->setObjectName(QStringLiteral("auth_app_icon"));
    icon->setPixmap(AppIcons::pixmap(QStringLiteral("pets"), c.primary, 56, devicePixelRatioF() > 1 ? devicePixelRatioF() : 2.0));
    icon->setAlignment(Qt::AlignCenter);
    form->addWidget(icon);
    auto* title = makeLabel(QStringLiteral("Tamora赛博陪伴"), 26, QFont::Bold, c.onSurface, column);
    title->setAlignment(Qt::AlignCenter);
    form->addWidget(title);
    auto* subtitle = makeLabel(QStringLiteral("输入账号和密码，未注册将自动创建账号"), 14, QFont::Normal, c.onSurfaceVariant, column);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    form->addWidget(subtitle);
    m_keyringNotice = makeLabel(QStringLiteral("此桌面没有系统钥匙串，登录状态将保存在仅你可读的私密文件中"), 12,
                                QFont::Normal, c.onSurfaceVariant, column);
    m_keyringNotice->setObjectName(QStringLiteral("auth_keyring_notice"));
    m_keyringNotice->setAlignment(Qt::AlignCenter);
    m_keyringNotice->setWordWrap(true);
    // Stays hidden until showKeyringNotice() learns that the notice is due.
    m_keyringNotice->hide();
    form->addWidget(m_keyringNotice);
    form->addSpacing(10);

    auto* account = new FloatingLabelField(QStringLiteral("账号"), column);
    account->setHint(QStringLiteral("用户名 / 邮箱 / 手机号"));
    m_account = account;
    m_account->setObjectName(QStringLiteral("auth_account_field"));
    m_account->setValidator(new NoWhitespaceValidator(m_account));
    m_account->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    m_account->setProperty("autofillHint", QStringLiteral("username"));
    m_account->addAction(AppIcons::icon(QStringLiteral("person"), c.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    // m_password is assigned further down. The lambda captures the page and reads the member when
    // Enter is pressed, by which time it is set.
    connect(m_account, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    form->addWidget(fieldCard(m_account,
                              QStringLiteral("新账号用户名：字母开头，3~32 位，仅含字母/数字/下划线"), m_accountError, column));

    auto* password = new FloatingLabelField(QStringLiteral("密码"), column);
    password->setHint(QStringLiteral("请输入密码"));
    m_password = password;
    m_password->setObjectName(QStringLiteral("auth_password_field"));
    m_password->setProperty("autofillHint", QStringLiteral("password"));
    m_password->addAction(AppIcons::icon(QStringLiteral("lock"), c.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    // Created without an icon; setObscure() supplies the icon, tooltip and text.
    m_obscureToggle = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_obscureToggle->setObjectName(QStringLiteral("auth_obscure_toggle"));
    connect(m_obscureToggle, &QAction::triggered, this, [this] { setObscure(!m_obscure); });
    connect(m_password, &QLineEdit::returnPressed, this, &AuthPage::submit);
    form->addWidget(fieldCard(m_password, QStringLiteral("新账号密码：6~18 位，仅含字母/数字/下划线"),
                              m_passwordError, column));
    // Must follow the creation of both the password field and its toggle, since setObscure() uses
    // both.
    setObscure(true);

    m_banner = new QWidget(column);
    m_banner->setObjectName(QStringLiteral("auth_error_banner"));
    m_banner->setAutoFillBackground(true);
    m_banner->setStyleSheet(QStringLiteral("#auth_error_banner { background: %1; border-radius: 14px; }")
                                .arg(c.errorContainer.name()));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(14, 10, 14, 10);
    bannerRow->setSpacing(10);
    auto* bannerIcon = new QLabel(m_banner);
    bannerIcon->setPixmap(AppIcons::pixmap(QStringLiteral("error"), c.onErrorContainer, 20));
    bannerIcon->setAlignment(Qt::AlignTop);
    bannerRow->addWidget(bannerIcon);
    m_bannerText = makeLabel(QString(), 13, QFont::DemiBold, c.onErrorContainer, m_banner);
    m_bannerText->setObjectName(QStringLiteral("auth_error_text"));
    m_bannerText->setWordWrap(true);
    m_bannerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bannerRow->addWidget(m_bannerText, 1);
    // Starts collapsed, so the first error grows the banner from height 0.
    m_banner->setMaximumHeight(0);
    m_banner->hide();
    m_bannerAnimation = new QVariantAnimation(this);
    m_bannerAnimation->setDuration(200);
    m_bannerAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_bannerAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_banner->setMaximumHeight(v.toInt()); });
    // Fires after opening as well as after closing, so the banner is hidden only if no error is
    // set by then.
    connect(m_bannerAnimation, &QVariantAnimation::finished, this, [this] {
        if (!m_error) m_banner->hide();
    });
    form->addWidget(m_banner);

    m_submitStack = new QStackedWidget(column);
    // One fixed height for both pages keeps the form still when the button and the spinner swap.
    m_submitStack->setFixedHeight(AppTheme::kButtonHeight + 8);
    m_submit = new PrimaryButton(QStringLiteral("继续"), QStringLiteral("arrow_forward"), m_submitStack);
    m_submit->setObjectName(QStringLiteral("auth_submit_button"));
    m_submit->setAction([this] { submit(); });
    // The order matters: setBusy() selects the button as index 0 and the spinner as index 1.
    m_submitStack->addWidget(m_submit);
    m_submitStack->addWidget(new BusyButton(m_submitStack));
    form->addSpacing(4);
    form->addWidget(m_submitStack);
    form->addStretch(2);

    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // Called last because it may show the notice label, which must exist by then. The constructor
    // does not wait for the result.
    showKeyringNotice();
}

QCoro::Task<> AuthPage::showKeyringNotice() {
    // Becomes null if the page is destroyed while the token store is being read.
    QPointer<AuthPage> self(this);
    AuthTokenStore& tokens = UniCloudClient::instance().tokenStore();
    co_await tokens.read(); // tells whether a keychain answers
    // The page is tested first, so the notice is not taken from the store when there is no page
    // left to show it.
    if (self && tokens.takeFileNotice()) m_keyringNotice->show();
}

// Keeps the flag, echo mode and toggle in step. The tooltip names what a click will do, not the
// current state: while the password is hidden it offers to show it.
void AuthPage::setObscure(bool obscure) {
    m_obscure = obscure;
    m_password->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    const QColor color = AppTheme::current().colors.onSurfaceVariant;
    m_obscureToggle->setIcon(
        AppIcons::icon(obscure ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), color, 20));
    m_obscureToggle->setToolTip(obscure ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    m_obscureToggle->setText(m_obscureToggle->toolTip());
}

// Locks or unlocks all the controls together and swaps the button for the spinner. submit() and
// cancel() also test m_busy themselves, so a call that does not come from a disabled control is
// stopped too.
void AuthPage::setBusy(bool busy) {
    m_busy = busy;
    m_account->setEnabled(!busy);
    m_password->setEnabled(!busy);
    m_obscureToggle->setEnabled(!busy);
    m_back->setEnabled(!busy);
    m_submitStack->setCurrentIndex(busy ? 1 : 0);
}

void AuthPage::setError(std::optional<QString> error) {
    m_error = std::move(error);
    // A running animation is stopped before its range changes. The new one starts from the current
    // height, so an error arriving while the banner is still closing reopens it without a jump.
    m_bannerAnimation->stop();
    if (m_error) {
        m_bannerText->setText(*m_error);
        m_banner->show();
        m_bannerAnimation->setStartValue(m_banner->maximumHeight());
        // This is an upper limit, not a fixed height: a size hint of 60 gives 100, and a hint of
        // 30 is raised to 44 and gives 84.
        m_bannerAnimation->setEndValue(qMax(m_banner->sizeHint().height(), 44) + 40);
    } else {
        // The old text is left in place so that it stays readable while the banner closes.
        m_bannerAnimation->setStartValue(m_banner->maximumHeight());
        m_bannerAnimation->setEndValue(0);
    }
    m_bannerAnimation->start();
}

bool AuthPage::validate() {
    // Both fields are checked before returning, so two empty fields show both messages at once.
    // Only emptiness is tested; the rules for new accounts in the helper texts are not applied
    // here. The password is not trimmed, so spaces count as content.
    const bool accountOk = !m_account->text().trimmed().isEmpty();
    const bool passwordOk = !m_password->text().isEmpty();
    m_accountError->setText(QStringLiteral("请输入账号"));
    m_accountError->setVisible(!accountOk);
    m_passwordError->setText(QStringLiteral("请输入密码"));
    m_passwordError->setVisible(!passwordOk);
    return accountOk && passwordOk;
}

void AuthPage::submit() {
    // Enter in the password field arrives here as well as the button, so a repeated press must not
    // start a second request.
    if (m_busy) return;
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    if (!validate()) return;
    // Locked before the coroutine starts: should it finish without suspending, its setBusy(false)
    // would otherwise run first and the form would stay locked.
    setBusy(true);
    setError(std::nullopt);
    runSubmission(m_account->text().trimmed(), m_password->text());
}

// The credentials are taken by value because the coroutine outlives the call in submit(), whose
// temporaries are gone after the first suspension.
QCoro::Task<> AuthPage::runSubmission(QString username, QString password) {
    QPointer<AuthPage> self(this);
    std::optional<QString> failure;
    try {
        const QString account = co_await AuthService().authenticate(username, password);
        // afterSignIn() is a member and reads m_scope, so it must not be called once the page is
        // gone.
        if (!self) co_return;
        co_await afterSignIn(account);
    } catch (const ApiException& e) {
        // The exception's own message goes to the banner; any other standard exception gets the
        // general text below.
        failure = e.message();
    } catch (const std::exception&) {
        failure = QStringLiteral("发生未知错误，请稍后重试");
    }
    // Tested again because the page may have been destroyed during either await, including by the
    // navigation in afterSignIn().
    if (!self) co_return;
    // Failures thrown by afterSignIn() end up here too, so an error can appear although
    // authentication itself succeeded.
    if (failure) setError(failure);
    setBusy(false);
}

QCoro::Task<> AuthPage::afterSignIn(QString account) {
    QPointer<AuthPage> self(this);
    AppScope& scope = m_scope;
    // Copied before the await and before the provider is cleared below, so the destination chosen
    // at the start still holds when navigation happens.
    const std::optional<LoginRequest> request = scope.loginRequestProvider().state();
    // The pet on the desktop stays when it is this account's.
    co_await adoptSignedInAccount(scope, account);
    // If the page was destroyed while the account was being adopted, the refresh and navigation
    // steps are skipped.
    if (!self) co_return;
    markAuthSessionChanged(scope);
    refreshClaimStatus(scope);
    // The request is used once; left in place, it would steer a later sign-in to the same
    // destination.
    scope.loginRequestProvider().set(std::nullopt);
    // A sign-in that nobody requested ends on the user's own tab.
    const LoginDestination destination = request ? request->destination : LoginDestination::my;
    switch (destination) {
    case LoginDestination::plazaDetail: {
        // The id in the request wins over the one held by the provider. If the chosen id is
        // missing or empty, the plaza tab opens instead of a detail page.
        const std::optional<QString> id = request && request->plazaId ? request->plazaId
                                                                      : scope.plazaDetailIdProvider().state();
        if (id && !id->isEmpty()) {
            openPlazaDetail(scope, *id);
        } else {
            openHome(scope, HomeTab::plaza);
        }
        break;
    }
    case LoginDestination::customize:
        // The tab to return to is stored before setup mode is entered, so it is already known when
        // setup begins.
        scope.customizationOriginTabProvider().set(request ? request->returnTab : HomeTab::plaza);
        resetAccountRuntime(scope);
        scope.appModeProvider().enterSetupMode();
        break;
    case LoginDestination::my:
        requestPetLibrary(scope, PetLibraryEntryReason::postAuth);
        openHome(scope, HomeTab::my);
        break;
    }
}

void AuthPage::cancel() {
    if (m_busy) return;
    // Read before it is cleared, because the tab to go back to depends on it. Clearing it keeps an
    // abandoned request from steering a later sign-in.
    const std::optional<LoginRequest> request = m_scope.loginRequestProvider().state();
    m_scope.loginRequestProvider().set(std::nullopt);
    // Used when there was no request. Cancelling a customize request with returnTab "my" leads to
    // the "my" tab, while a cancelled plaza detail returns to the plaza tab, not to the detail.
    HomeTab tab = HomeTab::plaza;
    if (request) {
        switch (request->destination) {
        case LoginDestination::my: tab = HomeTab::my; break;
        case LoginDestination::customize: tab = request->returnTab; break;
        case LoginDestination::plazaDetail: tab = HomeTab::plaza; break;
        }
    }
    openHome(m_scope, tab);
}

} // namespace tamora
