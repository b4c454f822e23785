#pragma once

#include "data/models/pet_order.h"
#include "data/models/user_pet_list_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <optional>

namespace tamora {

class ProgressSpinner;

// The chip text of a pet still being made: the polled order's status when one came in, else the
// list's; "等待生成" while paid, "生成中 n/m" while the polled progress has a total, else "生成中".
QString petGeneratingLabel(const UserPetListItem& item, const std::optional<PetOrder>& polled);
// "<category> · <source> · <acquired date and time>".
QString petLibrarySubtitle(const UserPetListItem& item);

// One card of the library as drawn.
struct PetLibraryRow {
    UserPetListItem item;
    // The pet on the desktop (server mark or the stored reference).
    bool current = false;
    // The generating chip's text; empty when the pet is not being made.
    QString generatingLabel;
    bool operator==(const PetLibraryRow&) const = default;
};

// The library's cards in library order. Rows are keyed by the reference's storage key: the same
// keys in the same order become data changes, anything else a reset.
class PetLibraryListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setRows(const QList<PetLibraryRow>& rows);
    const PetLibraryRow& row(int index) const { return m_rows.at(index); }
    int rowOf(const QString& key) const;

private:
    QList<PetLibraryRow> m_rows;
};

// Paints one card: the circular cover, the name with its chip, the subtitle and the trailing
// hourglass or chevron; the summon button is a real button laid over the card's right part.
class PetLibraryCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 78;
    static constexpr int kCover = 54;
    static constexpr int kSummonWidth = 92;
    static constexpr int kCardRadius = 18;

    // Draws a cover into the circle's box; false leaves the placeholder.
    using CoverPainter = std::function<bool(QPainter&, const QRect& box, const UserPetListItem& item)>;

    explicit PetLibraryCardDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setCoverPainter(CoverPainter painter) { m_coverPainter = std::move(painter); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a card of `card` puts its cover and its summon button.
    static QRect coverRect(const QRect& card);
    static QRect summonRect(const QRect& card);

private:
    CoverPainter m_coverPainter;
};

// "召唤" with a pet icon, or "召唤中" with a spinner while its pet is being summoned.
class PetSummonButton final : public QPushButton {
    Q_OBJECT
public:
    explicit PetSummonButton(const QString& key, QWidget* parent = nullptr);
    const QString& key() const { return m_key; }
    void setSummoning(bool summoning);
    bool isSummoning() const { return m_summoning; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_key;
    bool m_summoning = false;
    ProgressSpinner* m_spinner;
};

// The vertical list of library cards, 12 px apart. Only visible rows are painted, and only rows
// near the view carry a summon button. Each card is an accessible list item whose press action
// opens it, like a click or Enter.
class PetLibraryListView final : public QListView {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;

    explicit PetLibraryListView(QWidget* parent = nullptr);

    // The key being summoned (empty for none): its button shows "召唤中", all are disabled.
    void setSummoning(const QString& key);
    // Emitted by a card's summon button.
    PetSummonButton* summonButton(const QString& key) const;
    // Press on a card: the same as a click.
    Q_INVOKABLE void openCard(int row);
    // Puts summon buttons on the rows in or near view and drops the others. Rows in view get
    // theirs at once; rows near it on a later turn of the event loop, after this frame is drawn.
    void syncButtons();

Q_SIGNALS:
    void cardOpened(int row);
    void summonClicked(const QString& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

private:
    void scheduleSync();
    void syncRows(bool nearRows);

    QString m_summoningKey;
    bool m_syncPending = false;
    QTimer m_nearRowsTimer;
};

} // namespace tamora
