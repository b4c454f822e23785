/*
 * Collects the pet's name, category and up to three photos for the wizard's first step and writes
 * them to the draft pet. The photo panel never edits its own list: a pick, crop or removal emits
 * pathsChanged, updateImages stores the new list in the draft, and syncFromDraft hands it back
 * through setPaths, which redraws the tiles. Deleting copied files is split between the page,
 * which drops photos that left the list, and the panel, which drops originals no crop uses.
 * Picking and cropping are coroutines, so they look at the panel again after each wait before
 * touching it.
 */
#include "features/onboarding/widgets/onboarding_form_page.h"

#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/persistence/app_folders.h"
#include "core/state/draft_pet_notifier.h"
#include "core/state/wizard_step_notifier.h"
#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/gradient_card.h"
#include "features/common_widgets/widgets/primary_button.h"
#include "features/common_widgets/widgets/progress_spinner.h"
#include "features/common_widgets/widgets/snack_bar.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "data/models/pet_name_rules.h"
#include "features/onboarding/photo_framing.h"
#include "features/onboarding/widgets/photo_frame_dialog.h"
#include "features/pet/pet_creation_service.h"
#include "platform/file_picker.h"
#include "platform/platform_services.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace tamora {

namespace {
// Limits the picker, the tile row and the cursor alike. The hint text in the panel spells out the
// same number by hand, so change both together.
constexpr int kMaxPhotos = 3;

// A pointSize of 0 keeps the inherited size, since QFont accepts only sizes above zero. Bold is
// set either way, so a label is regular unless asked otherwise.
QLabel* label(const QString& text, QWidget* parent, int pointSize = 0, bool bold = false) {
    auto* l = new PlainLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    if (pointSize > 0) f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// Strokes a rounded rectangle as 7 px dashes with 6 px gaps, 1.4 px wide with round caps.
void paintDashedBorder(QPainter& painter, const QRectF& rect, const QColor& color) {
    // Qt measures dash patterns in pen widths, so pixels are divided by the stroke: 7 / 1.4 gives
    // 5 widths of dash and 6 / 1.4 about 4.3 of gap.
    const qreal stroke = 1.4;
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    pen.setDashPattern({7.0 / stroke, 6.0 / stroke});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on the path, so moving the path in by half its width, 0.7 px, keeps
    // the outer edge of the line inside the rectangle.
    painter.drawRoundedRect(rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 20, 20);
}

// One photo with its frame and remove buttons.
class PhotoTile final : public QWidget {
public:
    // The picture is read once here and kept for every repaint. The framed flag only changes the
    // accessible description; the panel decides what the two callbacks do.
    PhotoTile(const QString& path, bool framed, std::function<void()> onFrame, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent), m_image(PhotoFraming::readUpright(path)) {
        setObjectName(QStringLiteral("pet_image_tile"));
        setAccessibleName(QStringLiteral("宠物照片"));
        setAccessibleDescription(framed ? QStringLiteral("已框选") : QString());
        auto* frame = new QToolButton(this);
        frame->setObjectName(QStringLiteral("frame_pet_image"));
        frame->setIcon(AppIcons::icon(QStringLiteral("crop"), Qt::white, 14));
        frame->setText(QStringLiteral("框选"));
        frame->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        frame->setToolTip(QStringLiteral("框选照片中的爱宠"));
        frame->setAccessibleName(QStringLiteral("框选爱宠"));
        frame->setCursor(Qt::PointingHandCursor);
        frame->setStyleSheet(QStringLiteral("QToolButton{background:rgba(0,0,0,140);color:white;border-radius:11px;"
                                            "padding:0 8px 0 6px;font-size:12px;}"));
        frame->setFixedHeight(22);
        frame->move(6, 6);
        QObject::connect(frame, &QToolButton::clicked, this, std::move(onFrame));
        auto* remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("remove_pet_image"));
        remove->setIcon(AppIcons::icon(QStringLiteral("close"), Qt::white, 14));
        remove->setToolTip(QStringLiteral("移除照片"));
        remove->setAccessibleName(QStringLiteral("移除照片"));
        remove->setStyleSheet(QStringLiteral("QToolButton{background:rgba(0,0,0,140);border-radius:11px;}"));
        remove->setFixedSize(22, 22);
        remove->move(0, 6);
        QObject::connect(remove, &QToolButton::clicked, this, std::move(onRemove));
        m_remove = remove;
    }

protected:
    // The frame button keeps its place at the left, but the remove button has to follow the right
    // edge, 6 px in, because the row stretches the tiles.
    void resizeEvent(QResizeEvent*) override { m_remove->move(width() - m_remove->width() - 6, 6); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 14, 14);
        p.setClipPath(clip);
        // A file that could not be read gives a null image. The tile then shows an error icon, and
        // its buttons still work, so the photo can be removed.
        if (m_image.isNull()) {
            p.fillRect(rect(), withAlpha(AppTheme::current().colors.outline, 0.15));
            p.drawPixmap(QRect(width() / 2 - 16, height() / 2 - 16, 32, 32),
                         AppIcons::pixmap(QStringLiteral("error"), AppTheme::current().colors.outline, 32));
            return;
        }
        // Scales the photo to cover the tile and centres it, leaving the clip path to trim the
        // excess. A 400x300 photo in a 100x136 tile becomes 181x136 and is drawn from x = -40, so
        // both sides are cut about equally.
        const QImage scaled = m_image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    }

private:
    QImage m_image;
    QToolButton* m_remove;
};
} // namespace

