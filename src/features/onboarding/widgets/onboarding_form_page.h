#pragma once

#include <QHash>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tamora {

class AppScope;
class PetImageUploadPanel;

// Step 0 of the creation wizard: name, category and photos of the draft pet.
class OnboardingFormPage final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingFormPage(AppScope& scope, QWidget* parent = nullptr);

    void submit();
    bool imageError() const { return m_imageError; }
    PetImageUploadPanel* photoPanel() const { return m_panel; }

private:
    void updateImages(const QStringList& paths);
    void syncFromDraft();
    void setImageError(bool on);

    AppScope& m_scope;
    bool m_imageError = false;
    QLineEdit* m_name;
    QLabel* m_counter;
    QLabel* m_nameError;
    QList<QPushButton*> m_chips;
    bool m_syncingChips = false;
    PetImageUploadPanel* m_panel;
    QLabel* m_imageErrorLabel;
};

// The photo panel: up to three photos picked through the platform's file picker, checked (a JPEG,
// PNG or WebP picture of at most 10 MB) and copied into the app's "uploads" folder; the files
// refused are named under the panel, and nothing of them is copied. Each photo can be framed
// around the pet: the framed part is written as a new photo in the same folder and takes the
// photo's place in the list (framing again starts from the photo as picked, with the box where
// it was).
class PetImageUploadPanel final : public QWidget {
    Q_OBJECT
public:
    explicit PetImageUploadPanel(QWidget* parent = nullptr);

    void setPaths(const QStringList& paths);
    const QStringList& paths() const { return m_paths; }
    bool isPicking() const { return m_picking; }
    // Why files of the last pick were refused, one line each; empty when none was.
    QString pickError() const;
    // Starts a pick unless one runs or three photos are held.
    void pick();
    void removeAt(int index);
    // Opens the framing dialog for the photo at `index` (unless one is open).
    void frameAt(int index);
    bool isFraming() const { return m_framing; }
    // The photos as picked that the framed photos among `paths` were cut from (kept on disk for
    // framing again, though not in the list themselves).
    QStringList originalsOf(const QStringList& paths) const;

Q_SIGNALS:
    void pathsChanged(const QStringList& paths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> runPick();
    QCoro::Task<> runFrame(int index);
    void rebuild();
    void setPicking(bool picking);
    void setPickError(const QString& text);

    QStringList m_paths;
    bool m_picking = false;
    bool m_framing = false;
    bool m_hovering = false;
    // A framed photo of the list: the photo it was cut from and the box.
    struct Framing {
        QString original;
        QRect frame;
    };
    QHash<QString, Framing> m_framings;
    QWidget* m_area;
    QLabel* m_pickError;
    QPushButton* m_addButton;
};

} // namespace tamora
