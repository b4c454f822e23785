/*
 * Shows plaza items as a scrolling grid of painted cards, with header, state and footer widgets
 * placed in the same viewport. The model turns a new item list into row signals, the view derives
 * its geometry from cell size and scroll value, and the delegate paints single cards. Layout is
 * computed in content coordinates, with 0 at the top of the header; subtracting the scroll value
 * gives viewport coordinates. A visible state widget replaces the grid, so hit tests, card
 * rectangles and painting yield nothing meanwhile. Changes of height must reach
 * updateGeometries(), which sets the scroll range and then places the widgets.
 */
#include "features/plaza/widgets/plaza_grid.h"

#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/card_view_accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamora {

// ---- model ----

int PlazaListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: items have no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant PlazaListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const PlazaListItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.name;
    case Qt::AccessibleDescriptionRole: {
        QStringList lines;
        // Empty parts are left out before joining, so an item without a personality does not
        // produce two separators in a row.
        for (const QString& line : {item.subtitle(), item.personality, item.publishedText()}) {
            if (!line.isEmpty()) lines << line;
        }
        return lines.join(QStringLiteral("，"));
    }
    case ItemIdRole:
        return item.id;
    default:
        return {};
    }
}

// Tries the cheapest description of the change first: nothing, one row removed, rows kept with
// others appended, and a full reset last. Rows are matched by id; item equality then decides which
// kept rows need a repaint.
void PlazaListModel::setItems(const QList<PlazaListItem>& items) {
    const qsizetype old = m_items.size();
    // QList shares its buffer between copies, so the same pointer and size mean the same content
    // without comparing items.
    if (items.size() == old && items.constData() == m_items.constData()) return;
    // One item gone (taken down): remove its row.
    if (items.size() == old - 1) {
        // Finds the first row whose id differs, then checks that everything after it moved up by
        // one. Old a, b, c, d and new a, b, d stop at 2; new[2] equals old[3], so row 2 is
        // removed. If the last item went, the second loop has nothing to check.
        qsizetype gone = 0;
        while (gone < items.size() && items[gone].id == m_items[gone].id) ++gone;
        bool rest = true;
        for (qsizetype i = gone; i < items.size() && rest; ++i) rest = items[i].id == m_items[i + 1].id;
        if (rest) {
            beginRemoveRows({}, static_cast<int>(gone), static_cast<int>(gone));
            m_items = items;
            endRemoveRows();
            return;
        }
    }
    // True when the old ids all stand unchanged at the start of the new list, as after loading
    // another page. Any other order or a shorter list ends in a reset.
    bool prefix = items.size() >= old;
    for (qsizetype i = 0; prefix && i < old; ++i) prefix = items[i].id == m_items[i].id;
    if (!prefix) {
        beginResetModel();
        m_items = items;
        endResetModel();
        return;
    }
    // Compared before m_items is overwritten, since the old values are needed. The result is one
    // span: changes in rows 2 and 5 are reported as 2 to 5.
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype i = 0; i < old; ++i) {
        if (!(items[i] == m_items[i])) {
            if (firstChanged < 0) firstChanged = i;
            lastChanged = i;
        }
    }
    if (items.size() > old) {
        // The inserted range is inclusive: growing from 20 to 35 items announces rows 20 to 34.
        beginInsertRows({}, static_cast<int>(old), static_cast<int>(items.size() - 1));
        m_items = items;
        endInsertRows();
    } else {
        m_items = items;
    }
    // Emitted after the new items are stored, so a view that reads back at once gets the new
    // values.
    if (firstChanged >= 0) Q_EMIT dataChanged(index(static_cast<int>(firstChanged)), index(static_cast<int>(lastChanged)));
}

// ---- delegate ----

namespace {
// Up to `maxLines` lines of `text` within `width`, the last one elided.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before textLength() is read, because it decides where the line
        // breaks.
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text instead of its own wrapped part, so
        // that text which does not fit ends in an ellipsis rather than stopping at a word.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(start), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return lines;
}

} // namespace

