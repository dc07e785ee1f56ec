/*
 * Draws every picture with QPainter at run time, from a shared palette. Each icon is built by
 * handing a drawing lambda to DrawIcon, which paints it on a transparent 24-pixel canvas. The
 * lambdas combine the shape helpers Document, Folder, Badge and Padlock. The header pieces paint
 * over the tiled HeaderStrip, so the strip placed between them matches their background.
 */
#include "ui/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace sealdoc {

namespace {

const QColor Ink(52, 58, 70);
const QColor Paper(250, 251, 253);
const QColor Accent(32, 96, 176);
const QColor Seal(20, 140, 80);
const QColor Danger(196, 48, 48);
const QColor Gold(240, 190, 60);

// Every icon lambda and Badge use fixed coordinates in this 24 by 24 pixel space.
constexpr int IconSize = 24;

QPixmap Canvas(int width, int height) {
    QPixmap pixmap(width, height);
    // A new QPixmap's contents are undefined, so it is cleared to transparent to let the button
    // show through around the shape.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon DrawIcon(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap = Canvas(IconSize, IconSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting is ended before the pixmap is wrapped, so the icon holds the finished picture.
    painter.end();
    return QIcon(pixmap);
}

// A sheet of paper with a folded corner.
void Document(QPainter& painter, const QRectF& r) {
    QPainterPath sheet;
    // The folded corner is 30% of the width: for the header's 40 by 52 sheet at (16, 12) it is 12
    // pixels. The text lines then start at y = 27 and repeat every 3 pixels while y < 62, giving
    // 12 lines.
    const double fold = r.width() * 0.3;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    painter.setPen(QPen(Ink, 1.2));
    painter.setBrush(Paper);
    painter.drawPath(sheet);
    painter.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    painter.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
    painter.setPen(QPen(QColor(170, 178, 190), 1));
    for (double y = r.top() + fold + 3; y < r.bottom() - 2; y += 3)
        painter.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
}

void Folder(QPainter& painter, const QRectF& r) {
    QPainterPath shape;
    shape.moveTo(r.left(), r.top() + 3);
    shape.lineTo(r.left() + r.width() * 0.4, r.top() + 3);
    shape.lineTo(r.left() + r.width() * 0.48, r.top());
    shape.lineTo(r.right(), r.top());
    shape.lineTo(r.right(), r.bottom());
    shape.lineTo(r.left(), r.bottom());
    shape.closeSubpath();
    painter.setPen(QPen(QColor(150, 110, 30), 1.2));
    painter.setBrush(Gold);
    painter.drawPath(shape);
    painter.setBrush(QColor(250, 214, 110));
    // The lighter front is drawn over the body from 5 pixels below the top. This leaves the
    // 3-pixel tab and a 2-pixel strip of the darker back showing above it. The pen is still set,
    // so the front is outlined too.
    painter.drawRect(QRectF(r.left(), r.top() + 5, r.width(), r.height() - 5));
}

// A round badge with a plus, minus or cross in the lower right corner.
void Badge(QPainter& painter, const QColor& colour, char sign) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The badge is centred at (17.5, 17.5) with radius 6, reaching from 11.5 to 23.5 in the lower
    // right of the 24-pixel icon.
    painter.drawEllipse(QPointF(17.5, 17.5), 6, 6);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    if (sign == 'x') {
        painter.drawLine(QPointF(15, 15), QPointF(20, 20));
        painter.drawLine(QPointF(20, 15), QPointF(15, 20));
        return;
    }
    painter.drawLine(QPointF(14.5, 17.5), QPointF(20.5, 17.5));
    if (sign == '+') painter.drawLine(QPointF(17.5, 14.5), QPointF(17.5, 20.5));
}

