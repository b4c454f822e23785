#pragma once

#include "data/models/pet_enums.h"
#include "data/models/pet_order.h"

#include <QAbstractButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPropertyAnimation;
class QTimer;

namespace tamora {

class AppScope;
class PetOrderService;
class PrimaryButton;
class ProgressSpinner;

// One purchasable version: picture, label, tagline, chip rows, price, term and check mark.
class VersionCard final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal hoverScale READ hoverScale WRITE setHoverScale)
public:
    // Hovering the action count chip shows the included actions after this long.
    static constexpr int kTooltipDelayMs = 250;
    static constexpr int kTooltipMaxWidth = 280;
    // The card grows a little while hovered; only the painting is scaled.
    static constexpr qreal kHoverScale = 1.008;
    static constexpr int kHoverGrowthMs = 160;

    VersionCard(PetVersion version, bool recommended, QWidget* parent = nullptr);
    PetVersion version() const { return m_version; }
    // The chip rows as shown, for tests and assistive technology.
    const QList<QStringList>& chipRows() const { return m_rows; }
    // Where the action count chip ("N 个基础动作") is drawn, in the card's unscaled coordinates.
    QRectF actionChipRect() const;
    // The included actions' tooltip while it is shown, else null.
    QWidget* shownChipTooltip() const;
    qreal hoverScale() const { return m_scale; }
    void setHoverScale(qreal scale);
    bool isHoverAnimating() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QSize sizeHint() const override { return {460, 136}; }

private:
    QList<QList<QRectF>> chipGeometry() const;
    void growTo(qreal scale);
    void followPointer(const QPointF& pos);
    void showChipTooltip();
    void hideChipTooltip();

    PetVersion m_version;
    bool m_recommended;
    bool m_hovered = false;
    qreal m_scale = 1.0;
    QList<QStringList> m_rows;
    QTimer* m_tooltipTimer;
    QLabel* m_tooltip = nullptr;
    QPropertyAnimation* m_grow;
};

// "¥" and the price, whole prices without decimals.
QString versionPriceLabel(PetVersion version);
// The chip rows of a version's card.
QList<QStringList> versionChipRows(PetVersion version);

// Step 1 of the creation wizard: choose a version, create the order (reusing it while the draft
// is unchanged), ask for a payment and move on to the generating page.
class VersionSelectPage final : public QWidget {
    Q_OBJECT
public:
    explicit VersionSelectPage(AppScope& scope, QWidget* parent = nullptr);

    void choose(PetVersion version);
    void submit();
    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    const std::optional<PetOrder>& order() const { return m_order; }
    const std::optional<QString>& clientRequestId() const { return m_clientRequestId; }

private:
    QCoro::Task<> runSubmit();
    void forgetOrder();
    void render();

    AppScope& m_scope;
    PetVersion m_version = PetVersion::standard;
    bool m_busy = false;
    std::optional<QString> m_progressText;
    std::optional<QString> m_error;
    std::optional<QString> m_clientRequestId;
    std::optional<QString> m_lastDraftJson;
    std::optional<PetOrder> m_order;
    bool m_hadActiveOrder = false;
    bool m_rendering = false;

    QList<VersionCard*> m_cards;
    QLabel* m_selected;
    QLabel* m_price;
    PrimaryButton* m_button;
    QLabel* m_errorLabel;
    QWidget* m_countRow;
    ProgressSpinner* m_countSpinner;
    QLabel* m_count;
};

} // namespace tamora