// ---- photo panel ----

PetImageUploadPanel::PetImageUploadPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pet_image_upload"));
    setAccessibleName(QStringLiteral("点击上传照片"));
    setAttribute(Qt::WA_Hover);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("pet_image_area"));
    m_area->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    layout->addWidget(m_area);
    m_pickError = label(QString(), this);
    m_pickError->setObjectName(QStringLiteral("pet_image_pick_error"));
    m_pickError->setTextFormat(Qt::PlainText); // file names as they are
    m_pickError->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::current().colors.error.name()));
    m_pickError->hide();
    layout->addWidget(m_pickError);
    auto* tip = new QWidget(this);
    auto* tipLayout = new QVBoxLayout(tip);
    tipLayout->setContentsMargins(12, 8, 12, 8);
    tipLayout->addWidget(label(QStringLiteral("拍照小贴士"), tip, 0, true));
    tipLayout->addWidget(label(QStringLiteral("请选择爱宠正脸和全身照片，越清晰效果越好！"), tip));
    layout->addWidget(tip);
    m_addButton = nullptr;
    rebuild();
}

// Takes over the list held by the draft. The early return matters because the draft also changes
// for other reasons, such as the category, and rebuilding then would replace the tiles for
// nothing.
void PetImageUploadPanel::setPaths(const QStringList& paths) {
    if (paths == m_paths) return;
    m_paths = paths;
    // A framed photo that left the list no longer needs the photo it was cut from.
    QStringList unused;
    // Forgets the framing of each path that is no longer listed and remembers the original it came
    // from. erase returns the next entry, so the iterator only advances by itself when an entry is
    // kept.
    for (auto it = m_framings.begin(); it != m_framings.end();) {
        if (paths.contains(it.key())) {
            ++it;
            continue;
        }
        unused << it->original;
        it = m_framings.erase(it);
    }
    // Runs after the loop, so only surviving framings count. If A was cropped to F and F is
    // cropped again to G, G still needs A and A stays; if F is removed, nothing needs A and its
    // file is deleted.
    const QStringList kept = originalsOf(paths);
    QStringList gone;
    for (const QString& original : std::as_const(unused)) {
        if (!paths.contains(original) && !kept.contains(original) && !gone.contains(original)) gone << original;
    }
    deleteUploadCopies(gone);
    rebuild();
}

// Gives the source photos behind those of the given paths that are crops; a path without a framing
// adds nothing. Both the page and setPaths use it to tell which files must stay on disk although
// the list does not name them.
QStringList PetImageUploadPanel::originalsOf(const QStringList& paths) const {
    QStringList originals;
    for (auto it = m_framings.begin(); it != m_framings.end(); ++it) {
        if (paths.contains(it.key())) originals << it->original;
    }
    return originals;
}

