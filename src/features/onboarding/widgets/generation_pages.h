#pragma once

#include "data/models/pet_order.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAbstractAnimation;
class QLabel;
class QParallelAnimationGroup;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tamora {

class AppScope;
class OrderWatch;
class PrimaryButton;
class ShimmerBadge;

// Step 2 of the creation wizard: the payment code while the order waits for payment, then the
// generation stages, then the download of the finished clips.
class GeneratingPage final : public QWidget {
    Q_OBJECT
public:
    // The stage rows fade in one after another when the page's content appears.
    static constexpr int kStageFadeMs = 350;
    static constexpr int kStageStaggerMs = 80;
    // One sweep of the shimmer over the centre icon.
    static constexpr int kShimmerPeriodMs = 1400;

    explicit GeneratingPage(AppScope& scope, QWidget* parent = nullptr);
    ~GeneratingPage() override;

    // The application left (true) or came back to (false) the foreground.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    bool isMaterializing() const { return m_materializing; }
    bool isPolling() const { return static_cast<bool>(m_watch); }
    std::optional<PetOrder> displayedOrder() const;
    // Downloads and applies the completed order; `fresh` first fetches fresh addresses.
    void materialize(bool fresh);

    // The stage rows' fade-in while it runs, else null.
    QAbstractAnimation* stageReveal() const;
    qreal stageRowOpacity(int index) const;
    QString centreIconName() const;
    bool isShimmering() const;

private:
    void sync();
    void render();
    void onOrder(const PetOrder& order);
    void backToVersions();
    void openPayLink();
    void revealStages();
    QCoro::Task<> runMaterialize(bool fresh);

    AppScope& m_scope;
    std::shared_ptr<OrderWatch> m_watch;
    bool m_paused = false;
    bool m_materializing = false;
    bool m_streamFailed = false;
    std::optional<QString> m_materializeError;

    QStackedWidget* m_modes;
    QWidget* m_qrCard;
    QLabel* m_qrImage;
    QLabel* m_qrCaption;
    QPushButton* m_payLink;
    ShimmerBadge* m_centreIcon;
    QPointer<QParallelAnimationGroup> m_reveal;
    bool m_shown = false;
    QLabel* m_title;
    QLabel* m_orderId;
    QList<QLabel*> m_stageRows;
    QProgressBar* m_bar;
    QLabel* m_percent;
    QWidget* m_errorPanel;
    QLabel* m_errorText;
    QPushButton* m_errorButton;
    std::function<void()> m_errorAction;
};

// Step 3: the finished pet's preview and "放出桌面".
class GenerationDonePage final : public QWidget {
    Q_OBJECT
public:
    // Builds the keyed, looping, muted preview of a clip file (the composition root installs the
    // pet stage's player); without one the page shows a still picture or the paw.
    using PreviewFactory = std::function<QWidget*(const QString& path, int side, QWidget* parent)>;
    static void setPreviewFactory(PreviewFactory factory);

    explicit GenerationDonePage(AppScope& scope, QWidget* parent = nullptr);
    void release();
    bool isBusy() const { return m_busy; }

private:
    QCoro::Task<> runRelease();
    void render();

    AppScope& m_scope;
    bool m_busy = false;
    QLabel* m_version;
    QLabel* m_name;
    QWidget* m_previewHost;
    QString m_previewPath;
    PrimaryButton* m_release;
};

} // namespace tamora
