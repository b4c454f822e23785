/*
 * Presents each row of a registered item view as a list item to assistive technology. Qt asks the
 * factory for an interface by class name; the resulting list numbers the view's own widgets first
 * and the rows after them. Row items are created on request, registered with QAccessible and
 * remembered by row number, while each item follows its row through a persistent index. The two
 * can drift apart when the model changes, so every lookup compares them before reusing an item.
 */
#include "features/common_widgets/widgets/card_view_accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QWindow>

namespace tamora {

namespace {
// One card as assistive technology sees it: a list item named by the row's text, described by
// its other lines, whose press action opens it.
class CardAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CardAccessible(QAbstractItemView* view, const QModelIndex& index) : m_view(view), m_index(index) {}

    // The persistent index moves with its row and turns invalid when the row is removed, which
    // gives -1.
    int row() const { return m_index.isValid() ? m_index.row() : -1; }
    bool isValid() const override { return m_view && m_index.isValid(); }
    // A card has no QObject behind it; indexOfChild of the view relies on this to tell cards from
    // child widgets.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return m_index.data(Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description) return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // visualRect answers in viewport coordinates, so the viewport and not the view has to map
        // it to the screen.
        const QRect area = m_view->visualRect(m_index);
        return {m_view->viewport()->mapToGlobal(area.topLeft()), area.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        // Keyboard focus stays on the view itself; the current card counts as focused only while
        // the view has it. Selection mirrors this and does not consult the selection model.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        s.selected = s.focused;
        const QRect area = m_view->visualRect(m_index);
        s.offscreen = !area.intersects(m_view->viewport()->rect());
        return s;
    }
    // The cast matters: the action interface is the second base class, so its address differs from
    // that of the object, and a void pointer carries no type to correct that.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) {
            // openCard is looked up by name at run time, so renaming it or changing its int
            // parameter compiles but leaves the press action without effect. The row is read at
            // the moment of the press.
            QMetaObject::invokeMethod(m_view.data(), "openCard", Q_ARG(int, m_index.row()));
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
};

// The view: its widgets (header, states, buttons, scroll bar) followed by one child per card,
// made when asked for.
class CardViewAccessible final : public QAccessibleWidget {
public:
    explicit CardViewAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~CardViewAccessible() override {
        // The cards belong to QAccessible's registry, not to this hash, so they are released
        // through it.
        for (QAccessible::Id id : std::as_const(m_cards)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + rows(); }
    QAccessibleInterface* child(int index) const override {
        // Counted on every call, since child widgets can come and go. With 3 widgets and 10 rows,
        // child 5 is row 2, and indexOfChild turns row 2 back into 5.
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        return card(index - widgets);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child && child->role() == QAccessible::ListItem && !child->object()) {
            const int row = static_cast<const CardAccessible*>(child)->row();
            return row < 0 ? -1 : QAccessibleWidget::childCount() + row;
        }
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    int rows() const { return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0; }
    QAccessibleInterface* card(int row) const {
        if (row < 0 || row >= rows()) return nullptr;
        auto it = m_cards.find(row);
        if (it != m_cards.end()) {
            // The id is resolved again each time, giving null when the interface is gone.
            auto* known = static_cast<CardAccessible*>(QAccessible::accessibleInterface(*it));
            // After an insertion above it, the card filed under row 2 reports row 3; it is dropped
            // and a new one is made for the row now at 2.
            if (known && known->row() == row) return known;
            QAccessible::deleteAccessibleInterface(*it);
            m_cards.erase(it);
        }
        auto* made = new CardAccessible(view(), view()->model()->index(row, 0, view()->rootIndex()));
        // Registering hands ownership to QAccessible; only the id is kept here.
        m_cards.insert(row, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // Row number to registered id. Mutable because child() is const yet creates cards.
    mutable QHash<int, QAccessible::Id> m_cards;
};

QSet<QString>& cardViewClasses() {
    static QSet<QString> classes;
    return classes;
}

// Qt also offers the names of an object's base classes, so a subclass of a registered view is
// covered. The item view check is what permits the static cast in view(). Null lets Qt try its
// other factories.
QAccessibleInterface* cardViewFactory(const QString& className, QObject* object) {
    if (object && object->isWidgetType() && qobject_cast<QAbstractItemView*>(object) &&
        cardViewClasses().contains(className)) {
        return new CardViewAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}
} // namespace

void installCardViewAccessibility(const char* className) {
    // An empty set means that the factory is not installed yet, so this test must come before the
    // insertion.
    if (cardViewClasses().isEmpty()) QAccessible::installFactory(cardViewFactory);
    cardViewClasses().insert(QString::fromLatin1(className));
}

} // namespace tamora
