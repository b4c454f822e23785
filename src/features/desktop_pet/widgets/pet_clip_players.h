#pragma once

#include "core/state/current_action_notifier.h"
#include "media/keyed_clip_player.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

namespace tamora {

class KeyedClipView;

// What a clip player plays and how.
struct ClipInputs {
    // A file path, or an "assets/…" path of a shipped clip.
    QString path;
    // The side of the square the clip is drawn in, logical pixels.
    double size = 150;
    // The sleep clip's phase; absent for every other clip.
    std::optional<SleepPlaybackPhase> sleepPhase;
    // Plays once and reports completion (every action but idle, sleep and walking).
    bool oneShot = false;

    bool loops() const { return !sleepPhase && !oneShot; }
};

// The file at `path` when it exists, else the shipped file of that "assets/…" name.
QString resolveClipFile(const QString& path);

// The fallback picture of a clip that cannot be shown: the paw at half the square, in the
// primary colour at half opacity.
void paintFallbackPaw(QPainter& painter, const QRectF& square);

// Plays an animated GIF or WebP whose frames are all decoded up front and stepped by a timer, so
// the sleep clip can stop exactly at its half and a one-shot clip can hold its last frame.
// Looping clips wrap round to the first frame. A frame without a duration lasts 100 ms.
class ControlledAnimatedImage final : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultFrameUs = 100'000;

    explicit ControlledAnimatedImage(QWidget* parent = nullptr);
    ~ControlledAnimatedImage() override;

    // A new path reloads; otherwise a new sleep phase resumes or holds the clip.
    void setInputs(const ClipInputs& inputs);
    void setMirrored(bool mirrored);

    int frameIndex() const { return m_index; }
    int frameCount() const { return static_cast<int>(m_frames.size()); }
    qint64 elapsedUs() const { return m_elapsedUs; }
    qint64 halfPointUs() const { return m_halfPointUs; }
    bool hasError() const { return m_error; }
    bool stepping() const { return m_timer.isActive(); }
    bool mirrored() const { return m_mirrored; }
    // The visible part of the frame on show (its pixels that are not fully transparent).
    const QImage& currentImage() const;

Q_SIGNALS:
    void sleepHalfReached();
    void completed();
    // The clip at `path` could not be opened (the fallback paw is shown).
    void failed(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A hidden clip (its window hidden) does not step: it costs nothing until shown again.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Frame {
        // The pixels that are not fully transparent, cut out of the picture (null when clear);
        // a pet covers a fraction of its square.
        QImage image;
        qint64 durationUs;
        // Where they stand in the picture, and the picture's size.
        QRect opaque;
        QSize size;
    };
    // The picture's content rectangle in the widget.
    QRectF contentRect(const Frame& frame) const;
    // Repaints what either frame covers.
    void updateChange(int fromIndex);
    void load();
    void scheduleNextFrame();
    void onTimer();
    int decodeSide() const;

    ClipInputs m_inputs;
    bool m_loaded = false;
    std::vector<Frame> m_frames;
    int m_decodedSide = 0;
    int m_index = 0;
    qint64 m_elapsedUs = 0;
    qint64 m_halfPointUs = 0;
    bool m_halfReported = false;
    bool m_completionReported = false;
    bool m_error = false;
    bool m_mirrored = false;
    int m_loadGeneration = 0;
    bool m_suspended = false;
    QTimer m_timer;
};

// Plays a green-screen video clip keyed to transparency. A new clip starts in a second player
// and replaces the shown one once its first keyed picture is ready, so a clip change never shows
// an empty frame; a load generation makes every step of an older load give up.
class VideoSprite final : public QWidget {
    Q_OBJECT
public:
    explicit VideoSprite(QWidget* parent = nullptr);
    ~VideoSprite() override;

    void setInputs(const ClipInputs& inputs);
    void setMirrored(bool mirrored);

    bool hasError() const { return m_error; }
    KeyedClipPlayer* activePlayer() const { return m_active; }
    KeyedClipPlayer* pendingPlayer() const { return m_pending; }
    // Every source that became the shown player, in order.
    const QStringList& shownSources() const { return m_shownSources; }
    KeyedClipView* view() const { return m_view; }

Q_SIGNALS:
    void sleepHalfReached();
    void completed();
    // A player became the shown one.
    void playerShown(const QString& source);
    // The clip at `path` could not be opened, or broke off while playing.
    void failed(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A hidden clip (its window hidden) pauses its players and resumes them when shown again.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    int decodeSide() const;
    bool isCurrent(int generation, KeyedClipPlayer* player) const;
    void promote(int generation, KeyedClipPlayer* player);
    void fail(int generation, KeyedClipPlayer* player, const QString& error);
    void attachTick(KeyedClipPlayer* player);
    void detachTick(KeyedClipPlayer* player);
    void tick();
    void applySleepPhase();
    void disposePlayer(KeyedClipPlayer* player);

    ClipInputs m_inputs;
    bool m_loaded = false;
    QPointer<KeyedClipPlayer> m_active;
    QPointer<KeyedClipPlayer> m_pending;
    bool m_error = false;
    int m_loadGeneration = 0;
    bool m_halfReported = false;
    bool m_completionReported = false;
    QStringList m_shownSources;
    KeyedClipView* m_view = nullptr;
    // The players the hide paused, to be played again on show.
    QList<QPointer<KeyedClipPlayer>> m_pausedByHide;
};

} // namespace tamora
