/*
 * Builds the home screen as a stack of two pages above a bottom bar, with the scope's home tab
 * provider deciding which page shows. A click on the bar runs selectTab(), which writes the
 * provider and then syncs stack, bar and "my" tab; changes made elsewhere reach the same syncTab()
 * through the provider's signal. The "my" tab is built on its first selection and swaps guest view
 * and library as the signed-in state changes. Page factories are read when a page is made, so they
 * have to be installed before that. Signing out clears the session and then leads back to the
 * plaza.
 */
#include "features/home/widgets/home_shell.h"

#include "core/app/account_session.h"
#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"
#include "core/app/navigation.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/config/deployment_settings.h"
#include "core/theme/app_theme.h"
#include "core/app/auth_service.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/gradient_card.h"
#include "features/common_widgets/widgets/placeholder_page.h"
#include "features/common_widgets/widgets/progress_spinner.h"
#include "features/common_widgets/widgets/snack_bar.h"
#include "features/home/user_count_api.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace tamora {

namespace {

// The round avatar with a person icon at the top of the guest view.
class Avatar final : public QWidget {
public:
    explicit Avatar(QWidget* parent) : QWidget(parent) { setFixedSize(112, 112); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = AppTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppGradients::accent(theme, QRectF(rect())));
        // The two discs leave a gradient ring 4 px wide: in the 112 px widget the first has a
        // diameter of 108, and the second covers its middle with 100.
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        p.setBrush(theme.colors.primaryContainer);
        p.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
        const int icon = 56;
        // The icon starts at (112 - 56) / 2 = 28 on both axes. A display ratio of 1 still requests
        // a pixmap at ratio 2, whereas 1.5 is passed on as it is.
        p.drawPixmap((width() - icon) / 2, (height() - icon) / 2,
                     AppIcons::pixmap(QStringLiteral("person-fill"), theme.colors.onPrimaryContainer, icon,
                                      devicePixelRatioF() > 1 ? devicePixelRatioF() : 2.0));
    }
};

// The guest's "my" page: an invitation to sign in with the live number of registered users.
class GuestMy final : public QWidget {
public:
    GuestMy(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
        setObjectName(QStringLiteral("guest_my"));
        const ColorScheme& c = AppTheme::current().colors;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(32, 24, 32, 24);
        layout->setSpacing(12);
        layout->addStretch(1);
        auto* avatarRow = new QHBoxLayout;
        avatarRow->addStretch();
        avatarRow->addWidget(new Avatar(this));
        avatarRow->addStretch();
        layout->addLayout(avatarRow);
        layout->addSpacing(8);
        auto* title = makeLabel(QStringLiteral("登录后查看我的宠物"), 22, QFont::Bold, c.onSurface, this);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto* line = makeLabel(QStringLiteral("跨设备同步生成记录，随时下载并切换桌宠"), 14, QFont::Normal, c.onSurfaceVariant, this);
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        layout->addWidget(line);

        // The count line keeps its space whether it shows a spinner, the count or nothing.
        m_countRow = new QWidget(this);
        m_countRow->setFixedHeight(28);
        auto* countLayout = new QHBoxLayout(m_countRow);
        countLayout->setContentsMargins(0, 0, 0, 0);
        countLayout->setSpacing(8);
        countLayout->addStretch();
        m_countSpinner = new ProgressSpinner(16, m_countRow);
        countLayout->addWidget(m_countSpinner);
        m_countText = makeLabel(QString(), 14, QFont::Normal, c.onSurfaceVariant, m_countRow);
        m_countText->setObjectName(QStringLiteral("user_count_text"));
        m_countText->setTextFormat(Qt::RichText);
        countLayout->addWidget(m_countText);
        countLayout->addStretch();
        layout->addWidget(m_countRow);
        layout->addSpacing(8);

        auto* login = new QPushButton(AppIcons::icon(QStringLiteral("login"), c.onPrimary, 20), QStringLiteral("登录 / 注册"), this);
        login->setObjectName(QStringLiteral("my_login_button"));
        login->setProperty("kind", QStringLiteral("filled"));
        login->setIconSize(QSize(20, 20));
        login->setCursor(Qt::PointingHandCursor);
        login->setMinimumWidth(220);
        connect(login, &QPushButton::clicked, this,
                [this] { showLogin(m_scope, LoginDestination::my, HomeTab::my); });
        auto* buttonRow = new QHBoxLayout;
        buttonRow->addStretch();
        buttonRow->addWidget(login);
        buttonRow->addStretch();
        layout->addLayout(buttonRow);
        // With a stretch of 1 above and 2 below, the content sits higher than the middle: 300 px
        // of spare height become roughly 100 above and 200 below.
        layout->addStretch(2);

        // The notifier belongs to the scope and outlives this view, so a later guest view may find
        // the count already loaded. ensureLoaded() then changes nothing and no signal comes, which
        // is why renderCount() is also called directly. Connecting first makes sure that a change
        // during ensureLoaded() is seen.
        UserCountNotifier& counts = userCountProvider(scope);
        connect(&counts, &Notifier::changed, this, &GuestMy::renderCount);
        counts.ensureLoaded();
        renderCount();
    }

private:
    void renderCount() {
        const UserCountState& state = userCountProvider(m_scope).state();
        const QString accent = AppTheme::current().colors.primary.name();
        switch (state.phase) {
        // Idle is drawn like loading, so the row has a defined look even before a request has
        // begun.
        case UserCountState::Phase::idle:
        case UserCountState::Phase::loading:
            m_countSpinner->show();
            m_countText->setText(QStringLiteral("正在寻找宠友…"));
            m_countText->show();
            break;
        case UserCountState::Phase::ready:
            m_countSpinner->hide();
            m_countText->setText(QStringLiteral("已有<b style=\"color:%1; font-size:17px;\">%2</b>宠友注册")
                                     .arg(accent)
                                     .arg(state.count));
            // The visible text carries HTML markup, so assistive technology is given the same
            // sentence as plain text.
            m_countText->setAccessibleName(QStringLiteral("已有") + QString::number(state.count) + QStringLiteral("宠友注册"));
            m_countText->show();
            break;
        case UserCountState::Phase::failed:
            m_countSpinner->hide();
            m_countText->hide();
            break;
        }
    }

