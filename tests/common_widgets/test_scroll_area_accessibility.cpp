// Scroll areas seen by assistive technology while their scroll bars come and go: the children are
// the viewport and the shown bars, and an index that has just gone answers nothing (a screen
// reader that counted the children before a bar hid must not crash the app).
#include "features/common_widgets/widgets/scroll_area_accessibility.h"

#include <QAccessible>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace tamora;

class TestScrollAreaAccessibility final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installScrollAreaAccessibility(); }

    void childrenFollowTheScrollBars() {
        QScrollArea area;
        auto* content = new QWidget;
        content->setFixedSize(200, 1000);
        area.setWidget(content);
        area.resize(300, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Client);
        QCOMPARE(iface->childCount(), 2); // the viewport and the vertical bar
        QAccessibleInterface* viewport = iface->child(0);
        QVERIFY(viewport);
        QCOMPARE(viewport->object(), area.viewport());
        QCOMPARE(iface->indexOfChild(viewport), 0);
        QAccessibleInterface* bar = iface->child(1);
        QVERIFY(bar);
        QCOMPARE(bar->object(), area.verticalScrollBar()->parentWidget());
        QCOMPARE(viewport->parent(), iface);

        // The page gets shorter: the bar hides; the index a reader counted earlier is gone.
        content->setFixedSize(200, 100);
        QTRY_VERIFY(!area.verticalScrollBar()->isVisible());
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(1), nullptr);
        QCOMPARE(iface->child(5), nullptr);
        QCOMPARE(iface->child(-1), nullptr);
        QCOMPARE(iface->indexOfChild(bar), -1);
        const QPoint centre = area.viewport()->mapToGlobal(area.viewport()->rect().center());
        QCOMPARE(iface->childAt(centre.x(), centre.y()), viewport);
    }

    void itemViewsKeepTheirOwnInterface() {
        QListView view;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
    }
};

QTEST_MAIN(TestScrollAreaAccessibility)
#include "test_scroll_area_accessibility.moc"
