#pragma once

#include "features/common_widgets/widgets/card_pictures.h"
#include "features/plaza/plaza_list_models.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include <functional>

namespace tamora {

// The gallery's rows for the grid. Appended pages become row insertions and renewed items data
// changes, so the view keeps its position; anything else resets.
class PlazaListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemIdRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setItems(const QList<PlazaListItem>& items);
    const QList<PlazaListItem>& items() const { return m_items; }
    const PlazaListItem& item(int row) const { return m_items.at(row); }

private:
    QList<PlazaListItem> m_items;
};

// Paints one plaza card: the cover over the upper part, then name, category and age,
// personality and the publishing date.
class PlazaCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // What a cover painter did with the card's picture area.
    enum class Cover { placeholder, loading, drawn };
    // Draws a cover into `box` (the card's picture area), or says what to show in its place: the
    // placeholder, with a small spinner over it while the picture loads.
    using CoverPainter = std::function<Cover(QPainter&, const QRect& box, const PlazaListItem& item)>;

    explicit PlazaCardDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setCoverPainter(CoverPainter painter) { m_coverPainter = std::move(painter); }
    // Where the loading spinners' arc starts, in degrees (the owner turns it while covers load).
    void setSpinnerAngle(int degrees) { m_spinnerAngle = degrees; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Height of the text block under the cover.
    static constexpr int kTextHeight = 112;
    static constexpr int kCardRadius = 18;
    // The cover follows the card's rounded top corners.
    static CoverMask coverMask() { return CoverMask::roundedTop(kCardRadius); }

private:
    CoverPainter m_coverPainter;
    int m_spinnerAngle = 0;
};

// A two-column grid of cards under a header and above a footer, all in one vertical scroll.
// Only the cards in view are painted. Header, state and footer are ordinary widgets inside the
// viewport that scroll with the cards. Each card is an accessible list item whose press action
// opens it, like a click or Enter.
class PlazaGridView final : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int kColumns = 2;
    static constexpr int kSpacing = 12;
    static constexpr int kSideMargin = 16;
    static constexpr double kAspectRatio = 0.7;

    explicit PlazaGridView(QWidget* parent = nullptr);

    // Widgets shown above the cards, in place of the cards (the page's loading, error and empty
    // states: shown when set and visible), and below them.
    void setHeader(QWidget* header);
    void setStateWidget(QWidget* state);
    void setFooter(QWidget* footer);
    // Re-reads the sizes of header, state and footer.
    void relayout();

    int contentHeight() const;
    QSize cellSize() const;
    // Press on a card: the same as a click.
    Q_INVOKABLE void openCard(int row);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

Q_SIGNALS:
    void cardOpened(int row);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    int gridTop() const;
    int gridHeight() const;
    bool showsState() const;
    void placeWidgets();
    QRect contentRect(int row) const;

    QWidget* m_header = nullptr;
    QWidget* m_state = nullptr;
    QWidget* m_footer = nullptr;
    int m_hoverRow = -1;
};

// Makes plaza grids accessible card by card (installCardViewAccessibility). Installed before the
// first grid is shown.
void installPlazaGridAccessibility();

} // namespace tamora
