#pragma once

#include "features/plaza/plaza_detail_models.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tamora {

class AppScope;
class KeyedClipPlayer;
class PetPreviewScaffold;
class PlazaClaimFlow;

// One published pet of the plaza: its clips, name and description on the shared preview layout,
// and the claim area (claim it for free, or put the pet claimed before on the desktop). Shows the
// item held by `plazaDetailIdProvider`.
class PlazaDetailPage final : public QWidget {
    Q_OBJECT
public:
    explicit PlazaDetailPage(AppScope& scope, QWidget* parent = nullptr);
    ~PlazaDetailPage() override;

    const QString& plazaId() const { return m_plazaId; }
    const std::optional<PlazaDetail>& detail() const { return m_detail; }
    const std::optional<QString>& selectedActionKey() const { return m_selectedActionKey; }
    PlazaClaimFlow& claimFlow() { return *m_flow; }

    // Reloads the detail (pull to refresh, "重试"): keeps the selected clip when it is still there.
    void reload();

private:
    QCoro::Task<> loadDetail(bool manual, std::optional<QString> restoreKey);
    void refreshOnce(std::optional<QString> key);
    QCoro::Task<> selectAction(QString key);
    void disposeVideo(bool invalidate);
    void onApplicationStateChanged(Qt::ApplicationState state);
    void render();
    bool isForeground() const;

    AppScope& m_scope;
    QString m_plazaId;
    PetPreviewScaffold* m_scaffold = nullptr;
    PlazaClaimFlow* m_flow = nullptr;
    QWidget* m_claimArea = nullptr;

    std::optional<PlazaDetail> m_detail;
    std::unique_ptr<KeyedClipPlayer> m_player;
    std::optional<QString> m_selectedActionKey;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    bool m_loading = true;
    bool m_videoLoading = false;
    bool m_refreshedOnce = false;
    int m_loadGeneration = 0;
    int m_videoGeneration = 0;
};

} // namespace tamora
