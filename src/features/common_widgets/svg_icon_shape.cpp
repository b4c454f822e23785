/*
 * Reads a small part of SVG into filled painter paths and draws them scaled into a rectangle.
 * parseSvgIcon() walks the XML with a stack of matrices, one per open element, and maps each path
 * into view box coordinates as it is read. Path data, transform arguments and the view box all go
 * through the same number reader. An unsupported or malformed piece makes the parsers return
 * nullopt up to the caller, so a half-read icon is never handed out. paintSvgIcon() then needs no
 * knowledge of elements or transforms.
 */
#include "features/common_widgets/svg_icon_shape.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTransform>
#include <QXmlStreamReader>

#include <cmath>

namespace tamora {

namespace {

// Reads the numbers and command letters of path data ("M10-5.5.5z": M, 10, -5.5, .5, z).
class PathData {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit PathData(QStringView text) : m_text(text) {}

    void skipSeparators() {
        while (m_pos < m_text.size() && (m_text[m_pos].isSpace() || m_text[m_pos] == u',')) ++m_pos;
    }
    bool atEnd() {
        skipSeparators();
        return m_pos >= m_text.size();
    }
    // Looks at one character only. A lone "-" passes here and is then refused by number().
    bool atNumber() {
        skipSeparators();
        if (m_pos >= m_text.size()) return false;
        const QChar c = m_text[m_pos];
        return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
    }
    // Does no bounds check: call it only after atEnd() returned false. It returns whatever
    // character is next, and the caller decides whether that is a command.
    QChar command() {
        skipSeparators();
        return m_text[m_pos++];
    }
    // Finds the end of the number by hand because numbers may touch: in "10-5.5.5" a sign or a
    // second dot starts the next one. The position moves only on success.
    std::optional<double> number() {
        skipSeparators();
        qsizetype end = m_pos;
        if (end < m_text.size() && (m_text[end] == u'-' || m_text[end] == u'+')) ++end;
        bool digits = false;
        while (end < m_text.size() && m_text[end].isDigit()) ++end, digits = true;
        if (end < m_text.size() && m_text[end] == u'.') {
            ++end;
            while (end < m_text.size() && m_text[end].isDigit()) ++end, digits = true;
        }
        // At least one digit is needed on either side of the dot, so "-" and "." are refused.
        if (!digits) return std::nullopt;
        // The "e" belongs to the number only when digits follow, as in "1e3" or "1e-3"; otherwise
        // it is left unread.
        if (end < m_text.size() && (m_text[end] == u'e' || m_text[end] == u'E')) {
            qsizetype exponent = end + 1;
            if (exponent < m_text.size() && (m_text[exponent] == u'-' || m_text[exponent] == u'+')) ++exponent;
            if (exponent < m_text.size() && m_text[exponent].isDigit()) {
                end = exponent;
                while (end < m_text.size() && m_text[end].isDigit()) ++end;
            }
        }
        bool ok = false;
        const double value = m_text.sliced(m_pos, end - m_pos).toDouble(&ok);
        if (!ok || !std::isfinite(value)) return std::nullopt;
        m_pos = end;
        return value;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Keeps the current point, the start of the subpath, and the last control point with the command
// that set it, for the smooth curves. Empty text gives an empty path; the first error gives
// nullopt.
std::optional<QPainterPath> parsePathData(QStringView d) {
    PathData data(d);
    QPainterPath path;
    QPointF current, start, lastControl;
    QChar previous;
    while (!data.atEnd()) {
        const QChar command = data.command();
        const bool relative = command.isLower();
        const char op = static_cast<char>(command.toUpper().toLatin1());
        // Reads an x y pair. `current` moves only after a whole group is read, so relative points
        // of one curve share an origin: from (10,10), "c1 2 3 4 5 6" gives (11,12), (13,14) and
        // (15,16).
        const auto point = [&](bool offset) -> std::optional<QPointF> {
            const std::optional<double> x = data.number();
            if (!x) return std::nullopt;
            const std::optional<double> y = data.number();
            if (!y) return std::nullopt;
            return offset ? current + QPointF(*x, *y) : QPointF(*x, *y);
        };
        // Takes no arguments. The current point returns to the subpath's start, from which a
        // following relative command is measured.
        if (op == 'Z') {
            path.closeSubpath();
            current = start;
            previous = command;
            continue;
        }
        if (op != 'M' && op != 'L' && op != 'H' && op != 'V' && op != 'C' && op != 'S' && op != 'Q' && op != 'T') {
            return std::nullopt;
        }
        // A command takes as many argument groups as follow it; after a move they are lines.
        bool first = true;
        do {
            if (op == 'M') {
                const std::optional<QPointF> p = point(relative);
                if (!p) return std::nullopt;
                // "M0 0 10 0 10 10" is one move and two lines. Only the move sets `start`, so Z
                // goes back to (0,0).
                if (first) {
                    path.moveTo(*p);
                    start = *p;
                } else {
                    path.lineTo(*p);
                }
                current = *p;
            } else if (op == 'L') {
                const std::optional<QPointF> p = point(relative);
                if (!p) return std::nullopt;
                path.lineTo(*p);
                current = *p;
            } else if (op == 'H' || op == 'V') {
                const std::optional<double> v = data.number();
                if (!v) return std::nullopt;
                // Only one coordinate changes: from (3,4), "h2" leads to (5,4) and "V0" then to
                // (5,0).
                if (op == 'H') {
                    current.setX(relative ? current.x() + *v : *v);
                } else {
                    current.setY(relative ? current.y() + *v : *v);
                }
                path.lineTo(current);
            } else if (op == 'C' || op == 'S') {
                QPointF c1;
                if (op == 'C') {
                    const std::optional<QPointF> p = point(relative);
                    if (!p) return std::nullopt;
                    c1 = *p;
                } else {
                    // A smooth curve mirrors the last control point at the current point: with
                    // (8,6) and (10,10) the new one is (12,14). After a command that is not cubic
                    // there is nothing to mirror, and the current point is used.
                    const char before = static_cast<char>(previous.toUpper().toLatin1());
                    c1 = (before == 'C' || before == 'S') ? 2 * current - lastControl : current;
                }
                const std::optional<QPointF> c2 = point(relative);
                if (!c2) return std::nullopt;
                const std::optional<QPointF> end = point(relative);
                if (!end) return std::nullopt;
                path.cubicTo(c1, *c2, *end);
                // The second control point is the one next to the end, which a following S
                // mirrors.
                lastControl = *c2;
                current = *end;
            } else { // Q, T
                QPointF control;
                if (op == 'Q') {
                    const std::optional<QPointF> p = point(relative);
                    if (!p) return std::nullopt;
                    control = *p;
                } else {
                    // lastControl is shared with the cubic curves, so the previous command must be
                    // checked to avoid mirroring a cubic control point.
                    const char before = static_cast<char>(previous.toUpper().toLatin1());
                    control = (before == 'Q' || before == 'T') ? 2 * current - lastControl : current;
                }
                const std::optional<QPointF> end = point(relative);
                if (!end) return std::nullopt;
                path.quadTo(control, *end);
                // Stores the mirrored point for T as well, so that a chain of T commands keeps
                // mirroring.
                lastControl = control;
                current = *end;
            }
            // Set after each group, not each command, so that the second group of one S or T
            // mirrors the first.
            previous = command;
            first = false;
        } while (data.atNumber());
    }
    return path;
}

// Empty text gives an empty list, not a failure, so callers must check the count. Anything that is
// not a number gives nullopt.
std::optional<QList<double>> numberList(QStringView text) {
    QList<double> values;
    PathData data(text);
    while (!data.atEnd()) {
        const std::optional<double> v = data.number();
        if (!v) return std::nullopt;
        values << *v;
    }
    return values;
}

// An SVG transform list ("translate(10 20) rotate(45 5 5)") as a QTransform.
std::optional<QTransform> parseTransform(QStringView text) {
    static const QRegularExpression item(QStringLiteral(R"(\s*,?\s*([a-zA-Z]+)\s*\(([^)]*)\))"));
    // QTransform applies the left factor of a product first. "translate(10 0) scale(2)" therefore
    // takes (1,0) to (2,0) and then to (12,0).
    QTransform result;
    qsizetype pos = 0;
    const QString owned = text.toString();
    while (pos < owned.size()) {
        // Anchored at `pos`, so stray text between two items is an error and is not skipped over.
        const QRegularExpressionMatch m = item.match(owned, pos, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) {
            if (owned.sliced(pos).trimmed().isEmpty()) break;
            return std::nullopt;
        }
        pos = m.capturedEnd();
        const QString name = m.captured(1);
        const std::optional<QList<double>> args = numberList(m.capturedView(2));
        if (!args) return std::nullopt;
        const QList<double>& a = *args;
        QTransform step;
        if (name == u"translate" && (a.size() == 1 || a.size() == 2)) {
            // A missing second argument means 0 for translate but the same factor for scale:
            // "scale(2)" doubles both axes.
            step.translate(a[0], a.size() == 2 ? a[1] : 0);
        } else if (name == u"scale" && (a.size() == 1 || a.size() == 2)) {
            step.scale(a[0], a.size() == 2 ? a[1] : a[0]);
        } else if (name == u"rotate" && (a.size() == 1 || a.size() == 3)) {
            // QTransform calls take effect on a point in reverse order: the centre moves to the
            // origin, the turn happens, the centre moves back. "rotate(90 5 5)" takes (10,5) to
            // (5,10).
            if (a.size() == 3) step.translate(a[1], a[2]);
            step.rotate(a[0]);
            if (a.size() == 3) step.translate(-a[1], -a[2]);
        } else if (name == u"matrix" && a.size() == 6) {
            step = QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
        } else {
            return std::nullopt;
        }
        // Each item of the list acts inside the coordinates the items before it set up.
        result = step * result;
    }
    return result;
}

// No attribute means the identity; nullopt is kept for a transform that cannot be read.
std::optional<QTransform> elementTransform(const QXmlStreamAttributes& attributes) {
    if (!attributes.hasAttribute(QStringLiteral("transform"))) return QTransform();
    return parseTransform(attributes.value(QStringLiteral("transform")));
}

} // namespace

std::optional<SvgIconShape> parseSvgIcon(const QByteArray& svg) {
    QXmlStreamReader xml(svg);
    SvgIconShape shape;
    QList<QTransform> transforms; // one per open element
    bool sawRoot = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Undoes the push made at the matching start element.
            transforms.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        // Anything that would be drawn with more than a fill of the one colour is refused.
        for (const char* unsupported : {"stroke", "style", "opacity", "fill-opacity", "clip-path", "mask", "filter"}) {
            const QString attribute = QString::fromLatin1(unsupported);
            // Only the value "none" is let through, so even opacity="1" is refused.
            if (attributes.hasAttribute(attribute) && attributes.value(attribute) != u"none") return std::nullopt;
        }
        const std::optional<QTransform> own = elementTransform(attributes);
        if (!own) return std::nullopt;
        const QTransform parent = transforms.isEmpty() ? QTransform() : transforms.last();
        // The element's own transform acts first, then those of its ancestors.
        transforms << (*own * parent);
        if (!sawRoot) {
            if (name != u"svg") return std::nullopt;
            sawRoot = true;
            const std::optional<QList<double>> box = numberList(attributes.value(QStringLiteral("viewBox")));
            // Both sizes must be positive because paintSvgIcon() divides by them.
            if (box && box->size() == 4 && (*box)[2] > 0 && (*box)[3] > 0) {
                shape.viewBox = QRectF((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
            } else {
                // Without a usable view box, plain numbers for width and height serve instead.
                // "24px" does not convert, reads as 0 and is refused below.
                const double width = attributes.value(QStringLiteral("width")).toDouble();
                const double height = attributes.value(QStringLiteral("height")).toDouble();
                if (!(width > 0 && height > 0)) return std::nullopt;
                shape.viewBox = QRectF(0, 0, width, height);
            }
        } else if (name == u"g") {
            // a group: only its transform matters
        } else if (name == u"path") {
            // The path is left out, but its matrix stays on the stack until its end element
            // arrives. Other fill values are not examined, as the painter's brush gives the
            // colour.
            if (attributes.value(QStringLiteral("fill")) == u"none") continue;
            std::optional<QPainterPath> path = parsePathData(attributes.value(QStringLiteral("d")));
            if (!path) return std::nullopt;
            path->setFillRule(attributes.value(QStringLiteral("fill-rule")) == u"evenodd" ? Qt::OddEvenFill
                                                                                          : Qt::WindingFill);
            QPainterPath placed = transforms.last().map(*path);
            // Set again on the mapped path so that the rule does not depend on map() carrying it
            // over.
            placed.setFillRule(path->fillRule());
            shape.paths << placed;
        } else if (name == u"title" || name == u"desc" || name == u"metadata") {
            xml.skipCurrentElement();
            // skipCurrentElement() also consumes the end element, so the pop at the top of the
            // loop will not happen for this one.
            transforms.removeLast();
        } else {
            return std::nullopt;
        }
    }
    // The loop also ends on an XML error, so a file broken after its last path is still refused
    // here.
    if (xml.hasError() || !sawRoot) return std::nullopt;
    return shape;
}

void paintSvgIcon(QPainter& painter, const SvgIconShape& shape, const QRectF& target) {
    if (shape.viewBox.isEmpty() || target.isEmpty()) return;
    // The smaller ratio makes the whole box fit: 24x24 into 48x32 is drawn as 32x32, with 8 left
    // free on each side.
    const double scale = std::min(target.width() / shape.viewBox.width(), target.height() / shape.viewBox.height());
    const QSizeF drawn = shape.viewBox.size() * scale;
    painter.save();
    painter.translate(target.x() + (target.width() - drawn.width()) / 2,
                      target.y() + (target.height() - drawn.height()) / 2);
    painter.scale(scale, scale);
    // Applied to the points first, before scaling: for the view box "0 -960 960 960" it brings the
    // corner (0,-960) to the origin.
    painter.translate(-shape.viewBox.topLeft());
    // A pen would add an outline and thicken the symbol; save() and restore() give the caller its
    // own pen and transform back.
    painter.setPen(Qt::NoPen);
    for (const QPainterPath& path : shape.paths) painter.drawPath(path);
    painter.restore();
}

} // namespace tamora