    AppScope& m_scope;
    QWidget* m_countRow;
    ProgressSpinner* m_countSpinner;
    QLabel* m_countText;
};

// Stands in for the pet library until it is built: its header with the sign-out action.
class LibraryStandIn final : public QWidget {
public:
    LibraryStandIn(AppScope& scope, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("pet_library_standin"));
        const ColorScheme& c = AppTheme::current().colors;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 0);
        auto* header = new QHBoxLayout;
        header->addWidget(makeLabel(QStringLiteral("我的宠物"), 24, QFont::Bold, c.onSurface, this));
        header->addStretch();
        auto* logout = new QPushButton(AppIcons::icon(QStringLiteral("logout"), c.onSecondaryContainer, 18),
                                       QStringLiteral("退出登录"), this);
        logout->setObjectName(QStringLiteral("my_logout_button"));
        logout->setProperty("kind", QStringLiteral("chip"));
        logout->setCursor(Qt::PointingHandCursor);
        QPointer<AppScope> guard(&scope);
        connect(logout, &QPushButton::clicked, this, [guard] {
            // The scope is held weakly, so a click after its destruction does nothing. The
            // returned task is dropped on purpose: a QCoro task starts at once and runs on without
            // its handle, even when signing out replaces this page and deletes the button.
            if (guard) signOutFromHome(*guard);
        });
        header->addWidget(logout);
        layout->addLayout(header);
        layout->addWidget(new PlaceholderPage(QStringLiteral("pet_library_placeholder"), QStringLiteral("宠物库"),
                                              QStringLiteral("我的宠物列表即将上线"), this),
                          1);
    }
};

