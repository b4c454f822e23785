#pragma once

#include "data/models/user_pet_detail.h"
#include "features/common_widgets/pet_preview_rules.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tamora {

class KeyedClipPlayer;

// What a preview page shows; the page replaces it whole (setModel) whenever its state changes.
struct PetPreviewModel {
    // The pet on show; absent until loaded (the body shows a spinner while `loading`, else the
    // error body).
    std::optional<UserPetDetail> detail;
    bool loading = false;
    // The error body's text without a detail, the inline error box with one.
    std::optional<QString> error;
    // Key of the action on the stage (a key of `detail.actionsByKey`), absent for the cover.
    std::optional<QString> selectedActionKey;
    // The selected clip is being prepared: a small spinner on the stage.
    bool videoLoading = false;
    // A banner along the bottom of the stage.
    std::optional<QString> notice;
    // A rename is running: a spinner instead of the rename button.
    bool renaming = false;
};

// The big call to action under a preview: full width, 64 high, stadium-shaped, in the primary
// colour with a soft shadow; a spinner instead of the label while busy; disabled without an action.
class PetPreviewPrimaryButton final : public QAbstractButton {
    Q_OBJECT
public:
    PetPreviewPrimaryButton(const QString& key, const QString& label, QWidget* parent = nullptr);

    // Null disables the button.
    void setOnPressed(std::function<void()> onPressed);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    void setKey(const QString& key) { setObjectName(key); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    std::function<void()> m_onPressed;
    bool m_busy = false;
    int m_spinTimer = 0;
    int m_angle = 0;
};

// The shared layout of the pet detail pages (own pets and plaza pets): an app bar with a back
// button, then a pull-to-refresh column with the stage (the selected action's keyed clip, or the
// cover), the pet's name and description, an inline error, the action grid and the page's primary
// control. It holds no state of its own beyond the grid's tapped cell: the page owns the detail,
// the player and every flag, and calls setModel / setVideoPlayer when they change.
//
// Element keys (object names): "pet_preview_scroll", "pet_detail_stage_action_<key|cover>",
// "pet_detail_rename", "pet_detail_action_<slot key>", "pet_detail_regenerating_<slot key>",
// "pet_preview_retry", "pet_preview_inline_error", "pet_preview_notice".
class PetPreviewScaffold final : public QWidget {
    Q_OBJECT
public:
    explicit PetPreviewScaffold(QWidget* parent = nullptr);
    ~PetPreviewScaffold() override;

    void setModel(const PetPreviewModel& model);
    const PetPreviewModel& model() const { return m_model; }

    // The player of the selected action (not owned; the page keeps it alive while it is set).
    // The stage shows its keyed pictures once it has one, else the cover. Null shows the cover.
    void setVideoPlayer(KeyedClipPlayer* player);

    // The back button: element key, tooltip (also its accessible name) and action; a null action
    // disables it.
    void setBackButton(const QString& key, const QString& tooltip, std::function<void()> onBack);

    // Callbacks. onRetry: the error body's "重试". onRefresh: pull to refresh (also F5).
    // onSelectAction: a grid cell was tapped, with the pet action's key. onCoverError: the cover
    // picture failed (called after the frame, once per failed address).
    void setOnRetry(std::function<void()> onRetry) { m_onRetry = std::move(onRetry); }
    void setOnRefresh(std::function<void()> onRefresh) { m_onRefresh = std::move(onRefresh); }
    void setOnSelectAction(std::function<void(const QString&)> onSelect) { m_onSelectAction = std::move(onSelect); }
    void setOnCoverError(std::function<void()> onCoverError) { m_onCoverError = std::move(onCoverError); }
    // Shows the rename button beside the name; null hides it.
    void setOnRename(std::function<void()> onRename);

    // The control under the grid, normally a PetPreviewPrimaryButton (the plaza page puts its
    // claim area here). Owned by the scaffold; replaces (and deletes) the previous one.
    void setPrimaryWidget(QWidget* widget);
    QWidget* primaryWidget() const { return m_primary; }

    // A control on the right of the app bar (e.g. the regeneration button), owned by the
    // scaffold; shown only while an action is selected. Null removes it.
    void setAppBarWidget(QWidget* widget);
    QWidget* appBarWidget() const { return m_appBarWidget; }

    // A control under the inline error (e.g. the regeneration's "could not check the progress"
    // bar with its retry), owned by the scaffold; it shows or hides itself. Null removes it.
    void setStatusWidget(QWidget* widget);
    QWidget* statusWidget() const { return m_statusWidget; }

    // Text of a small badge on a grid cell (e.g. "正在重新生成"), empty for none; asked again on
    // every setModel and on refreshBadges().
    void setActionBadge(std::function<QString(const PetPreviewItem&)> badgeText);
    void refreshBadges();

    // The grid's cells as shown, in order.
    const QList<PetPreviewItem>& previewItems() const { return m_items; }
    // The slot key of the highlighted cell, if any.
    std::optional<QString> selectedSlotKey() const;

    // The side (device pixels) a clip should be decoded at to fill the stage.
    int clipSide() const;

    // Runs the pull-to-refresh action, as pulling the list down past its top does.
    void triggerRefresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildContent();
    void render();
    void renderStage();
    void renderIdentity();
    void renderGrid();
    void updateSelection();
    void updateAppBarWidget();
    void applySizes();
    void onCellClicked(int index);
    void coverFailed(const QString& address);
    void showArtwork();

    PetPreviewModel m_model;
    QList<PetPreviewItem> m_items;
    std::optional<QString> m_ownSelection; // slot key of the cell tapped last
    QPointer<KeyedClipPlayer> m_player;
    QMetaObject::Connection m_playerFrames;

    std::function<void()> m_onBack, m_onRetry, m_onRefresh, m_onCoverError, m_onRename;
    std::function<void(const QString&)> m_onSelectAction;
    std::function<QString(const PetPreviewItem&)> m_badgeText;

    QToolButton* m_back = nullptr;
    QWidget* m_appBar = nullptr;
    QPointer<QWidget> m_appBarWidget;
    QPointer<QWidget> m_statusWidget;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QLabel* m_errorText = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_refreshIndicator = nullptr;
    QWidget* m_stage = nullptr;
    QWidget* m_hero = nullptr;
    QWidget* m_clipView = nullptr;
    QWidget* m_cover = nullptr;
    QWidget* m_stageSpinner = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_name = nullptr;
    QToolButton* m_rename = nullptr;
    QWidget* m_renameSpinner = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_inlineError = nullptr;
    QLabel* m_inlineErrorText = nullptr;
    QLabel* m_gridHeading = nullptr;
    QWidget* m_grid = nullptr;
    QList<QAbstractButton*> m_cells;
    QWidget* m_primarySlot = nullptr;
    QPointer<QWidget> m_primary;
    int m_pullDistance = 0;
    QString m_failedCover; // the address whose failure was reported last
};

} // namespace tamora
