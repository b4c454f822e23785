#pragma once

#include "features/plaza/widgets/plaza_grid.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QTimer;
class QVariantAnimation;

namespace tamora {

class AppScope;
class PlazaListController;
class ProgressSpinner;

// The public plaza: the customisation banner, the category chips and the two-column gallery,
// in one vertical scroll. The list lives in the app's PlazaListController, so a new page (after
// a visit elsewhere) shows the same category, items and position.
class PetPlazaPage final : public QWidget {
    Q_OBJECT
public:
    explicit PetPlazaPage(AppScope& scope, QWidget* parent = nullptr);

    PlazaGridView* grid() const { return m_grid; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class StateAction { none, reload, retry };

    QWidget* buildHeader();
    QWidget* buildState();
    QWidget* buildFooter();
    void render();
    void renderState();
    void renderFooter();
    void onScrolled();
    void maybeLoadMore();
    void saveOffset();
    void restoreOffset();
    void chooseCategory(int index);
    // The card's cover from the shared cover cache, asked for when it is not there yet.
    PlazaCardDelegate::Cover paintCover(QPainter& painter, const QRect& box, const PlazaListItem& item);
    void coverSettled(const QString& url);
    void scheduleCoverRefresh(const QString& itemId);
    QCoro::Task<> openItem(QString itemId);
    QCoro::Task<> startCustomizing();

    AppScope& m_scope;
    PlazaListController& m_controller;
    PlazaListModel* m_model;
    PlazaGridView* m_grid;
    PlazaCardDelegate* m_delegate;
    QWidget* m_refreshRow = nullptr;
    QList<QPushButton*> m_chips;
    // The states shown in place of the cards.
    QWidget* m_state = nullptr;
    ProgressSpinner* m_stateSpinner = nullptr;
    QLabel* m_stateIcon = nullptr;
    QLabel* m_stateTitle = nullptr;
    QLabel* m_stateDetail = nullptr;
    QPushButton* m_stateButton = nullptr;
    StateAction m_stateAction = StateAction::none;
    // The append status under the cards.
    QWidget* m_footer = nullptr;
    ProgressSpinner* m_footerSpinner = nullptr;
    QLabel* m_footerText = nullptr;
    QPushButton* m_footerRetry = nullptr;

    QTimer* m_saveTimer;
    QVariantAnimation* m_toTop = nullptr;
    bool m_restorePending = true;
    bool m_rendering = false;
    bool m_initialRequested = false;
    int m_pull = 0;
    QTimer* m_pullReset;
    QSet<QString> m_coverRefreshAsked;
    // Cover files asked for and not yet loaded or failed; a timer turns their spinners.
    QSet<QString> m_loadingCovers;
    QTimer* m_coverSpin;
    int m_spinnerAngle = 0;
};

} // namespace tamora