// "联系客服" pill in the corner of the "my" tab.
QPushButton* customerServiceEntry(QWidget* parent) {
    const ColorScheme& c = AppTheme::current().colors;
    auto* entry = new QPushButton(AppIcons::icon(QStringLiteral("support_agent"), c.onSecondaryContainer, 18),
                                  QStringLiteral("联系客服"), parent);
    entry->setObjectName(QStringLiteral("customer_service_entry"));
    entry->setProperty("kind", QStringLiteral("chip"));
    entry->setCursor(Qt::PointingHandCursor);
    QObject::connect(entry, &QPushButton::clicked, parent, [parent] {
        const ColorScheme& colors = AppTheme::current().colors;
        // A new dialog is made for each click, so it picks up the theme and contact setting
        // current at that moment. WA_DeleteOnClose frees it when it is closed; without that,
        // closed dialogs would pile up as children of the window.
        auto* dialog = new QDialog(parent->window());
        dialog->setObjectName(QStringLiteral("customer_service_dialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("联系客服"));
        dialog->setMinimumWidth(320);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(24, 24, 24, 16);
        layout->setSpacing(10);
        layout->addWidget(makeLabel(QStringLiteral("联系客服"), 20, QFont::Bold, colors.onSurface, dialog));
        layout->addWidget(makeLabel(QStringLiteral("微信客服"), 14, QFont::Normal, colors.onSurfaceVariant, dialog));
        auto* contact = makeLabel(DeploymentSettings::current().customerServiceWechat, 24, QFont::Bold, colors.primary, dialog);
        contact->setObjectName(QStringLiteral("customer_service_wechat"));
        contact->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        contact->setCursor(Qt::IBeamCursor);
        layout->addWidget(contact);
        auto* close = new QPushButton(QStringLiteral("关闭"), dialog);
        close->setObjectName(QStringLiteral("customer_service_close"));
        close->setProperty("kind", QStringLiteral("text"));
        QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(close);
        layout->addLayout(row);
        // open() makes the dialog window-modal and returns at once, so the dialog has to live on
        // the heap and outlast this handler.
        dialog->open();
    });
    return entry;
}
} // namespace

// The bottom bar: two destinations, filled icon and a tinted pill when selected.
class NavigationBar final : public QWidget {
public:
    NavigationBar(std::function<void(int)> onSelect, QWidget* parent) : QWidget(parent), m_onSelect(std::move(onSelect)) {
        setObjectName(QStringLiteral("home_navigation_bar"));
        setFixedHeight(76);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 10);
        layout->setSpacing(0);
        // The order is a contract with HomeShell: entry 0 is the plaza and entry 1 the "my" tab,
        // matching the page order in its stack and the indexes used by syncTab() and selectTab().
        // Adding an entry also means changing the loops and arrays sized for two.
        const struct { const char* key; const char* label; const char* icon; } items[] = {
            {"home_nav_plaza", "宠物广场", "explore"},
            {"home_nav_my", "我的", "person"},
        };
        for (int i = 0; i < 2; ++i) {
            auto* button = new QToolButton(this);
            button->setObjectName(QString::fromLatin1(items[i].key));
            button->setText(QString::fromUtf8(items[i].label));
            button->setAccessibleName(button->text());
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(24, 24));
            // Not checkable: assistive technology toggles a checkable button without clicking it,
            // so the tab would not open; the selected tab is drawn by setSelected instead.
            button->setAutoRaise(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            // A click just reports its index. The highlight moves when the owner calls
            // setSelected(), so the bar follows the provider's tab and does not keep a choice of
            // its own.
            connect(button, &QToolButton::clicked, this, [this, i] { m_onSelect(i); });
            layout->addWidget(button);
            m_buttons[i] = button;
            m_icons[i] = QString::fromLatin1(items[i].icon);
        }
    }

    void setSelected(int index) {
        const ColorScheme& c = AppTheme::current().colors;
        for (int i = 0; i < 2; ++i) {
            const bool selected = i == index;
            // The selected icon is looked up under the base name plus "-fill", such as
            // "explore-fill", so an icon added to the table needs both variants.
            m_buttons[i]->setIcon(AppIcons::icon(selected ? m_icons[i] + QStringLiteral("-fill") : m_icons[i],
                                                 selected ? c.onSecondaryContainer : c.onSurfaceVariant, 24));
            m_buttons[i]->setStyleSheet(
                QStringLiteral("QToolButton { border: none; background: transparent; color: %1; font-size: 12px;"
                               " font-weight: %2; padding-top: 4px; }")
                    .arg((selected ? c.onSurface : c.onSurfaceVariant).name())
                    .arg(selected ? 700 : 500));
        }
        // The index has to be 0 or 1, because paintEvent() uses it to index m_buttons. The pill is
        // painted by the bar and not by the buttons, hence the update() of the whole bar.
        m_selected = index;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = AppTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), theme.colors.surfaceContainer);
        p.setPen(QPen(withAlpha(theme.colors.outlineVariant, 0.5), 1));
        p.drawLine(rect().topLeft(), rect().topRight());
        // The selected destination's indicator pill behind its icon.
        if (QToolButton* button = m_buttons[m_selected]) {
            const QRect g = button->geometry();
            // The pill is centred on the button and its radius is half its height, which gives
            // fully round ends. In a bar 424 wide the first button spans x 12 to 211 with its
            // centre at 111, so the pill runs from 79 to 143. It shows through because child
            // widgets paint after their parent and the buttons have a transparent background.
            const QRectF pill(g.center().x() - 32, g.top() + 2, 64, 32);
            p.setPen(Qt::NoPen);
            p.setBrush(theme.colors.secondaryContainer);
            p.drawRoundedRect(pill, 16, 16);
        }
    }