QString PetImageUploadPanel::pickError() const {
    return m_pickError->text();
}

// An empty text hides the label, so this both shows and clears the message.
void PetImageUploadPanel::setPickError(const QString& text) {
    m_pickError->setText(text);
    m_pickError->setVisible(!text.isEmpty());
}

// Rebuilds even when the list is unchanged, because the same slot holds either the add button or
// the spinner.
void PetImageUploadPanel::setPicking(bool picking) {
    m_picking = picking;
    rebuild();
}

// Recreates the whole content of the area from m_paths and m_picking. No tile is updated in place,
// so each tile's index matches the list it was built from.
void PetImageUploadPanel::rebuild() {
    // A widget refuses a second layout while it has one, so the old layout goes first. Deleting it
    // leaves its widgets alive, and the loop below handles those.
    delete m_area->layout();
    for (QObject* child : m_area->children()) {
        // Deferred because a rebuild can start inside the click signal of one of these very
        // buttons; deleting it at once would destroy the sender while its signal is still running.
        if (auto* w = qobject_cast<QWidget*>(child)) w->deleteLater();
    }
    // Stays null while picking and once three photos fill the row, as neither state creates an add
    // button.
    m_addButton = nullptr;
    auto* animation = new QPropertyAnimation(m_area, "minimumHeight", m_area);
    animation->setDuration(160);
    // With photos the height is the 136 px slot plus the 19 px margins above and below, 174 in
    // all. With no start value set, the animation begins at the current minimum height.
    animation->setEndValue(m_paths.isEmpty() ? 220 : 174);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    setCursor(m_paths.size() < kMaxPhotos && !m_picking ? Qt::PointingHandCursor : Qt::ArrowCursor);

    if (m_paths.isEmpty()) {
        auto* col = new QVBoxLayout(m_area);
        col->setAlignment(Qt::AlignCenter);
        if (m_picking) {
            col->addWidget(new ProgressSpinner(28, m_area), 0, Qt::AlignHCenter);
            col->addWidget(label(QStringLiteral("正在添加照片..."), m_area), 0, Qt::AlignHCenter);
        } else {
            auto* add = new QPushButton(QStringLiteral("点击上传照片"), m_area);
            add->setObjectName(QStringLiteral("pet_image_add"));
            add->setIcon(AppIcons::icon(QStringLiteral("pets"), AppTheme::current().colors.primary, 28));
            add->setFlat(true);
            connect(add, &QPushButton::clicked, this, &PetImageUploadPanel::pick);
            m_addButton = add;
            col->addWidget(add, 0, Qt::AlignHCenter);
        }
        col->addWidget(label(QStringLiteral("最多 3 张正面清晰照片（JPG/PNG）"), m_area), 0, Qt::AlignHCenter);
        return;
    }
    auto* row = new QHBoxLayout(m_area);
    row->setContentsMargins(16, 19, 16, 19);
    row->setSpacing(10);
    QPointer<PetImageUploadPanel> self(this);
    // Three slots are always created so that the photos keep the same width however many there
    // are. With one photo the row holds a tile, then the add button or spinner, then a blank
    // widget.
    for (int i = 0; i < kMaxPhotos; ++i) {
        QWidget* slot = nullptr;
        if (i < m_paths.size()) {
            slot = new PhotoTile(
                m_paths[i], m_framings.contains(m_paths[i]), [self, i] { if (self) self->frameAt(i); },
                [self, i] { if (self) self->removeAt(i); }, m_area);
        } else if (i == m_paths.size()) {
            if (m_picking) {
                slot = new ProgressSpinner(24, m_area);
            } else {
                auto* add = new QPushButton(QStringLiteral("添加"), m_area);
                add->setObjectName(QStringLiteral("pet_image_add"));
                add->setIcon(AppIcons::icon(QStringLiteral("pets"), AppTheme::current().colors.primary, 20));
                connect(add, &QPushButton::clicked, this, &PetImageUploadPanel::pick);
                m_addButton = add;
                slot = add;
            }
        } else {
            slot = new QWidget(m_area);
        }
        slot->setFixedHeight(136);
        row->addWidget(slot, 1);
    }
}