QSize PlazaCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The view decides the card size and passes it in the option; the delegate has no size of its
    // own.
    return option.rect.size();
}

// Paints the cover at the top and the texts in a strip of kTextHeight below it. Works with
// PlazaListModel alone, because it reads the item directly instead of going through data().
void PlazaCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const PlazaListModel*>(index.model());
    if (!model || index.row() >= model->rowCount()) return;
    const PlazaListItem& item = model->item(index.row());
    const ThemeData& theme = AppTheme::current();
    const ColorScheme& c = theme.colors;
    const QRect r = option.rect;
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Card and cover come from cached pictures; a scrolling frame only blits them.
    p->drawPixmap(r.topLeft(), cachedCardPicture(r.size(), kCardRadius, theme.cardColor(), QColor(), 0, dpr));

    // A card lower than the text strip gets a cover of height 0, which the check below treats as
    // empty.
    const QRect cover(r.left(), r.top(), r.width(), std::max(0, r.height() - kTextHeight));
    // The inner save and restore keep painter changes made by the cover callback away from the
    // text drawn afterwards.
    p->save();
    if (!cover.isEmpty()) {
        p->drawPixmap(cover.topLeft(),
                      cachedCoverPlaceholder(cover.size(), coverMask(), c.surfaceContainerHigh, dpr));
    }
    // Without a cover painter the placeholder stands. The paw is drawn for every result other than
    // `drawn`, and `loading` adds the spinner on top.
    const Cover shown = m_coverPainter ? m_coverPainter(*p, cover, item) : Cover::placeholder;
    if (shown != Cover::drawn) {
        // A third of the cover height, at most 56: a cover 120 high gets 40, one 240 high gets 56.
        const int paw = std::min(56, cover.height() / 3);
        const QPixmap& pixmap = AppIcons::cachedPixmap(QStringLiteral("pets"), withAlpha(c.onSurfaceVariant, 0.45), paw, dpr);
        p->drawPixmap(cover.center().x() - paw / 2, cover.center().y() - paw / 2, paw, paw, pixmap);
    }
    if (shown == Cover::loading) {
        const int side = 18;
        const QRect arc(cover.right() - side - 10, cover.top() + 10, side, side);
        p->setPen(QPen(c.primary, 2.5, Qt::SolidLine, Qt::RoundCap));
        p->setBrush(Qt::NoBrush);
        // QPainter counts angles in sixteenths of a degree, counterclockwise; the minus sign makes
        // a growing angle turn the 100 degree arc clockwise.
        p->drawArc(arc, -m_spinnerAngle * 16, 100 * 16);
    }
    p->restore();

    const int x = r.left() + 12;
    const int w = r.width() - 24;
    // `y` moves down with each text drawn, so a missing subtitle leaves no gap and the personality
    // moves up.
    int y = cover.bottom() + 10;
    QFont nameFont = option.font;
    nameFont.setPixelSize(15);
    nameFont.setBold(true);
    p->setFont(nameFont);
    p->setPen(c.onSurface);
    const QFontMetrics nameMetrics(nameFont);
    p->drawText(QRect(x, y, w, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(item.name, Qt::ElideRight, w));
    y += nameMetrics.height() + 3;

    QFont small = option.font;
    small.setPixelSize(12);
    const QFontMetrics smallMetrics(small);
    p->setFont(small);
    if (const QString subtitle = item.subtitle(); !subtitle.isEmpty()) {
        p->setPen(c.primary);
        p->drawText(QRect(x, y, w, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    smallMetrics.elidedText(subtitle, Qt::ElideRight, w));
        y += smallMetrics.height() + 2;
    }
    if (!item.personality.isEmpty()) {
        p->setPen(c.onSurfaceVariant);
        for (const QString& line : wrappedLines(item.personality, small, w, 2)) {
            p->drawText(QRect(x, y, w, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += smallMetrics.height();
        }
    }
    if (const QString published = item.publishedText(); !published.isEmpty()) {
        QFont tiny = option.font;
        tiny.setPixelSize(11);
        p->setFont(tiny);
        p->setPen(c.outline);
        const int h = QFontMetrics(tiny).height();
        // Placed from the bottom edge of the card and not from `y`, so it stays at the same height
        // however many lines stand above.
        p->drawText(QRect(x, r.bottom() - 8 - h, w, h), Qt::AlignLeft | Qt::AlignVCenter, published);
    }

    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // Drawn last so the border lies over the cover. Focus wins over hover when both apply.
    if (focused || hovered) {
        p->drawPixmap(r.topLeft(), cachedCardPicture(r.size(), kCardRadius, QColor(),
                                                     focused ? c.primary : withAlpha(c.primary, 0.45), 2, dpr));
    }
    p->restore();
}

// ---- view ----

PlazaGridView::PlazaGridView(QWidget* parent) : QAbstractItemView(parent) {
    installPlazaGridAccessibility();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll value is used as a pixel offset throughout the view, which item-wise scrolling
    // would break.
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    // Without tracking, move events arrive only while a button is held and the hover border would
    // not follow the mouse.
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(48);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) openCard(index.row());
    });
}