private:
    std::function<void(int)> m_onSelect;
    QToolButton* m_buttons[2] = {nullptr, nullptr};
    QString m_icons[2];
    int m_selected = 0;
};

// The "my" tab. Builds nothing until first selected; then shows the guest view, the library or
// a spinner by the signed-in state, live.
class MyPetsTab final : public QWidget {
public:
    MyPetsTab(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
        setObjectName(QStringLiteral("my_pets_tab"));
        connect(&scope.isSignedInProvider(), &Notifier::changed, this, [this] {
            // Before activation there is no content stack, and load() would dereference a null
            // m_content. A change in that time needs no handling, since the first activation reads
            // the current state itself.
            if (m_activated) refresh();
        });
    }

    void setActivated(bool activated) {
        // Activation goes one way: leaving the tab is ignored and coming back returns here, so the
        // page is kept with its state instead of being rebuilt.
        if (!activated || m_activated) return;
        m_activated = true;
        build();
        refresh();
    }

protected:
    void resizeEvent(QResizeEvent*) override { placeEntry(); }

private:
    void build() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_content = new QStackedWidget(this);
        auto* loading = new QWidget(m_content);
        auto* loadingLayout = new QVBoxLayout(loading);
        auto* spinner = new ProgressSpinner(36, loading);
        spinner->setObjectName(QStringLiteral("my_loading"));
        loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
        // The spinner page must be the first one added. load() selects it as index 0, and show()
        // removes whatever comes after it.
        m_content->addWidget(loading);
        layout->addWidget(m_content);
        m_entry = customerServiceEntry(this);
        // The tab can already be visible when it is built, and a child added to a visible parent
        // stays hidden until it is shown explicitly. The button is outside the layout so that it
        // can float over the content.
        m_entry->show();
        placeEntry();
    }

    void placeEntry() {
        // Resize events can arrive before build() has made the button.
        if (!m_entry) return;
        m_entry->adjustSize();
        // Keeps 16 px free on the right and 12 px below: in a tab of 400 x 600, a button of 100 x
        // 32 goes to (284, 556). raise() then puts it above the stack, which fills the same area.
        m_entry->move(width() - m_entry->width() - 16, height() - m_entry->height() - 12);
        m_entry->raise();
    }

    // Each refresh gets a new number, which makes the loads before it outdated.
    void refresh() { load(++m_generation); }

    QCoro::Task<> load(int generation) {
        QPointer<MyPetsTab> self(this);
        m_content->setCurrentIndex(0);
        // If the state cannot be read, the error is logged and this default stands, so the user
        // gets the guest view and not an endless spinner.
        bool signedIn = false;
        try {
            signedIn = co_await m_scope.isSignedInProvider().value();
        } catch (const std::exception& e) {
            logError(u"MyPetsTab", u"signed-in state", errorText(e));
        }
        // The tab must be checked first, as m_generation is a member and cannot be read once the
        // tab is gone. If loads 1 and 2 overlap, load 1 finds the number at 2 and stops, so a late
        // old answer cannot replace the newer view.
        if (!self || generation != m_generation) co_return;
        show(signedIn);
    }

    void show(bool signedIn) {
        // removeWidget() takes a page out of the stack without deleting it. deleteLater() waits
        // for the event loop, so a page whose own signal handler is still running is not destroyed
        // under it.
        while (m_content->count() > 1) {
            QWidget* old = m_content->widget(1);
            m_content->removeWidget(old);
            old->deleteLater();
        }
        QWidget* view = signedIn ? library() : static_cast<QWidget*>(new GuestMy(m_scope, m_content));
        m_content->addWidget(view);
        m_content->setCurrentWidget(view);
        placeEntry();
    }

    QWidget* library();

    AppScope& m_scope;
    bool m_activated = false;
    int m_generation = 0;
    QStackedWidget* m_content = nullptr;
    QPushButton* m_entry = nullptr;
};

namespace {
HomeShell::PlazaPageFactory& plazaPageFactory() {
    // The local static is created on first use, so a factory can be installed before any shell
    // exists. It stays empty until then, which the callers test for.
    static HomeShell::PlazaPageFactory factory;
    return factory;
}
HomeShell::LibraryPageFactory& libraryPageFactory() {
    static HomeShell::LibraryPageFactory factory;
    return factory;
}
} // namespace

void HomeShell::setPlazaPageFactory(PlazaPageFactory factory) {
    // The shell reads this once, in its constructor, so a shell that already exists keeps its
    // plaza page.
    plazaPageFactory() = std::move(factory);
}

