/*
 * Draws the pet library as a scrolling list of cards and reports which card was opened or which
 * pet was asked to be summoned. The label functions give the texts; PetLibraryListModel holds the
 * rows and turns a new list into either a reset or a data change. The delegate paints a card
 * directly from the model's row and reserves the rectangle where the view lays a real button. The
 * view creates and drops those buttons as it scrolls, resizes or gets model changes, and the key
 * being summoned decides how they all look. Geometry is shared: painting, button placement and the
 * view's row arithmetic rest on the same constants.
 */
#include "features/pet_library/widgets/pet_library_list.h"

#include "base/clock.h"
#include "core/theme/app_theme.h"
#include "data/models/pet_enums.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/card_pictures.h"
#include "features/common_widgets/widgets/card_view_accessibility.h"
#include "features/common_widgets/widgets/progress_spinner.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tamora {

// A polled order replaces the list's status completely, so an item still listed as paid stops
// reading "等待生成" once the poll says otherwise. With neither status known the comparison is false
// and the plain label results.
QString petGeneratingLabel(const UserPetListItem& item, const std::optional<PetOrder>& polled) {
    const std::optional<PetOrderStatus> status = polled ? std::optional<PetOrderStatus>(polled->status) : item.orderStatus;
    if (status == PetOrderStatus::paid) return QStringLiteral("等待生成");
    // Paid was ruled out above, so progress on a paid order is not shown. The total test avoids
    // "0/0"; 3 completed of 8 gives "生成中 3/8".
    if (polled && polled->progressDetail && polled->progressDetail->total > 0) {
        return QStringLiteral("生成中 %1/%2").arg(polled->progressDetail->completed).arg(polled->progressDetail->total);
    }
    return QStringLiteral("生成中");
}

QString petLibrarySubtitle(const UserPetListItem& item) {
    QString source;
    if (item.ref.sourceType == PetSourceType::claimed) {
        source = QStringLiteral("广场领取");
    } else {
        // A pet that was not claimed shows its version, or the generic text when it has none.
        source = item.version ? petVersionLabel(*item.version) : QStringLiteral("生成宠物");
    }
    QString time = QStringLiteral("时间未知");
    // Zero means that no acquisition time is known; formatting it would show a made-up date.
    if (item.acquiredAt != 0) {
        time = localDateTimeText(item.acquiredAt);
    }
    const QString dot = QStringLiteral(" · ");
    return petCategoryLabel(item.pet.category) + dot + source + dot + time;
}

// ---- model ----

int PetLibraryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant PetLibraryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const PetLibraryRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.item.pet.name;
    case Qt::AccessibleDescriptionRole: {
        QStringList parts;
        if (!row.generatingLabel.isEmpty()) parts << row.generatingLabel;
        else if (row.current) parts << QStringLiteral("当前");
        parts << petLibrarySubtitle(row.item);
        return parts.join(QStringLiteral("，"));
    }
    case KeyRole:
        return row.item.listKey();
    default:
        return {};
    }
}

// The two paths differ for the view: a reset makes it drop its index widgets and current item,
// while a data change keeps them. Keys are compared position by position, so a mere reorder is a
// reset too.
void PetLibraryListModel::setRows(const QList<PetLibraryRow>& rows) {
    bool sameKeys = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i) sameKeys = rows[i].item.listKey() == m_rows[i].item.listKey();
    if (!sameKeys) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // The rows must be compared before m_rows is overwritten. One signal spans the first to the
    // last difference: changes in rows 2 and 5 announce 2 to 5, including the unchanged 3 and 4.
    // Equal lists emit nothing.
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!(rows[i] == m_rows[i])) {
            if (first < 0) first = i;
            last = i;
        }
    }
    m_rows = rows;
    if (first >= 0) Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
}

// A linear search; the first match wins, and -1 means that the key is not in the list.
int PetLibraryListModel::rowOf(const QString& key) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].item.listKey() == key) return static_cast<int>(i);
    }
    return -1;
}

// ---- delegate ----

namespace {
// Used by the static rectangles and by paint(), so a change here moves the cover, the text, the
// button and the trailing icon together.
constexpr int kPadding = 12;
constexpr int kTrailing = 20;
} // namespace

QRect PetLibraryCardDelegate::coverRect(const QRect& card) {
    return {card.left() + kPadding, card.top() + (card.height() - kCover) / 2, kCover, kCover};
}