void PetImageUploadPanel::removeAt(int index) {
    if (index < 0 || index >= m_paths.size()) return;
    QStringList next = m_paths;
    next.removeAt(index); // the form deletes the copy it no longer holds
    Q_EMIT pathsChanged(next);
}

// Ignores the request while another framing is under way, so just one dialog is open at a time,
// and rejects an index outside the list before the coroutine reads it.
void PetImageUploadPanel::frameAt(int index) {
    if (m_framing || index < 0 || index >= m_paths.size()) return;
    runFrame(index);
}

// Asks for a crop of one photo and puts the result in its place in the list. A cropped photo is
// always cut again from its original, so repeated framing does not shrink the choice to what an
// earlier crop left.
QCoro::Task<> PetImageUploadPanel::runFrame(int index) {
    QPointer<PetImageUploadPanel> self(this);
    m_framing = true;
    const QString shown = m_paths[index];
    // A photo without a framing counts as its own original with a null rectangle, which lets first
    // and repeated crops share the same path below.
    const Framing before = m_framings.value(shown, Framing{shown, QRect()});
    std::optional<QString> replacement;
    QString failure;
    try {
        const std::optional<ChosenFrame> chosen = co_await askPhotoFrame(this, before.original, before.frame);
        // The old frame is clamped to the photo first so that the two compare on equal terms. No
        // choice, or the same frame again, leaves replacement empty and the list untouched.
        if (chosen && chosen->frame != PhotoFraming::clamped(before.frame, chosen->photo)) {
            // Choosing the whole photo needs no new file: the original goes back into the list,
            // and the page then deletes the crop it replaces.
            if (PhotoFraming::coversWholePhoto(chosen->frame, chosen->photo)) {
                replacement = before.original;
            } else {
                const QString folder = uploadCopiesFolder();
                replacement = co_await PhotoFraming::writeFramed(before.original, chosen->frame, folder);
                // Must be recorded before pathsChanged is emitted. The page asks originalsOf about
                // the new list, and without this entry it would take the original for a dropped
                // photo and delete it.
                if (self) self->m_framings.insert(*replacement, Framing{before.original, chosen->frame});
            }
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The panel may have been destroyed during a wait, so no member is used before this test.
    if (!self) co_return;
    m_framing = false;
    if (!failure.isEmpty()) {
        debugLog(QStringLiteral("[PetImageUploadPanel] frame error: ") + failure);
        SnackBar::show(window(), failure);
        co_return;
    }
    // The list may have changed while the dialog was open: the photo is found by its path.
    const qsizetype at = m_paths.indexOf(shown);
    if (!replacement) co_return;
    if (at < 0) {
        // Removed meanwhile: the framed part made for it is not needed.
        if (*replacement != before.original) {
            m_framings.remove(*replacement);
            deleteUploadCopies({*replacement});
        }
        co_return;
    }
    QStringList next = m_paths;
    next[at] = *replacement;
    // The form deletes the copy it no longer holds (a framed part framed again); the photo as
    // picked stays while a framed part of it is in the list (originalsOf).
    Q_EMIT pathsChanged(next);
}

// Reached from the add button and from a click on the area; the picking flag keeps the two from
// opening a second picker.
void PetImageUploadPanel::pick() {
    if (m_picking || m_paths.size() >= kMaxPhotos) return;
    runPick();
}

namespace {
// The file name in this error goes to the log only, since runPick catches it and shows a general
// message instead.
[[noreturn]] void copyFailed(const QString& from) {
    throw StateError(QStringLiteral("复制照片失败: ") + from);
}
} // namespace

// Lets the user choose files, copies the accepted ones into the upload folder and adds the copies
// to the list. The list holds copies, so removing a photo never deletes the user's own file.
QCoro::Task<> PetImageUploadPanel::runPick() {
    QPointer<PetImageUploadPanel> self(this);
    setPicking(true);
    setPickError(QString());
    const int held = static_cast<int>(m_paths.size());
    QStringList copies;
    try {
        auto picker = createFilePicker();
        const QStringList extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
        const QStringList chosen = co_await picker->pickFiles(QStringLiteral("选择宠物照片"), extensions);
        // One test is enough for the rest of the try block, because nothing after it suspends the
        // coroutine.
        if (!self) co_return;
        // Checked here, not at "创建宠物": a file the storage would refuse is never copied.
        QStringList kept;
        QStringList refusals;
        for (const QString& path : chosen) {
            // Only accepted files use up places. With two photos held and three chosen, the first
            // good one fills the last place and later ones are skipped without a message; if the
            // first is refused, the second still gets its turn.
            if (path.isEmpty() || kept.size() >= kMaxPhotos - held) continue;
            if (const std::optional<QString> problem = pickedPhotoProblem(path)) {
                refusals << *problem;
            } else {
                kept << path;
            }
        }
        self->setPickError(refusals.join(u'\n'));
        // Also covers a picker that returned no files: picking ends and the list stays as it was.
        // Refused files leave their reasons on show.
        if (kept.isEmpty()) {
            self->setPicking(false);
            co_return;
        }
        const QString folder = uploadCopiesFolder();
        QDir().mkpath(folder);
        // One time value serves the whole batch, and the index passed with it differs for each
        // file.
        const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
        for (int i = 0; i < kept.size(); ++i) {
            const QString target = folder + u'/' + uploadCopyName(kept[i], micros, i);
            // QFile::copy does not overwrite, so a leftover file of the same name would make the
            // copy fail.
            QFile::remove(target);
            if (!QFile::copy(kept[i], target)) copyFailed(kept[i]);
            copies << target;
        }
        // Appends to the list as it is now, not as it was before the wait, since photos can be
        // removed while the picker is open.
        const QStringList next = self->m_paths + copies;
        // Comes before the signal, because the rebuild that follows from the new list reads the
        // picking flag and would otherwise draw the spinner again.
        self->setPicking(false);
        Q_EMIT self->pathsChanged(next);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[PetImageUploadPanel] pick error: ") + QString::fromUtf8(e.what()));
        deleteUploadCopies(copies); // the copies made before the failure are not added
        if (self) {
            self->setPickError(QStringLiteral("照片复制失败，请重新选择"));
            self->setPicking(false);
        }
    }
}

// The background and dashes are drawn by the panel beneath the transparent area, so their shape
// follows m_area's geometry and leaves out the error text and the tip.
void PetImageUploadPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& colors = AppTheme::current().colors;
    const QRectF area = m_area->geometry();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(colors.primaryContainer, 0.25));
    p.drawRoundedRect(area, 20, 20);
    paintDashedBorder(p, area, m_hovering ? colors.primary : withAlpha(colors.outline, 0.6));
}