void Padlock(QPainter& painter, const QRectF& body, const QColor& colour) {
    // All sizes scale with the body width. For w = 26 the pen is 3.64, and the shackle is 15.6
    // wide and 23.4 high, its top 14.3 above the body.
    const double w = body.width();
    painter.setPen(QPen(colour, w * 0.14));
    painter.setBrush(Qt::NoBrush);
    const QRectF shackle(body.left() + w * 0.2, body.top() - w * 0.55, w * 0.6, w * 0.9);
    // Qt arc angles are in sixteenths of a degree, so this draws the upper half from 0 to 180
    // degrees. The legs then run from the arc's middle height down to the body.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.left(), shackle.center().y()),
                     QPointF(shackle.left(), body.top()));
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()),
                     QPointF(shackle.right(), body.top()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(body, w * 0.12, w * 0.12);
    painter.setBrush(Gold);
    painter.drawEllipse(QPointF(body.center().x(), body.center().y() - w * 0.06), w * 0.1, w * 0.1);
}

} // namespace

QPixmap TArtwork::HeaderStrip() {
    QPixmap pixmap(8, HeaderHeight);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, HeaderHeight);
    gradient.setColorAt(0, QColor(28, 62, 112));
    // The blue switches almost at once to gold at 92–93%, leaving a gold band about 5.6 pixels
    // high along the bottom of the 80-pixel strip.
    gradient.setColorAt(0.92, QColor(44, 98, 168));
    gradient.setColorAt(0.93, QColor(240, 190, 60));
    gradient.setColorAt(1, QColor(240, 190, 60));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

QPixmap TArtwork::HeaderLeft() {
    QPixmap pixmap(330, HeaderHeight);
    QPainter painter(&pixmap);
    // The strip is tiled first so this piece's background matches the strip tiled between the
    // pieces.
    painter.drawTiledPixmap(pixmap.rect(), HeaderStrip());
    painter.setRenderHint(QPainter::Antialiasing);
    Document(painter, QRectF(16, 12, 40, 52));
    Padlock(painter, QRectF(38, 40, 26, 22), Seal);
    painter.setPen(Qt::white);
    QFont title("Verdana", 20, QFont::Bold);
    painter.setFont(title);
    painter.drawText(QRectF(78, 10, 250, 36), Qt::AlignLeft | Qt::AlignVCenter, "Zud Ideruredid");
    QFont subtitle("Verdana", 9);
    painter.setFont(subtitle);
    painter.setPen(QColor(220, 230, 245));
    painter.drawText(QRectF(80, 44, 250, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     "Keelwise \u2022 PDF protection in batches");
    return pixmap;
}

QPixmap TArtwork::HeaderRight() {
    QPixmap pixmap(150, HeaderHeight);
    QPainter painter(&pixmap);
    painter.drawTiledPixmap(pixmap.rect(), HeaderStrip());
    painter.setRenderHint(QPainter::Antialiasing);
    // Each sheet sits 18 pixels right and 4 lower than the one before and is drawn over it. The
    // padlock then goes on the last sheet.
    for (int i = 0; i < 3; ++i) Document(painter, QRectF(40 + i * 18, 10 + i * 4, 34, 44));
    Padlock(painter, QRectF(104, 42, 22, 18), Seal);
    return pixmap;
}

QIcon TArtwork::AddFiles() {
    return DrawIcon([](QPainter& p) {
        Document(p, QRectF(3, 1.5, 15, 19));
        Badge(p, Seal, '+');
    });
}

QIcon TArtwork::AddFolder() {
    return DrawIcon([](QPainter& p) {
        Folder(p, QRectF(1.5, 4, 19, 14));
        Badge(p, Seal, '+');
    });
}

QIcon TArtwork::Remove() {
    return DrawIcon([](QPainter& p) {
        Document(p, QRectF(3, 1.5, 15, 19));
        Badge(p, Danger, '-');
    });
}

QIcon TArtwork::ClearAll() {
    return DrawIcon([](QPainter& p) {
        Document(p, QRectF(1.5, 1.5, 12, 16));
        Document(p, QRectF(5.5, 4, 12, 16));
        Badge(p, Danger, 'x');
    });
}

QIcon TArtwork::Help() {
    return DrawIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Accent);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setPen(Qt::white);
        QFont font("Verdana", 12, QFont::Bold);
        // The pixel size replaces the point size given above, so the mark is 15 pixels whatever
        // the screen's resolution.
        font.setPixelSize(15);
        p.setFont(font);
        p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, "?");
    });
}