// Counted back from the right edge: padding, trailing icon, an 8 px gap, then the button.
// QRect::right() is the last pixel inside, so a 400 px card at x 0 has right() 399 and its button
// starts at 399 - 12 - 20 - 8 - 92 = 267. At height 78 it starts 22 px down.
QRect PetLibraryCardDelegate::summonRect(const QRect& card) {
    const int height = 34;
    return {card.right() - kPadding - kTrailing - 8 - kSummonWidth, card.top() + (card.height() - height) / 2,
            kSummonWidth, height};
}

QSize PetLibraryCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The narrowest card; a list that does not wrap stretches its rows to its width.
    return {240, kCardHeight};
}

// The view places index widgets through this call as well as editors, which is what keeps the
// summon button off the rest of the card.
void PetLibraryCardDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                  const QModelIndex&) const {
    editor->setGeometry(summonRect(option.rect));
}

void PetLibraryCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The row struct is read directly instead of through data() roles, so the view must sit on
    // this model itself; with a proxy in between nothing would be painted.
    const auto* model = qobject_cast<const PetLibraryListModel*>(index.model());
    if (!model || index.row() >= model->rowCount()) return;
    const PetLibraryRow& row = model->row(index.row());
    const UserPetListItem& item = row.item;
    const ThemeData& theme = AppTheme::current();
    const ColorScheme& c = theme.colors;
    const QRect r = option.rect;
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Card and cover come from cached pictures; a scrolling frame only blits them.
    p->drawPixmap(r.topLeft(), cachedCardPicture(r.size(), kCardRadius, theme.cardColor(), QColor(), 0, dpr));

    // The circular cover, or a paw on the primary container.
    const QRect cover = coverRect(r);
    // The placeholder is drawn first in every case, so a cover painter that returns false leaves a
    // complete circle and only the paw has to be added.
    p->drawPixmap(cover.topLeft(), cachedCoverPlaceholder(cover.size(), CoverMask::circle(), c.primaryContainer, dpr));
    if (!(m_coverPainter && m_coverPainter(*p, cover, item))) {
        const int paw = 28;
        // The centre of an even-sized QRect rounds down, hence the + 1. A cover from 12 to 65 has
        // its centre at 38, so the paw starts at 38 - 14 + 1 = 25 and ends at 52, with 13 px free
        // on both sides.
        p->drawPixmap(cover.center().x() - paw / 2 + 1, cover.center().y() - paw / 2 + 1, paw, paw,
                      AppIcons::cachedPixmap(QStringLiteral("pets"), c.onPrimaryContainer, paw, dpr));
    }

    const bool hasSummon = item.canOpenDetail();
    const int textLeft = cover.right() + 1 + kPadding;
    // Without a button the text may run up to the trailing icon. On the 400 px card with one, text
    // goes from 78 to 259, which is 181 px.
    const int textRight = hasSummon ? summonRect(r).left() - 8 : r.right() - kPadding - kTrailing - 8;
    const int textWidth = std::max(0, textRight - textLeft);

    QFont nameFont = option.font;
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    const QFontMetrics nameMetrics(nameFont);
    QFont small = option.font;
    small.setPixelSize(12);
    const QFontMetrics smallMetrics(small);
    const int blockHeight = nameMetrics.height() + 4 + smallMetrics.height();
    int y = r.top() + (r.height() - blockHeight) / 2;

    // The chip behind the name: progress while the pet is being made, else "当前".
    const QString chip = !row.generatingLabel.isEmpty() ? row.generatingLabel : row.current ? QStringLiteral("当前") : QString();
    QFont chipFont = option.font;
    chipFont.setPixelSize(11);
    const QFontMetrics chipMetrics(chipFont);
    const bool spinner = !row.generatingLabel.isEmpty();
    // 8 px of padding on each side, plus 14 px for the 9 px arc and its gap.
    const int chipWidth = chip.isEmpty() ? 0 : chipMetrics.horizontalAdvance(chip) + 16 + (spinner ? 14 : 0);
    // The chip keeps its full width and the name gives way: with 181 px of text and a 70 px chip,
    // the name is elided to 181 - 76 = 105 px. The lower bound of 0 covers cards too narrow for
    // the chip.
    const int nameRoom = std::max(0, textWidth - (chipWidth > 0 ? chipWidth + 6 : 0));
    const QString name = nameMetrics.elidedText(item.pet.name, Qt::ElideRight, nameRoom);
    p->setFont(nameFont);
    p->setPen(c.onSurface);
    p->drawText(QRect(textLeft, y, nameRoom, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (chipWidth > 0) {
        const int chipHeight = chipMetrics.height() + 4;
        // Placed after the elided name's real width, not after nameRoom, so the chip follows a
        // short name closely.
        const QRect chipRect(textLeft + nameMetrics.horizontalAdvance(name) + 6,
                             y + (nameMetrics.height() - chipHeight) / 2, chipWidth, chipHeight);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(chipRect), chipHeight / 2.0, chipHeight / 2.0);
        p->fillPath(pill, spinner ? c.secondaryContainer : c.primaryContainer);
        int chipText = chipRect.left() + 8;
        if (spinner) {
            // A still arc: the list does not repaint on a timer for a spinner in every card.
            p->setPen(QPen(c.primary, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock:
            // this starts at the top and runs clockwise through three quarters of the circle.
            p->drawArc(QRectF(chipText, chipRect.center().y() - 4.5, 9, 9), 90 * 16, -270 * 16);
            chipText += 14;
        }
        p->setFont(chipFont);
        p->setPen(spinner ? c.onSecondaryContainer : c.onPrimaryContainer);
        p->drawText(QRect(chipText, chipRect.top(), chipRect.right() - chipText, chipRect.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, chip);
    }
    y += nameMetrics.height() + 4;
    p->setFont(small);
    p->setPen(c.onSurfaceVariant);
    p->drawText(QRect(textLeft, y, textWidth, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                smallMetrics.elidedText(petLibrarySubtitle(item), Qt::ElideRight, textWidth));

    // Hourglass while a generated pet is not finished, else a chevron.
    const QString trailing = item.canOpenDetail() ? QStringLiteral("chevron_right") : QStringLiteral("hourglass_empty");
    p->drawPixmap(r.right() - kPadding - kTrailing, r.center().y() - kTrailing / 2, kTrailing, kTrailing,
                  AppIcons::cachedPixmap(trailing, c.onSurfaceVariant, kTrailing, dpr));

    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    // Hover is shown only on cards whose detail can open; focus is shown on any card and takes
    // precedence when both apply.
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver) && item.canOpenDetail();
    if (focused || hovered) {
        p->drawPixmap(r.topLeft(), cachedCardPicture(r.size(), kCardRadius, QColor(),
                                                     focused ? c.primary : withAlpha(c.primary, 0.45), 2, dpr));
    }
    p->restore();
}

// ---- summon button ----

PetSummonButton::PetSummonButton(const QString& key, QWidget* parent) : QPushButton(parent), m_key(key) {
    setObjectName(QStringLiteral("pet_summon_") + key);
    setProperty("kind", QStringLiteral("chip"));
    setCursor(Qt::PointingHandCursor);
    m_spinner = new ProgressSpinner(14, this);
    m_spinner->hide();
    // Must come after the spinner is created, because setSummoning() shows, hides and moves it.
    setSummoning(false);
}

void PetSummonButton::setSummoning(bool summoning) {
    m_summoning = summoning;
    const ColorScheme& c = AppTheme::current().colors;
    setText(summoning ? QStringLiteral("  召唤中") : QStringLiteral("召唤"));
    // From the shared pixmaps: buttons come and go while the list scrolls.
    setIcon(summoning ? QIcon() : QIcon(AppIcons::cachedPixmap(QStringLiteral("pets"), c.onSecondaryContainer, 16, 2.0)));
    setAccessibleName(summoning ? QStringLiteral("召唤中") : QStringLiteral("召唤"));
    m_spinner->setVisible(summoning);
    m_spinner->move(12, (height() - 14) / 2);
}

// The height known at construction is not the one the delegate's rectangle gives later, so the
// spinner is centred again here: at 34 px high it sits at y 10.
void PetSummonButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    m_spinner->move(12, (height() - 14) / 2);
}

// ---- view ----

PetLibraryListView::PetLibraryListView(QWidget* parent) : QListView(parent) {
    installCardViewAccessibility("tamora::PetLibraryListView");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    // Every card has the same size hint, and syncRows() depends on that when it turns pixel
    // offsets into row numbers.
    setUniformItemSizes(true);
    // A timer, not a queued call: it fires after the pending paint, on the next turn of the loop.
    m_nearRowsTimer.setSingleShot(true);
    m_nearRowsTimer.setInterval(0);
    connect(&m_nearRowsTimer, &QTimer::timeout, this, [this] { syncRows(true); });
    setResizeMode(Adjust);
    // A list view leaves its spacing around every row: half of it makes rows kSpacing apart.
    setSpacing(kSpacing / 2);
    setViewportMargins(kSpacing / 2, 0, kSpacing / 2, 0);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(40);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) openCard(index.row());
    });
}