void PetImageUploadPanel::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void PetImageUploadPanel::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

// Makes the whole area clickable, not just the button. Buttons consume their own clicks, while a
// click on a photo passes up to here and opens the picker if there is room.
void PetImageUploadPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_area->geometry().contains(event->position().toPoint())) pick();
}

// ---- form page ----

OnboardingFormPage::OnboardingFormPage(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("onboarding_form_page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout();
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("onboarding_home_back"));
    back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), AppTheme::current().colors.onSurface));
    back->setToolTip(QStringLiteral("返回"));
    back->setAccessibleName(QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, [this] { openHome(m_scope, m_scope.customizationOriginTabProvider().state()); });
    top->addWidget(back);
    top->addStretch();
    top->addWidget(label(QStringLiteral("定制宠物"), this, 14, true));
    top->addStretch();
    // Balances the back button's width on the other side so that the title sits in the middle.
    top->addSpacing(back->sizeHint().width());
    outer->addLayout(top);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;} QScrollArea > QWidget > QWidget{background:transparent;}"));
    auto* content = new QWidget(scroll);
    content->setMaximumWidth(560);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(20, 8, 20, 20);
    col->setSpacing(12);
    col->addWidget(label(QStringLiteral("定制你的专属宠物"), content, 18, true));
    col->addWidget(label(QStringLiteral("上传名字与清晰照片，约半小时即可完成定制，完成后可在我的宠物查看。"), content));

    auto* cardBody = new QWidget();
    auto* card = new QVBoxLayout(cardBody);
    card->setSpacing(8);
    card->addWidget(label(QStringLiteral("宠物名字"), cardBody, 0, true));
    m_name = new QLineEdit(cardBody);
    m_name->setObjectName(QStringLiteral("pet_name_field"));
    m_name->setPlaceholderText(QStringLiteral("请输入宠物名字（1–8 个字）"));
    m_name->setAccessibleName(QStringLiteral("宠物名字"));
    // The field is filled from the draft only here. syncFromDraft leaves it alone, so a draft
    // change never overwrites typing, and the typed name reaches the draft in submit.
    m_name->setText(m_scope.draftPetProvider().state().name);
    card->addWidget(m_name);
    auto* nameRow = new QHBoxLayout();
    m_nameError = label(QString(), cardBody);
    m_nameError->setObjectName(QStringLiteral("pet_name_error"));
    m_nameError->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::current().colors.error.name()));
    m_nameError->hide();
    nameRow->addWidget(label(QStringLiteral("给 Ta 取一个可爱的名字吧"), cardBody));
    nameRow->addStretch();
    m_counter = label(QString(), cardBody);
    m_counter->setObjectName(QStringLiteral("pet_name_counter"));
    nameRow->addWidget(m_counter);
    card->addWidget(m_nameError);
    card->addLayout(nameRow);
    auto updateCounter = [this] {
        const int n = graphemeCount(m_name->text());
        m_counter->setText(QStringLiteral("%1/8").arg(n));
        // Cut anything past eight user-perceived characters, as a length limit would.
        if (n > 8) {
            // Chops single UTF-16 units until the count fits, so a ninth character made of several
            // units, such as an emoji, goes completely. The setText below triggers this handler
            // again, and that inner call sets the counter to 8/8.
            QString t = m_name->text();
            while (graphemeCount(t) > 8) t.chop(1);
            m_name->setText(t);
        }
    };
    connect(m_name, &QLineEdit::textChanged, this, updateCounter);
    // Once shown, the name's error follows what is typed: it goes as soon as the name is valid.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        // isHidden reports the label's own state, whereas isVisible would also be false whenever
        // the page itself is not on screen.
        if (!m_nameError->isHidden() && isValidPetName(m_name->text())) m_nameError->hide();
    });
    connect(m_name, &QLineEdit::returnPressed, this, &OnboardingFormPage::submit);
    // The initial text was set before the signal was connected, so the counter needs this first
    // run.
    updateCounter();

    card->addWidget(label(QStringLiteral("宠物类别"), cardBody, 0, true));
    auto* chips = new QHBoxLayout();
    for (PetCategory c : {PetCategory::dog, PetCategory::cat, PetCategory::other}) {
        auto* chip = new QPushButton(petCategoryLabel(c), cardBody);
        chip->setObjectName(QStringLiteral("pet_category_") + petCategoryName(c));
        chip->setProperty("kind", QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(petCategoryLabel(c));
        // Toggled, not clicked: assistive technology toggles a checkable button without a click.
        connect(chip, &QPushButton::toggled, this, [this, c] {
            // setChecked emits toggled as well. Without this test, moving from dog to cat would
            // uncheck the dog chip, whose handler would set the category back to dog.
            if (m_syncingChips) return;
            m_scope.draftPetProvider().setCategory(c);
            syncFromDraft(); // the draft's chip stays chosen, also after a tap on it
        });
        m_chips << chip;
        chips->addWidget(chip);
    }
    chips->addStretch();
    card->addLayout(chips);

    card->addWidget(label(QStringLiteral("上传宠物正面全身照"), cardBody, 0, true));
    m_panel = new PetImageUploadPanel(cardBody);
    connect(m_panel, &PetImageUploadPanel::pathsChanged, this, &OnboardingFormPage::updateImages);
    card->addWidget(m_panel);
    m_imageErrorLabel = label(QStringLiteral("请至少上传 1 张宠物照片"), cardBody);
    m_imageErrorLabel->setObjectName(QStringLiteral("pet_image_error"));
    m_imageErrorLabel->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::current().colors.error.name()));
    m_imageErrorLabel->hide();
    card->addWidget(m_imageErrorLabel);
    col->addWidget(new GradientCard(cardBody, content));

    auto* eta = new QWidget(content);
    auto* etaCol = new QVBoxLayout(eta);
    etaCol->addWidget(label(QStringLiteral("⏰ 预计半小时左右定制完成"), eta, 0, true));
    etaCol->addWidget(label(QStringLiteral("定制完成后即可在我的宠物查看"), eta));
    col->addWidget(eta);

    auto* submitButton = new PrimaryButton(QStringLiteral("提交定制申请"), QString(), content);
    submitButton->setObjectName(QStringLiteral("submit_customization"));
    submitButton->setAction([this] { submit(); });
    col->addWidget(submitButton);
    col->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    connect(&m_scope.draftPetProvider(), &Notifier::changed, this, &OnboardingFormPage::syncFromDraft);
    // The signal reports later changes only, so this call shows the category and photos the draft
    // already holds.
    syncFromDraft();
}