// Viewport children are clipped to the grid area. Reparenting hides a widget, so the header is
// shown again here, while state and footer stay hidden until shown by a caller.
void PlazaGridView::setHeader(QWidget* header) {
    m_header = header;
    header->setParent(viewport());
    header->show();
    relayout();
}

void PlazaGridView::setStateWidget(QWidget* state) {
    m_state = state;
    state->setParent(viewport());
    relayout();
}

void PlazaGridView::setFooter(QWidget* footer) {
    m_footer = footer;
    footer->setParent(viewport());
    relayout();
}

// Needed after a header, state or footer changes its height or visibility, because a repaint alone
// does not recompute the scroll range.
void PlazaGridView::relayout() {
    updateGeometries();
    viewport()->update();
}

namespace {
int heightFor(const QWidget* w, int width) {
    // isHidden() is false for a shown child even before its window appears, so heights are right
    // ahead of the first display.
    if (!w || w->isHidden()) return 0;
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}
} // namespace

QSize PlazaGridView::cellSize() const {
    // Takes margins and gaps off the width and divides the rest. Two columns with margins of 16
    // and gaps of 12 would get (400 - 32 - 12) / 2 = 178 each in a viewport 400 wide. The lower
    // bound of 1 keeps later divisions valid in a tiny viewport.
    const int width = std::max(1, (viewport()->width() - 2 * kSideMargin - (kColumns - 1) * kSpacing) / kColumns);
    return {width, static_cast<int>(std::lround(width / kAspectRatio))};
}

bool PlazaGridView::showsState() const {
    return m_state && !m_state->isHidden();
}

int PlazaGridView::gridTop() const {
    return heightFor(m_header, viewport()->width()) + 4;
}

int PlazaGridView::gridHeight() const {
    if (showsState()) {
        // Fills what is left below the header, but never less than 240 or the widget's own height:
        // 800 with a grid top of 104 gives 696, while 300 gives at least 240 and the view scrolls.
        return std::max(viewport()->height() - gridTop(), std::max(heightFor(m_state, viewport()->width()), 240));
    }
    const int count = model() ? model()->rowCount() : 0;
    // Rounds up so a partly filled last line counts: 5 items in two columns make (5 + 1) / 2 = 3
    // lines. Gaps lie between lines, one fewer than there are lines.
    const int rows = (count + kColumns - 1) / kColumns;
    return rows == 0 ? 0 : rows * cellSize().height() + (rows - 1) * kSpacing;
}

int PlazaGridView::contentHeight() const {
    const int footer = heightFor(m_footer, viewport()->width());
    return gridTop() + gridHeight() + (footer > 0 ? kSpacing + footer : 0) + 16;
}

QRect PlazaGridView::contentRect(int row) const {
    const QSize cell = cellSize();
    const int column = row % kColumns;
    const int line = row / kColumns;
    return {kSideMargin + column * (cell.width() + kSpacing), gridTop() + line * (cell.height() + kSpacing), cell.width(),
            cell.height()};
}

QRect PlazaGridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || showsState()) return {};
    return contentRect(index.row()).translated(0, -verticalOffset());
}

