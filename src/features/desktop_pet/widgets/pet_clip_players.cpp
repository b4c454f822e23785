/*
 * Plays a pet clip in one of two widgets: ControlledAnimatedImage decodes an animated image into
 * memory and steps it with a timer, while VideoSprite hands video to KeyedClipPlayer objects and
 * shows them through a KeyedClipView. Both are driven by setInputs, which reloads when the path
 * changes and otherwise adjusts the running clip to the new size and sleep phase. Progress comes
 * back as signals: halfway through a sleep clip, completion and failure, the first two at most
 * once per load. In the first-half phase playback stops at the midpoint and waits for the caller
 * to send another phase.
 */
#include "features/desktop_pet/widgets/pet_clip_players.h"

#include "base/asset_paths.h"
#include "base/log.h"
#include "media/keyed_clip_player.h"
#include "media/widgets/keyed_clip_view.h"
#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <utility>

namespace tamora {

// An existing file at the path as given wins; otherwise the asset path is returned without
// checking that it exists, so callers must cope with a missing file.
QString resolveClipFile(const QString& path) {
    if (QFileInfo(path).isFile()) return path;
    return assetPath(path);
}

// Draws the paw at half the square's width, centred: a 120-wide square gets a 60-wide paw. The
// pixmap is requested for the device's pixel ratio and its whole pixel rectangle is mapped onto
// the logical target, so the ratio does not change its size on screen.
void paintFallbackPaw(QPainter& painter, const QRectF& square) {
    const int side = static_cast<int>(std::lround(square.width() / 2));
    if (side <= 0) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap paw = AppIcons::pixmap(QStringLiteral("pets"), AppTheme::current().colors.primary, side, dpr);
    QRectF target(0, 0, side, side);
    target.moveCenter(square.center());
    painter.save();
    painter.setOpacity(0.5);
    painter.drawPixmap(target, paw, QRectF(paw.rect()));
    painter.restore();
}

namespace {
// A rectangle of `imageSize` fitted (contained) and centred in `square`.
QRectF containRect(const QRectF& square, const QSizeF& imageSize) {
    // A size without area has no aspect ratio to keep. Otherwise a 200×100 picture in a 100×100
    // square becomes 100×50, starting at y = 25.
    if (imageSize.isEmpty()) return square;
    QSizeF size = imageSize.scaled(square.size(), Qt::KeepAspectRatio);
    QRectF rect(QPointF(0, 0), size);
    rect.moveCenter(square.center());
    return rect;
}

// Maps x to width − x, so in a 100-wide widget x = 10 lands at 90. The transform stays on the
// painter, so it must come after anything that should not be mirrored.
void beginMirror(QPainter& painter, const QWidget& widget, bool mirrored) {
    if (!mirrored) return;
    painter.translate(widget.width(), 0);
    painter.scale(-1, 1);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// ControlledAnimatedImage

ControlledAnimatedImage::ControlledAnimatedImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Frames can have different durations, so the timer is armed afresh for each one instead of
    // repeating.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ControlledAnimatedImage::onTimer);
}

ControlledAnimatedImage::~ControlledAnimatedImage() {
    ++m_loadGeneration;
    m_timer.stop();
}

// The reference points into the frame list and holds until the next load clears it. The image is
// the cropped visible part, and is null for a fully transparent frame.
const QImage& ControlledAnimatedImage::currentImage() const {
    static const QImage none;
    if (m_frames.empty()) return none;
    return m_frames[static_cast<std::size_t>(m_index)].image;
}

// Physical pixels, rounded up so that the decoded picture is not smaller than the drawn one: size
// 101 at ratio 1.25 gives 127.
int ControlledAnimatedImage::decodeSide() const {
    return static_cast<int>(std::ceil(m_inputs.size * devicePixelRatioF()));
}

// Sending the same path again does not replay a finished clip; only a new path, or the first call,
// starts from the beginning. The inputs are stored before load() because it reads the path and
// size from them.
void ControlledAnimatedImage::setInputs(const ClipInputs& inputs) {
    if (!m_loaded || inputs.path != m_inputs.path) {
        m_inputs = inputs;
        m_loaded = true;
        load();
        return;
    }
    const bool phaseChanged = inputs.sleepPhase != m_inputs.sleepPhase;
    const bool grew = inputs.size > m_inputs.size;
    m_inputs = inputs;
    if (grew && decodeSide() > m_decodedSide) {
        // Frames were reduced for the smaller square; decode them again at the new size but keep
        // the playback position, so zooming never restarts or re-reports a clip.
        const int index = m_index;
        // load() zeroes these values, so they are copied first and put back only if decoding
        // succeeded and the frame still exists.
        const qint64 elapsed = m_elapsedUs;
        const bool half = m_halfReported;
        const bool complete = m_completionReported;
        load();
        if (!m_error && index < frameCount()) {
            m_index = index;
            m_elapsedUs = elapsed;
            m_halfReported = half;
            m_completionReported = complete;
        }
    }
    // A clip held at its midpoint has no timer running, so the phase change must arm it again. If
    // one is already running, the call does nothing.
    if (phaseChanged) scheduleNextFrame();
    update();
}

void ControlledAnimatedImage::setMirrored(bool mirrored) {
    if (m_mirrored == mirrored) return;
    m_mirrored = mirrored;
    update();
}

// Decodes the whole clip before returning, so a failure is signalled from inside setInputs.
// Playback state is reset first, which leaves nothing of the old clip to paint or report.
void ControlledAnimatedImage::load() {
    const int generation = ++m_loadGeneration;
    m_timer.stop();
    m_frames.clear();
    m_error = false;
    m_index = 0;
    m_elapsedUs = 0;
    m_halfPointUs = 0;
    m_halfReported = false;
    m_completionReported = false;
    update();

    const QString file = resolveClipFile(m_inputs.path);
    const int side = std::max(1, decodeSide());
    std::vector<Frame> frames;
    QString error;
    {
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        const int count = reader.imageCount();
        // A count of zero or less means the reader cannot tell how many frames there are, so
        // reading goes on until canRead() says stop. The first read is attempted regardless, so an
        // unreadable file ends in an error and not in an empty clip. An error at a later frame
        // rejects the whole clip.
        while (count <= 0 || static_cast<int>(frames.size()) < count) {
            if (!frames.empty() && !reader.canRead()) break;
            QImage image = reader.read();
            if (image.isNull()) {
                error = reader.errorString();
                if (error.isEmpty()) error = QStringLiteral("no picture could be decoded");
                break;
            }
            // Asked after read(), since the delay belongs to the frame just read.
            const int delayMs = reader.nextImageDelay();
            // Reduce once to the drawn size: a decoded clip then costs side² × 4 bytes a frame
            // and painting a frame never scales.
            if (image.width() > side || image.height() > side) {
                image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QRect opaque = KeyedClipPlayer::opaqueBounds(image);
            // Taken before the image may be moved from below. The full size is kept beside the
            // crop so that painting can put the visible part back in its place.
            const QSize size = image.size();
            // Only the visible part is kept (and drawn), as for video clips.
            QImage visible = opaque.isEmpty() ? QImage() : opaque == image.rect() ? std::move(image) : image.copy(opaque);
            frames.push_back(
                {std::move(visible), delayMs > 0 ? qint64(delayMs) * 1000 : kDefaultFrameUs, opaque, size});
        }
    }
    if (generation != m_loadGeneration) return;
    if (!error.isEmpty()) {
        debugLog(QStringLiteral("[PetSprite] controlled image error for ") + m_inputs.path + QStringLiteral(": ") + error);
        m_error = true;
        update();
        Q_EMIT failed(m_inputs.path);
        return;
    }
    qint64 total = 0;
    for (const Frame& frame : frames) total += frame.durationUs;
    m_frames = std::move(frames);
    m_decodedSide = side;
    // Five frames of 100 ms total 500000 µs, so the midpoint is 250000. onTimer() counts whole
    // frames and reaches it at 300000, holding the third frame.
    m_halfPointUs = total / 2;
    update();
    scheduleNextFrame();
}

// Hidden time is not caught up: on show, the current frame gets its full duration again. The flag
// also keeps a load made while hidden from starting the timer.
void ControlledAnimatedImage::hideEvent(QHideEvent* event) {
    m_suspended = true;
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ControlledAnimatedImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_suspended) return;
    m_suspended = false;
    scheduleNextFrame();
}

void ControlledAnimatedImage::scheduleNextFrame() {
    if (m_frames.empty() || m_timer.isActive() || m_suspended) return;
    if (m_inputs.sleepPhase == SleepPlaybackPhase::pausedAtHalf ||
        m_inputs.sleepPhase == SleepPlaybackPhase::inactive) {
        return;
    }
    if (m_completionReported) return; // a finished clip holds its last frame
    const qint64 us = m_frames[static_cast<std::size_t>(m_index)].durationUs;
    // Rounded up to whole milliseconds: 33333 µs becomes 34 ms, and a positive duration never
    // becomes a zero delay.
    m_timer.start(static_cast<int>((us + 999) / 1000));
}

// Runs when the current frame's time is up, so its duration is added before anything is decided.
// The midpoint test comes before the advance, which keeps the frame that reached it on screen.
void ControlledAnimatedImage::onTimer() {
    if (m_frames.empty()) return;
    m_elapsedUs += m_frames[static_cast<std::size_t>(m_index)].durationUs;
    if (m_inputs.sleepPhase == SleepPlaybackPhase::firstHalf && m_elapsedUs >= m_halfPointUs) {
        if (!m_halfReported) {
            m_halfReported = true;
            Q_EMIT sleepHalfReached();
        }
        return; // holds this frame until the phase moves on
    }
    if (m_index < frameCount() - 1) {
        ++m_index;
        updateChange(m_index - 1);
        scheduleNextFrame();
        return;
    }
    if (m_inputs.loops()) {
        const int last = m_index;
        m_index = 0;
        m_elapsedUs = 0;
        updateChange(last);
        scheduleNextFrame();
        return;
    }
    // Reached after the last frame has had its full duration. The timer is not armed again, so
    // that frame stays.
    if ((m_inputs.oneShot || m_inputs.sleepPhase == SleepPlaybackPhase::secondHalf) && !m_completionReported) {
        m_completionReported = true;
        Q_EMIT completed();
    }
}

void ControlledAnimatedImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square(0, 0, width(), height());
    if (m_error) {
        paintFallbackPaw(painter, square);
        return;
    }
    if (m_frames.empty()) return;
    const Frame& frame = m_frames[static_cast<std::size_t>(m_index)];
    if (frame.image.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set after the error branch, so the fallback paw is not mirrored.
    beginMirror(painter, *this, m_mirrored);
    painter.drawImage(KeyedClipView::pictureRect(contentRect(frame), frame.size, frame.opaque), frame.image);
}

QRectF ControlledAnimatedImage::contentRect(const Frame& frame) const {
    return containRect(QRectF(0, 0, width(), height()), QSizeF(frame.size) / devicePixelRatioF());
}

// Expects m_index to be the new frame already. Frames of different sizes may be fitted
// differently, so then the whole widget is repainted.
void ControlledAnimatedImage::updateChange(int fromIndex) {
    const Frame& from = m_frames[static_cast<std::size_t>(fromIndex)];
    const Frame& to = m_frames[static_cast<std::size_t>(m_index)];
    if (from.size != to.size) {
        update();
        return;
    }
    // Only what either picture covers changes on screen.
    const QRect changed = from.opaque.united(to.opaque);
    if (!changed.isEmpty()) update(KeyedClipView::repaintRect(rect(), contentRect(to), to.size, changed, m_mirrored));
}

// ---------------------------------------------------------------------------------------------
// VideoSprite

VideoSprite::VideoSprite(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_view = new KeyedClipView(this);
    m_view->setObjectName(QStringLiteral("pet_video_surface"));
}

// The view lets go of its player before any is deleted, and the signals are cut so that none
// reaches this half-destroyed widget. The break prevents a double delete if both pointers name the
// same player.
VideoSprite::~VideoSprite() {
    ++m_loadGeneration;
    KeyedClipPlayer* pending = m_pending;
    KeyedClipPlayer* active = m_active;
    m_pending = nullptr;
    m_active = nullptr;
    m_view->setPlayer(nullptr);
    for (KeyedClipPlayer* player : {pending, active}) {
        if (!player) continue;
        player->disconnect(this);
        delete player;
        if (pending == active) break;
    }
}

int VideoSprite::decodeSide() const {
    return std::max(1, static_cast<int>(std::ceil(m_inputs.size * devicePixelRatioF())));
}

void VideoSprite::setInputs(const ClipInputs& inputs) {
    if (!m_loaded || inputs.path != m_inputs.path) {
        m_inputs = inputs;
        m_loaded = true;
        load();
        return;
    }
    const bool phaseChanged = inputs.sleepPhase != m_inputs.sleepPhase;
    const bool resized = inputs.size != m_inputs.size;
    m_inputs = inputs;
    if (resized) {
        // Decoded again at the new size; the picture on show stays until then.
        for (KeyedClipPlayer* player : {m_active.data(), m_pending.data()}) {
            // The pending player was also started with the old size, so both are told.
            if (player) player->setSide(decodeSide());
        }
    }
    if (phaseChanged) applySleepPhase();
}

void VideoSprite::setMirrored(bool mirrored) {
    m_view->setMirrored(mirrored);
}

void VideoSprite::resizeEvent(QResizeEvent*) {
    m_view->setGeometry(rect());
}

void VideoSprite::paintEvent(QPaintEvent*) {
    if (!m_error) return;
    QPainter painter(this);
    paintFallbackPaw(painter, QRectF(rect()));
}

// True only while the player is still waiting to be shown for the latest load. Promotion clears
// m_pending, so later frames of the same player do not promote it again.
bool VideoSprite::isCurrent(int generation, KeyedClipPlayer* player) const {
    return player && generation == m_loadGeneration && m_pending == player;
}

void VideoSprite::load() {
    const int generation = ++m_loadGeneration;
    // The shown clip keeps its last picture on screen until the new one replaces it, but stops
    // reporting progress for the old action.
    if (m_active) detachTick(m_active);
    // A load that was overtaken before its first picture is dropped; the player on show must
    // survive until promote() replaces it.
    if (m_pending && m_pending != m_active) disposePlayer(m_pending);
    m_pending = nullptr;
    m_halfReported = false;
    m_completionReported = false;

    auto* player = new KeyedClipPlayer(this);
    m_pending = player;
    // Both connections are made before setSource(), so an early first frame or failure is not
    // missed. The captured generation lets results from an overtaken load be ignored.
    connect(player, &KeyedClipPlayer::frameChanged, this, [this, generation, player] {
        if (isCurrent(generation, player)) promote(generation, player);
    });
    connect(player, &KeyedClipPlayer::failed, this,
            [this, generation, player](const QString& error) { fail(generation, player, error); });
    const QString file = resolveClipFile(m_inputs.path);
    if (!QFileInfo(file).isFile()) {
        // Fails like any other load: after this turn, and only if still the current one.
        QPointer<KeyedClipPlayer> guard(player);
        QTimer::singleShot(0, this, [this, generation, guard] {
            if (guard) fail(generation, guard, QStringLiteral("file not found"));
        });
        return;
    }
    player->setSource(file, decodeSide(), m_inputs.loops());
}

// Runs on the new player's first picture. The view is switched before the previous player is
// disposed of; the other way round, disposePlayer() would clear the view in between.
void VideoSprite::promote(int generation, KeyedClipPlayer* player) {
    if (!isCurrent(generation, player)) return;
    KeyedClipPlayer* previous = m_active;
    m_active = player;
    m_pending = nullptr;
    m_error = false;
    m_view->setPlayer(player);
    attachTick(player);
    applySleepPhase();
    if (previous && previous != player) {
        detachTick(previous);
        disposePlayer(previous);
    }
    m_shownSources << m_inputs.path;
    update();
    Q_EMIT playerShown(m_inputs.path);
    // The tick connection was made during the signal that led here and does not receive that
    // emission, so the first picture is checked by hand. Coming after playerShown, it keeps that
    // signal ahead of any progress report.
    tick();
}

void VideoSprite::fail(int generation, KeyedClipPlayer* player, const QString& error) {
    if (player == m_active && generation == m_loadGeneration) {
        // The shown clip broke off later on (a damaged picture): it holds its last picture.
        debugLog(QStringLiteral("[PetSprite] video playback error for ") + m_inputs.path + QStringLiteral(": ") + error);
        Q_EMIT failed(m_inputs.path);
        return;
    }
    if (!isCurrent(generation, player)) return;
    m_pending = nullptr;
    debugLog(QStringLiteral("[PetSprite] video playback error for ") + m_inputs.path + QStringLiteral(": ") + error);
    disposePlayer(player);
    if (!m_active) { // else the previous clip stays on screen
        m_error = true;
        update();
    }
    Q_EMIT failed(m_inputs.path);
}

// Unique connections keep a repeated attach from doubling the ticks. This works because tick is a
// member function; Qt cannot compare lambdas.
void VideoSprite::attachTick(KeyedClipPlayer* player) {
    connect(player, &KeyedClipPlayer::frameChanged, this, &VideoSprite::tick, Qt::UniqueConnection);
    connect(player, &KeyedClipPlayer::finished, this, &VideoSprite::tick, Qt::UniqueConnection);
}

void VideoSprite::detachTick(KeyedClipPlayer* player) {
    disconnect(player, &KeyedClipPlayer::frameChanged, this, &VideoSprite::tick);
    disconnect(player, &KeyedClipPlayer::finished, this, &VideoSprite::tick);
}

// Turns the player's position into the midpoint and completion signals. Looping clips and the
// inactive phase report nothing, and without a known duration there is no midpoint. A first half
// of a 4000000 µs clip pauses once the position reaches 2000000.
void VideoSprite::tick() {
    KeyedClipPlayer* player = m_active ? m_active.data() : m_pending.data();
    if (!player || !player->hasFrame()) return;
    if (m_inputs.loops() || m_inputs.sleepPhase == SleepPlaybackPhase::inactive) return;
    const qint64 duration = player->durationUs();
    if (duration <= 0) return;
    const qint64 position = player->positionUs();
    if (m_inputs.sleepPhase == SleepPlaybackPhase::firstHalf && position >= duration / 2) {
        player->pause();
        if (!m_halfReported) {
            m_halfReported = true;
            Q_EMIT sleepHalfReached();
        }
        return;
    }
    if ((m_inputs.oneShot || m_inputs.sleepPhase == SleepPlaybackPhase::secondHalf) && player->atEnd() &&
        !m_completionReported) {
        m_completionReported = true;
        Q_EMIT completed();
    }
}

void VideoSprite::hideEvent(QHideEvent* event) {
    for (KeyedClipPlayer* player : {m_active.data(), m_pending.data()}) {
        // Only players that were running are remembered, so one already paused at the midpoint is
        // not restarted from this list.
        if (player && player->isPlaying()) {
            player->pause();
            m_pausedByHide.append(player);
        }
    }
    QWidget::hideEvent(event);
}

void VideoSprite::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QList<QPointer<KeyedClipPlayer>> paused = std::exchange(m_pausedByHide, {});
    for (const QPointer<KeyedClipPlayer>& player : paused) {
        if (player) player->play();
    }
    // The phase may have changed while hidden, so it is applied after resuming and can pause the
    // player again.
    applySleepPhase();
}

// Without a shown picture this does nothing; promote() calls it again once there is one, so a
// phase set during loading still takes effect. The inactive phase leaves the player as it is.
void VideoSprite::applySleepPhase() {
    if (!m_active || !m_active->hasFrame()) return;
    if (m_inputs.sleepPhase == SleepPlaybackPhase::pausedAtHalf) {
        m_active->pause();
    } else if (m_inputs.sleepPhase == SleepPlaybackPhase::firstHalf ||
               m_inputs.sleepPhase == SleepPlaybackPhase::secondHalf) {
        if (!m_active->isPlaying()) m_active->play();
    }
}

// The player lives on until the event loop deletes it, so it is first disconnected, taken off the
// view and paused.
void VideoSprite::disposePlayer(KeyedClipPlayer* player) {
    if (!player) return;
    player->disconnect(this);
    if (m_view->player() == player) m_view->setPlayer(nullptr);
    player->pause();
    // Deleted later: this may run inside one of the player's own signals.
    player->deleteLater();
}

} // namespace tamora
