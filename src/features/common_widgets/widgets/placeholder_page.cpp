/*
 * Lays out a page once, in its constructor: a centred title over a wrapped note, both owned by the
 * page through Qt's parent links.
 */
#include "features/common_widgets/widgets/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tamora {

PlaceholderPage::PlaceholderPage(const QString& objectName, const QString& title, const QString& detail,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    // This stretch and the one after the note share the spare height equally, which keeps the two
    // labels together in the vertical middle.
    layout->addStretch();
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("placeholder_title"));
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPointSize(18);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* note = new QLabel(QStringLiteral("（建设中）") + detail, this);
    note->setObjectName(QStringLiteral("placeholder_note"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
}

} // namespace tamora
