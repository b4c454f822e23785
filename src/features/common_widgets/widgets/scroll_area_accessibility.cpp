/*
 * Supplies the accessibility interface for plain scroll areas through a factory registered with
 * QAccessible. Each query builds the child list again from the widgets' present state, so counts,
 * indexes and hit tests follow what is shown at that moment and no list is kept between calls.
 */
#include "features/common_widgets/widgets/scroll_area_accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace tamora {

namespace {
class ScrollAreaAccessible final : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QWidget* area) : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int index) const override {
        // One copy serves both the bounds check and the access. With the viewport and one scroll
        // bar shown, index 2 answers null.
        const QWidgetList list = children();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object()) return -1;
        // An object that is not a widget casts to null, which the list never holds, so it also
        // gives -1.
        return static_cast<int>(children().indexOf(qobject_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!isValid()) return nullptr;
        // QWidget::childAt returns the deepest widget at the point, so the loop looks for the
        // listed child that is that widget or contains it.
        const QWidget* at = area()->childAt(area()->mapFromGlobal(QPoint(x, y)));
        for (QWidget* shown : children()) {
            if (at && (at == shown || shown->isAncestorOf(at))) return QAccessible::queryAccessibleInterface(shown);
        }
        return nullptr;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }
    // The viewport, then the horizontal and vertical scroll bars' containers and the corner widget
    // while they are shown.
    QWidgetList children() const {
        QWidgetList list;
        // The interface can outlive its widget, so this check has to come before area() is used.
        if (!isValid()) return list;
        if (QWidget* viewport = area()->viewport()) list.append(viewport);
        for (const QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
            if (bar && bar->isVisible() && bar->parentWidget()) list.append(bar->parentWidget());
        }
        if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible()) list.append(corner);
        return list;
    }
};

// Only the classes Qt itself gives the scroll-area interface; item views, text edits and the rest
// keep theirs.
QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    // Qt asks with the object's own class name first, then with those of its base classes, so a
    // subclass without an interface of its own is matched when its base's turn comes.
    if ((className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea")) &&
        qobject_cast<QAbstractScrollArea*>(object)) {
        return new ScrollAreaAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}
} // namespace

void installScrollAreaAccessibility() {
    // The static initialiser runs once, so further calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace tamora