// Clicks, keys and accessibility all end here, so the row is checked against the model. The card
// becomes current before the signal goes out. Cards whose detail cannot open are reported as well.
void PetLibraryListView::openCard(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    setCurrentIndex(model()->index(row, 0));
    Q_EMIT cardOpened(row);
}

// No model change accompanies a new key, so the buttons are brought up to date directly.
void PetLibraryListView::setSummoning(const QString& key) {
    m_summoningKey = key;
    syncButtons();
}

// Null when the key is unknown, and also when the row is too far from the view to carry a button
// at the moment.
PetSummonButton* PetLibraryListView::summonButton(const QString& key) const {
    const auto* rows = qobject_cast<const PetLibraryListModel*>(model());
    const int row = rows ? rows->rowOf(key) : -1;
    return row < 0 ? nullptr : qobject_cast<PetSummonButton*>(indexWidget(model()->index(row, 0)));
}

void PetLibraryListView::syncButtons() {
    syncRows(false);
}

void PetLibraryListView::syncRows(bool nearRows) {
    // Cleared on every pass, so a direct sync also cancels the work of one already scheduled.
    m_syncPending = false;
    const auto* rows = qobject_cast<const PetLibraryListModel*>(model());
    if (!rows) return;
    const int count = rows->rowCount();
    // Rows within one screen above and below the view keep their buttons, so scrolling does not
    // rebuild them at every step. Those rows get theirs after the frame in view is drawn: a
    // library that just arrived shows its cards without waiting for a screenful of buttons.
    const int pitch = PetLibraryCardDelegate::kCardHeight + 2 * spacing();
    const int top = verticalOffset();
    const int bottom = top + viewport()->height();
    const int margin = viewport()->height();
    // The first row reaching below y, and the row after the last one reaching above it.
    const auto rowFrom = [&](int y) { return std::clamp(y / pitch, 0, count); };
    const auto rowPast = [&](int y) { return std::clamp(y / pitch + 1, 0, count); };
    const int first = rowFrom(top - margin);
    const int last = rowPast(bottom + margin);
    const int firstInView = rowFrom(top);
    const int lastInView = rowPast(bottom);
    bool nearRowsWaiting = false;
    for (int i = 0; i < count; ++i) {
        const QModelIndex index = model()->index(i, 0);
        auto* button = qobject_cast<PetSummonButton*>(indexWidget(index));
        const UserPetListItem& item = rows->row(i).item;
        const bool wanted = i >= first && i < last && item.canOpenDetail();
        if (!wanted) {
            // Setting null makes the view remove and delete the old button; the view owns whatever
            // setIndexWidget() was given.
            if (button) setIndexWidget(index, nullptr);
            continue;
        }
        if (!button || button->key() != item.listKey()) {
            // In the first pass a missing button outside the view is only noted, and the timer at
            // the end runs the second pass that creates it.
            if (!nearRows && (i < firstInView || i >= lastInView)) {
                nearRowsWaiting = true;
                continue;
            }
            button = new PetSummonButton(item.listKey());
            // A copy for the lambda: `item` refers into the model's rows, which setRows() can
            // replace while the button lives on.
            const QString key = item.listKey();
            connect(button, &QPushButton::clicked, this, [this, key] { Q_EMIT summonClicked(key); });
            setIndexWidget(index, button);
        }
        // Runs for kept buttons too, so a changed summoning key reaches them without rebuilding.
        // While a key is set every button is disabled, not just the one with the spinner.
        button->setSummoning(!m_summoningKey.isEmpty() && m_summoningKey == item.listKey());
        button->setEnabled(m_summoningKey.isEmpty());
    }
    if (nearRowsWaiting) m_nearRowsTimer.start();
}

// Merges a burst of scroll, resize and model events into one pass on a later turn of the event
// loop. The flag is tested again when the timer fires, since a direct sync may have done the work
// meanwhile.
void PetLibraryListView::scheduleSync() {
    if (m_syncPending) return;
    m_syncPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_syncPending) syncButtons();
    });
}

// Without a current card these keys go to the base class like any others.
void PetLibraryListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        openCard(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void PetLibraryListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    scheduleSync();
}

void PetLibraryListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    scheduleSync();
}

void PetLibraryListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    scheduleSync();
}

// Not deferred: the base call has just discarded the index widgets, so the rows in view would
// otherwise be without buttons until a later turn. The base must run first, or it would discard
// the new ones.
void PetLibraryListView::reset() {
    QListView::reset();
    syncButtons();
}

// The keys stay the same here, but whether a pet's detail can open may have changed, and with it
// whether the row should have a button.
void PetLibraryListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    scheduleSync();
}

} // namespace tamora