void OnboardingFormPage::syncFromDraft() {
    const Pet& pet = m_scope.draftPetProvider().state();
    m_syncingChips = true;
    for (QPushButton* chip : m_chips) {
        chip->setChecked(chip->objectName() == QStringLiteral("pet_category_") + petCategoryName(pet.category));
    }
    m_syncingChips = false;
    m_panel->setPaths(pet.uploadedImagePaths);
}

void OnboardingFormPage::setImageError(bool on) {
    m_imageError = on;
    m_imageErrorLabel->setVisible(on);
}

// Stores the panel's new list and deletes the files it no longer needs. Cropping A to F keeps A,
// because originalsOf names it; cropping again to G drops F; removing the crop drops it here, and
// setPaths clears the original.
void OnboardingFormPage::updateImages(const QStringList& paths) {
    DraftPetNotifier& draft = m_scope.draftPetProvider();
    QStringList dropped;
    const QStringList framedFrom = m_panel->originalsOf(paths);
    // Has to run before setUploadedImages, as it compares the new list with the one the draft
    // still holds.
    for (const QString& held : draft.state().uploadedImagePaths) {
        if (!paths.contains(held) && !framedFrom.contains(held)) dropped << held;
    }
    draft.setUploadedImages(paths);
    deleteUploadCopies(dropped); // a photo removed from the form leaves nothing behind
    if (!paths.isEmpty()) {
        // The first photo serves as the avatar, so removing or cropping it moves the avatar to
        // whatever now comes first.
        draft.setAvatarPath(paths.first());
        if (m_imageError) setImageError(false);
    }
}

// Checks name and photos together before returning, so both errors can appear at once. Only a
// valid form writes the name to the draft and moves on.
void OnboardingFormPage::submit() {
    const bool nameOk = isValidPetName(m_name->text());
    const bool hasPhotos = !m_scope.draftPetProvider().state().uploadedImagePaths.isEmpty();
    m_nameError->setText(nameOk ? QString() : QStringLiteral("名字需要 1–8 个字"));
    m_nameError->setVisible(!nameOk);
    setImageError(!hasPhotos);
    if (!nameOk || !hasPhotos) return;
    DraftPetNotifier& draft = m_scope.draftPetProvider();
    draft.setName(m_name->text().trimmed());
    draft.setAge(QString());
    draft.setPersonality(QString());
    // Comes last so that the draft is complete by the time the wizard leaves this page for the
    // version step.
    m_scope.wizardStepProvider().set(1);
}

} // namespace tamora