void HomeShell::setLibraryPageFactory(LibraryPageFactory factory) {
    // Read anew whenever a signed-in view is made, so a later change takes effect at the next
    // refresh of the "my" tab.
    libraryPageFactory() = std::move(factory);
}

QWidget* MyPetsTab::library() {
    const HomeShell::LibraryPageFactory& make = libraryPageFactory();
    if (!make) return new LibraryStandIn(m_scope, m_content);
    // The page may keep the sign-out callback for as long as it likes, so the callback holds the
    // scope weakly. m_content is passed as parent, which ties the page's lifetime to the stack.
    QPointer<AppScope> guard(&m_scope);
    return make(
        m_scope,
        [guard] {
            if (guard) signOutFromHome(*guard);
        },
        m_content);
}

HomeShell::HomeShell(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("home_shell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    // The plaza page has to be added before the "my" tab, because syncTab() addresses them as 0
    // and 1.
    if (const PlazaPageFactory& makePlaza = plazaPageFactory()) {
        m_pages->addWidget(makePlaza(scope, m_pages));
    } else {
        m_pages->addWidget(new PlaceholderPage(QStringLiteral("plaza_page_placeholder"), QStringLiteral("宠物广场"),
                                               QStringLiteral("宠物广场即将上线，敬请期待"), m_pages));
    }
    m_myTab = new MyPetsTab(scope, m_pages);
    m_pages->addWidget(m_myTab);
    layout->addWidget(m_pages, 1);
    m_nav = new NavigationBar([this](int index) { selectTab(index); }, this);
    layout->addWidget(m_nav);

    connect(&scope.homeTabProvider(), &Notifier::changed, this, &HomeShell::syncTab);
    connect(&scope.plazaNoticeProvider(), &Notifier::changed, this, &HomeShell::showPendingNotice);
    // The signals report later changes only, so the current tab and a notice already waiting are
    // picked up here. This must come last: syncTab() uses the pages, the bar and the "my" tab.
    syncTab();
    showPendingNotice();
}

void HomeShell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintGradientBackdrop(p, rect());
}

void HomeShell::syncTab() {
    const int index = m_scope.homeTabProvider().state() == HomeTab::my ? 1 : 0;
    m_pages->setCurrentIndex(index);
    m_nav->setSelected(index);
    // Passing false has no effect, so starting on the plaza leaves the "my" tab unbuilt until
    // index 1 is first chosen.
    m_myTab->setActivated(index == 1);
}

void HomeShell::selectTab(int index) {
    const HomeTab tab = index == 1 ? HomeTab::my : HomeTab::plaza;
    m_scope.homeTabProvider().set(tab);
    // The provider's signal may already have run syncTab(). Running it twice for the same tab is
    // harmless, as it just applies the provider's state again.
    syncTab();
    // Only a settled "signed in" asks the library to reload; a state still loading asks nothing,
    // not even once it has loaded.
    if (tab == HomeTab::my && m_scope.isSignedInProvider().settled() == std::optional<bool>(true)) {
        requestPetLibrary(m_scope, PetLibraryEntryReason::browse);
    }
}

void HomeShell::showPendingNotice() {
    const std::optional<QString>& notice = m_scope.plazaNoticeProvider().state();
    if (!notice || notice->isEmpty()) return;
    QPointer<HomeShell> self(this);
    // Showing waits for the next turn of the event loop, because the first call comes from the
    // constructor, before the shell can be on screen.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // The notice is read again since it may have changed or been shown in the meantime: of two
        // queued timers, the first shows and clears it and the second finds nothing. It is copied
        // because the provider is reset below, and the change caused by that reset ends at the
        // empty check above.
        const std::optional<QString> text = self->m_scope.plazaNoticeProvider().state();
        if (!text || text->isEmpty()) return;
        SnackBar::show(self, *text);
        self->m_scope.plazaNoticeProvider().set(std::nullopt);
    });
}

QCoro::Task<> signOutFromHome(AppScope& scope) {
    QPointer<AppScope> guard(&scope);
    try {
        co_await AuthService().logout();
    } catch (const std::exception& e) {
        // A failed server call is logged and does not stop the sign-out, so the local session is
        // cleared even when offline.
        logError(u"HomeShell", u"logout", errorText(e));
    }
    // The scope can be destroyed during either wait, so the reference is used again only after the
    // guard has been checked. The session is cleared before the change is announced, so listeners
    // reacting to it do not find the old account still in place.
    if (!guard) co_return;
    co_await clearAccountSession(scope);
    if (!guard) co_return;
    markAuthSessionChanged(scope);
    openHome(scope, HomeTab::plaza);
}

} // namespace tamora