int PlazaGridView::verticalOffset() const {
    return verticalScrollBar()->value();
}

// Adds the card's distance from the wanted edge to the scroll value, with one gap to spare at top
// or bottom; the scroll bar clamps the result. EnsureVisible leaves a fully visible card alone and
// looks at the top edge first.
void PlazaGridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect area = visualRect(index);
    if (area.isEmpty()) return;
    const int view = viewport()->height();
    int value = verticalOffset();
    if (hint == PositionAtTop || (hint == EnsureVisible && area.top() < 0)) {
        value += area.top() - kSpacing;
    } else if (hint == PositionAtBottom || (hint == EnsureVisible && area.bottom() > view)) {
        value += area.bottom() - view + kSpacing;
    } else if (hint == PositionAtCenter) {
        value += area.center().y() - view / 2;
    }
    verticalScrollBar()->setValue(value);
}

QModelIndex PlazaGridView::indexAt(const QPoint& point) const {
    if (!model() || showsState()) return {};
    const QSize cell = cellSize();
    const int y = point.y() + verticalOffset() - gridTop();
    const int x = point.x() - kSideMargin;
    // Needed before the divisions: integer division rounds toward zero, so a point just above or
    // left of the grid would count as line or column 0.
    if (y < 0 || x < 0) return {};
    // A remainder beyond the cell size lies in the gap after a card, which belongs to no item.
    if (y % (cell.height() + kSpacing) >= cell.height() || x % (cell.width() + kSpacing) >= cell.width()) return {};
    const int column = x / (cell.width() + kSpacing);
    if (column >= kColumns) return {};
    const int row = (y / (cell.height() + kSpacing)) * kColumns + column;
    // The last line may be partly empty, so a position inside the grid can still have no item.
    return row < model()->rowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

QModelIndex PlazaGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = model() ? model()->rowCount() : 0;
    if (count == 0) return {};
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // The number of whole lines that fit, at least one, times the columns, so paging keeps the
    // column until the ends are reached.
    const int perPage = std::max(1, viewport()->height() / (cellSize().height() + kSpacing)) * kColumns;
    int next = current;
    switch (action) {
    case MoveUp: next = current - kColumns; break;
    // With no current card, -1 plus a whole line could skip the first card, so the first press
    // goes to row 0.
    case MoveDown: next = current < 0 ? 0 : current + kColumns; break;
    case MoveLeft:
    case MovePrevious: next = current - 1; break;
    case MoveRight:
    case MoveNext: next = current + 1; break;
    case MoveHome: next = 0; break;
    case MoveEnd: next = count - 1; break;
    case MovePageUp: next = current - perPage; break;
    case MovePageDown: next = current + perPage; break;
    }
    // Steps past an end stop at the first or last card: with 5 items in two columns, down from row
    // 4 gives 6 and is cut back to 4.
    next = std::clamp(next, 0, count - 1);
    return model()->index(next, 0, rootIndex());
}

void PlazaGridView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    QItemSelection selection;
    const int count = model() ? model()->rowCount() : 0;
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (visualRect(index).intersects(rect)) selection.select(index, index);
        // Card tops never decrease with the row, so once one lies below the rectangle no later
        // card can meet it.
        if (contentRect(row).top() - verticalOffset() > rect.bottom()) break;
    }
    selectionModel()->select(selection, flags);
}

QRegion PlazaGridView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) region += visualRect(model()->index(row, 0, rootIndex()));
    }
    return region;
}

// The range comes before placeWidgets(), because shrinking it can lower the scroll value that the
// placement reads. Content of 1500 in a viewport of 600 gives a range of 0 to 900.
void PlazaGridView::updateGeometries() {
    const int extent = std::max(0, contentHeight() - viewport()->height());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, extent);
    placeWidgets();
    QAbstractItemView::updateGeometries();
}