QIcon TArtwork::Settings() {
    return DrawIcon([](QPainter& p) {
        // Drawing is centred at the icon's middle. The eight teeth, each turned a further 45
        // degrees, complete a full turn.
        p.translate(12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 118, 130));
        for (int i = 0; i < 8; ++i) {
            p.drawRoundedRect(QRectF(-2.5, -11, 5, 6), 1, 1);
            p.rotate(45);
        }
        // The body's radius 7.5 overlaps the teeth's inner ends at 5 from the centre, joining them
        // into one wheel.
        p.drawEllipse(QPointF(0, 0), 7.5, 7.5);
        p.setBrush(Paper);
        p.drawEllipse(QPointF(0, 0), 3, 3);
    });
}

QIcon TArtwork::Browse() {
    return DrawIcon([](QPainter& p) {
        Folder(p, QRectF(1.5, 4, 19, 14));
        p.setPen(QPen(Ink, 1.6));
        p.setBrush(Paper);
        // A magnifying glass over the folder: a lens of radius 4 and a diagonal handle out to the
        // corner.
        p.drawEllipse(QPointF(15, 14), 4, 4);
        p.drawLine(QPointF(18, 17), QPointF(22, 21));
    });
}

QIcon TArtwork::Open() {
    return DrawIcon([](QPainter& p) {
        Folder(p, QRectF(1.5, 4, 19, 14));
        p.setPen(QPen(Accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // An arrow pointing up and right out of the folder, its two heads meeting at (18, 7).
        p.drawLine(QPointF(9, 16), QPointF(18, 7));
        p.drawLine(QPointF(12, 7), QPointF(18, 7));
        p.drawLine(QPointF(18, 7), QPointF(18, 13));
    });
}

QIcon TArtwork::Encrypt() {
    return DrawIcon([](QPainter& p) {
        Document(p, QRectF(2, 1.5, 14, 19));
        Padlock(p, QRectF(11, 13, 11, 9), Seal);
    });
}

QIcon TArtwork::Eye() {
    return DrawIcon([](QPainter& p) {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // Two quadratic curves through (12, 2) and (12, 22) meet at both ends and form the almond
        // outline.
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.setPen(QPen(Ink, 1.5));
        p.setBrush(Paper);
        p.drawPath(eye);
        p.setPen(Qt::NoPen);
        p.setBrush(Accent);
        p.drawEllipse(QPointF(12, 12), 4, 4);
        p.setBrush(Ink);
        p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
    });
}

QPixmap TArtwork::AboutBackground(int width, int height) {
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, QColor(28, 62, 112));
    gradient.setColorAt(0.45, QColor(44, 98, 168));
    // The hard switch at 45% splits the picture into a blue band for the mark and titles and a
    // light area below. With height 200 the band ends at 90, below the subtitle's bottom at 74.
    gradient.setColorAt(0.451, Paper);
    gradient.setColorAt(1, QColor(232, 236, 242));
    painter.fillRect(pixmap.rect(), gradient);
    Document(painter, QRectF(24, 18, 44, 56));
    Padlock(painter, QRectF(50, 48, 26, 22), Seal);
    painter.setPen(Qt::white);
    painter.setFont(QFont("Verdana", 20, QFont::Bold));
    painter.drawText(QRectF(92, 18, width - 100, 36), Qt::AlignLeft | Qt::AlignVCenter,
                     "Zud Ideruredid");
    painter.setFont(QFont("Verdana", 9));
    painter.setPen(QColor(220, 230, 245));
    painter.drawText(QRectF(94, 54, width - 100, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     "Keelwise \u2022 PDF protection in batches");
    painter.setPen(QPen(QColor(150, 160, 175), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel offset puts the one-pixel border exactly on the outermost pixel rows and
    // columns.
    painter.drawRect(QRectF(0.5, 0.5, width - 1, height - 1));
    return pixmap;
}

} // namespace sealdoc
