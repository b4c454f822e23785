#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QStackedWidget;

namespace tamora {

class AppScope;
class MyPetsTab;
class NavigationBar;

// The main window's home: the plaza tab and the "my" tab, both kept alive, switched by a bottom
// navigation bar that follows the selected home tab. Also shows one-off plaza notices.
class HomeShell final : public QWidget {
    Q_OBJECT
public:
    explicit HomeShell(AppScope& scope, QWidget* parent = nullptr);

    void selectTab(int index);

    // Makes the plaza tab's page (the plaza feature's view, which the home cannot include);
    // installed by the composition root. Without one the tab shows a placeholder.
    using PlazaPageFactory = std::function<QWidget*(AppScope& scope, QWidget* parent)>;
    static void setPlazaPageFactory(PlazaPageFactory factory);
    // Makes the "my" tab's pet library page for a signed-in user, embedded, with `onLogout` as its
    // sign-out action; installed by the composition root. Without one the tab shows a stand-in.
    using LibraryPageFactory = std::function<QWidget*(AppScope& scope, std::function<void()> onLogout, QWidget* parent)>;
    static void setLibraryPageFactory(LibraryPageFactory factory);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncTab();
    void showPendingNotice();

    AppScope& m_scope;
    QStackedWidget* m_pages;
    MyPetsTab* m_myTab;
    NavigationBar* m_nav;
};

// Signs out from the "my" tab: tells the server, clears the account session and goes to the plaza.
QCoro::Task<> signOutFromHome(AppScope& scope);

} // namespace tamora