void PlazaGridView::placeWidgets() {
    const int width = viewport()->width();
    const int offset = verticalOffset();
    if (m_header) m_header->setGeometry(0, -offset, width, heightFor(m_header, width));
    if (showsState()) m_state->setGeometry(0, gridTop() - offset, width, gridHeight());
    if (m_footer && !m_footer->isHidden()) {
        m_footer->setGeometry(0, gridTop() + gridHeight() + kSpacing - offset, width, heightFor(m_footer, width));
    }
}

void PlazaGridView::scrollContentsBy(int dx, int dy) {
    QAbstractItemView::scrollContentsBy(dx, dy);
    // Cards are painted from the scroll value, but header, state and footer are real widgets and
    // have to be moved on each scroll step.
    placeWidgets();
}

void PlazaGridView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    // The width sets the cell size and with it the line height, so the scroll range has to be
    // computed anew.
    updateGeometries();
}

void PlazaGridView::paintEvent(QPaintEvent* event) {
    if (!model() || showsState()) return;
    const int count = model()->rowCount();
    if (count == 0) return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int pitch = cellSize().height() + kSpacing;
    const int top = area.top() + verticalOffset() - gridTop();
    const int bottom = area.bottom() + verticalOffset() - gridTop();
    const int firstLine = std::max(0, top / pitch);
    const int lastLine = std::max(0, bottom / pitch);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    for (int row = firstLine * kColumns; row < std::min(count, (lastLine + 1) * kColumns); ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem cardOption = option;
        cardOption.rect = visualRect(index);
        if (!cardOption.rect.intersects(area)) continue;
        // The delegate takes its border from these two flags, so hover follows m_hoverRow, and
        // focus shows just while the view itself has the keyboard.
        cardOption.state.setFlag(QStyle::State_MouseOver, row == m_hoverRow);
        cardOption.state.setFlag(QStyle::State_HasFocus, index == current && hasFocus());
        itemDelegateForIndex(index)->paint(&painter, cardOption, index);
    }
}

void PlazaGridView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        openCard(currentIndex().row());
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void PlazaGridView::mouseMoveEvent(QMouseEvent* event) {
    QAbstractItemView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    if (row == m_hoverRow) return;
    // The row count may have shrunk since the hover was stored. Updating the old and the new card
    // alone spares a repaint of the whole viewport.
    if (m_hoverRow >= 0 && model() && m_hoverRow < model()->rowCount()) {
        viewport()->update(visualRect(model()->index(m_hoverRow, 0, rootIndex())));
    }
    m_hoverRow = row;
    if (index.isValid()) viewport()->update(visualRect(index));
    viewport()->setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PlazaGridView::leaveEvent(QEvent* event) {
    QAbstractItemView::leaveEvent(event);
    if (m_hoverRow >= 0) {
        m_hoverRow = -1;
        viewport()->update();
    }
}

bool PlazaGridView::viewportEvent(QEvent* event) {
    // Moving onto the scroll bar leaves the viewport but not the view, so leaveEvent() would not
    // clear the hover then.
    if (event->type() == QEvent::Leave && m_hoverRow >= 0) {
        m_hoverRow = -1;
        viewport()->update();
    }
    return QAbstractItemView::viewportEvent(event);
}

void PlazaGridView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

void PlazaGridView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // Rows after the removed ones get new numbers, so the stored hover row would point at another
    // card.
    m_hoverRow = -1;
    // The model still reports the old row count at this point. Queuing the layout lets the removal
    // finish first, so the scroll range is computed from the new count.
    QMetaObject::invokeMethod(this, [this] { relayout(); }, Qt::QueuedConnection);
}

void PlazaGridView::reset() {
    QAbstractItemView::reset();
    m_hoverRow = -1;
    updateGeometries();
    viewport()->update();
}

// Shared by clicks and keys. The card becomes current before the signal goes out, so arrow keys
// continue from it afterwards.
void PlazaGridView::openCard(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    setCurrentIndex(model()->index(row, 0, rootIndex()));
    Q_EMIT cardOpened(row);
}

void installPlazaGridAccessibility() {
    // The class is named by a string, so renaming it or moving it to another namespace means
    // changing this too.
    installCardViewAccessibility("tamora::PlazaGridView");
}

} // namespace tamora
