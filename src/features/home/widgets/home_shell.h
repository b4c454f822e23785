#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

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
