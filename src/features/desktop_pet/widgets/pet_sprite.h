#pragma once

#include "data/models/pet_enums.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tamora {

class AppScope;
class SpecialActionController;

// Draws the pet: the clip of the current action in a square of the given side. Video clips are
// keyed out of their green screen; the sleep clip stops at its half until the pet wakes; a
// one-shot clip reports its end so the pet returns to idle; the walking clip (drawn facing left)
// is mirrored while walking right; a special action's desktop effect starts with its clip.
class PetSprite final : public QWidget {
    Q_OBJECT
public:
    PetSprite(AppScope& scope, QWidget* parent = nullptr);
    ~PetSprite() override;

    // The clip kind by the path's suffix, ignoring case: ".webp", ".mp4"/".mov", else GIF.
    static PetAssetFormat clipKindForPath(const QString& path);

    void setSpriteSize(double side);
    // A clip change is likely soon (the user opened the panel): a video pet loads its decoding
    // libraries in the background now, if they were let go while its loop played from memory.
    void prepareForClipChange();
    double spriteSize() const { return m_size; }

    // The player of the current clip (a VideoSprite or a ControlledAnimatedImage), or null.
    QWidget* clipView() const { return m_clip; }
    SpecialActionController& specialActions() { return *m_special; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The clip drew a new picture.
    void clipPainted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void replaceClip(QWidget* clip);
    void onClipCompleted();
    // Tells the scope, so that the clip is checked and fetched again.
    void onClipFailed(const QString& path);

    AppScope& m_scope;
    SpecialActionController* m_special;
    double m_size = 150;
    std::optional<QString> m_lastPath;
    QPointer<QWidget> m_clip;
    bool m_clipIsVideo = false;
    QString m_clipActionKey;
    // The last clip that could not be played; reopened once it has been fetched again.
    QString m_failedClip;
};

} // namespace tamora
