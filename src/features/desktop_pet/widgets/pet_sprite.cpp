/*
 * Chooses a clip player for the current action, feeds it and passes its reports on. A change in
 * any of the four watched notifiers runs rebuild(), which reads all their states afresh and either
 * reuses the player or swaps it through replaceClip(). The player's reports go back to the action
 * notifier (half of the sleep clip, end of a clip) or to the scope (failure), and a change they
 * cause there comes round to rebuild() again.
 */
#include "features/desktop_pet/widgets/pet_sprite.h"

#include "core/app/app_scope.h"
#include "core/state/current_action_notifier.h"
#include "media/clip_check.h"
#include "media/clip_decoder.h"
#include "features/desktop_pet/special_actions/special_action_controller.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"

#include <cmath>

namespace tamora {

PetSprite::PetSprite(AppScope& scope, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_special(new SpecialActionController({}, {}, this)) {
    setObjectName(QStringLiteral("pet_sprite"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto watch = [this](Notifier& notifier) { connect(&notifier, &Notifier::changed, this, &PetSprite::rebuild); };
    watch(scope.currentActionProvider());
    watch(scope.currentAssetPathProvider());
    watch(scope.sleepPlaybackProvider());
    watch(scope.idleWalkDirectionProvider());
    // The clip that failed, fetched again under its old name, is opened anew.
    connect(&scope, &AppScope::petClipsReplaced, this, [this](const QStringList& paths) {
        // Acts only if the failed clip is still the current one. Its player is dropped because
        // setInputs() with the same path would not load again; m_lastPath stays, so a special
        // action is not triggered twice. m_failedClip is cleared first, so that a new failure
        // during rebuild() is kept.
        if (m_clip && m_lastPath && *m_lastPath == m_failedClip && paths.contains(m_failedClip)) {
            m_failedClip.clear();
            replaceClip(nullptr);
            rebuild();
        }
    });
    // Picks up the states held at construction, as the connections above act on later changes
    // alone.
    rebuild();
}

PetSprite::~PetSprite() {
    m_special->dispose();
}

PetAssetFormat PetSprite::clipKindForPath(const QString& path) {
    return tamora::clipKindForPath(path);
}

QSize PetSprite::sizeHint() const {
    const int side = static_cast<int>(std::lround(m_size));
    return {side, side};
}

void PetSprite::setSpriteSize(double side) {
    if (side == m_size) return;
    m_size = side;
    updateGeometry();
    rebuild();
}

void PetSprite::prepareForClipChange() {
    if (m_clipIsVideo && !ClipDecoder::librariesLoaded()) ClipDecoder::preload();
}

void PetSprite::resizeEvent(QResizeEvent*) {
    if (m_clip) m_clip->setGeometry(rect());
}

void PetSprite::rebuild() {
    const ActionAnimation action = m_scope.currentActionProvider().state();
    const std::optional<QString> path = m_scope.currentAssetPathProvider().state();
    const SleepPlaybackPhase phase = m_scope.sleepPlaybackProvider().state();
    const IdleWalkDirection direction = m_scope.idleWalkDirectionProvider().state();

    if (path && path != m_lastPath) {
        m_lastPath = path;
        // Once per start of a special clip, not on every repaint of it.
        if (action.trigger == ActionTrigger::special) m_special->trigger(action, m_scope);
    }
    // Without a clip the player goes, but m_lastPath stays: the same path coming back does not
    // trigger a special action again.
    if (!path) {
        replaceClip(nullptr);
        return;
    }

    const QString key = action.key();
    const bool sleepClip = key == u"sleep";
    ClipInputs inputs;
    inputs.path = *path;
    inputs.size = m_size;
    inputs.sleepPhase = sleepClip ? std::optional(phase) : std::nullopt;
    inputs.oneShot = key != u"idle" && key != u"sleep" && key != u"walk_left";
    const bool mirrored = key == u"walk_left" && direction == IdleWalkDirection::right;
    m_clipActionKey = key;

    const bool video = clipKindForPath(*path) == PetAssetFormat::video;
    // A player of the right kind is kept across clips and just gets new inputs; VideoSprite needs
    // that to hold the old picture until the new clip is ready.
    if (!m_clip || m_clipIsVideo != video) {
        QWidget* clip = nullptr;
        if (video) {
            auto* player = new VideoSprite(this);
            connect(player, &VideoSprite::sleepHalfReached, this,
                    [this] { m_scope.currentActionProvider().sleepReachedHalf(); });
            connect(player, &VideoSprite::completed, this, &PetSprite::onClipCompleted);
            connect(player, &VideoSprite::failed, this, &PetSprite::onClipFailed);
            clip = player;
        } else {
            auto* player = new ControlledAnimatedImage(this);
            connect(player, &ControlledAnimatedImage::sleepHalfReached, this,
                    [this] { m_scope.currentActionProvider().sleepReachedHalf(); });
            connect(player, &ControlledAnimatedImage::completed, this, &PetSprite::onClipCompleted);
            connect(player, &ControlledAnimatedImage::failed, this, &PetSprite::onClipFailed);
            clip = player;
        }
        clip->setObjectName(video ? QStringLiteral("pet_sprite_video") : QStringLiteral("pet_sprite_image"));
        m_clipIsVideo = video;
        replaceClip(clip);
    }
    if (auto* player = qobject_cast<VideoSprite*>(m_clip)) {
        player->setInputs(inputs);
        player->setMirrored(mirrored);
    } else if (auto* image = qobject_cast<ControlledAnimatedImage*>(m_clip)) {
        image->setInputs(inputs);
        image->setMirrored(mirrored);
    }
}

void PetSprite::replaceClip(QWidget* clip) {
    if (m_clip) {
        m_clip->hide();
        // Cut off at once: a late completed or failed from the old player would otherwise be taken
        // for the new clip's.
        m_clip->disconnect(this);
        // Later: the old player may be inside one of its own signals right now.
        m_clip->deleteLater();
    }
    m_clip = clip;
    if (clip) {
        clip->installEventFilter(this);
        clip->setGeometry(rect());
        clip->show();
    }
}

void PetSprite::onClipFailed(const QString& path) {
    // Noted before the signal goes out, so that a petClipsReplaced sent in answer, even at once,
    // finds the path.
    m_failedClip = path;
    Q_EMIT m_scope.petClipFailed(path);
}

bool PetSprite::eventFilter(QObject* watched, QEvent* event) {
    // Sent just before the clip handles its paint event, as a filter sees events first. A replaced
    // player keeps the filter until it is deleted; the comparison with m_clip leaves it out.
    if (watched == m_clip && event->type() == QEvent::Paint) Q_EMIT clipPainted();
    return QWidget::eventFilter(watched, event);
}

// The ended action is named by the key rebuild() last stored, not by the notifier's present state.
void PetSprite::onClipCompleted() {
    CurrentActionNotifier& current = m_scope.currentActionProvider();
    if (m_clipActionKey == u"sleep") {
        current.finishSleep();
    } else {
        current.finishOneShot(m_clipActionKey);
    }
}

} // namespace tamora
