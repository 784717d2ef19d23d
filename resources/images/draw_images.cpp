// Build tool: draws the images of the parameter dialogs and the
// administration program as 8-bit RGBA PNG files, and writes the resource
// file that lists them under the prefix /images.
//
//   draw_images <output directory>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&, double)>; // painter, size in pixels

// Draws the X in two passes: a thick dark grey stroke with round caps, then a thinner, lighter
// stroke over it, raised slightly (ends at 0.74 instead of 0.78, starts at 0.24) to act as a
// highlight. All coordinates are fractions of s, so the shape scales with the image size; at s =
// 48 the outer pen is 7.68 px wide.
void cross(QPainter& p, double s) {
    QPen pen(QColor(110, 110, 110), s * 0.16, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(s * 0.22, s * 0.22), QPointF(s * 0.78, s * 0.78));
    p.drawLine(QPointF(s * 0.78, s * 0.22), QPointF(s * 0.22, s * 0.78));
    pen.setColor(QColor(170, 170, 170));
    pen.setWidthF(s * 0.06);
    p.setPen(pen);
    p.drawLine(QPointF(s * 0.24, s * 0.22), QPointF(s * 0.76, s * 0.74));
    p.drawLine(QPointF(s * 0.76, s * 0.22), QPointF(s * 0.24, s * 0.74));
}

// A wooden door shaded from left to right, with a gold knob and a red arrow pointing right. The
// arrow starts at x 0.50, inside the door (which ends at 0.57), and is drawn last so it lies on
// top of the door.
void door(QPainter& p, double s) {
    QLinearGradient wood(0, 0, s, 0);
    wood.setColorAt(0, QColor(150, 95, 45));
    wood.setColorAt(1, QColor(95, 55, 25));
    p.setPen(QPen(QColor(60, 35, 15), s * 0.03));
    p.setBrush(wood);
    p.drawRect(QRectF(s * 0.12, s * 0.08, s * 0.45, s * 0.84));
    p.setBrush(QColor(230, 200, 80));
    p.drawEllipse(QPointF(s * 0.48, s * 0.52), s * 0.04, s * 0.04);
    QPainterPath arrow;
    arrow.moveTo(s * 0.50, s * 0.44);
    arrow.lineTo(s * 0.74, s * 0.44);
    arrow.lineTo(s * 0.74, s * 0.32);
    arrow.lineTo(s * 0.95, s * 0.52);
    arrow.lineTo(s * 0.74, s * 0.72);
    arrow.lineTo(s * 0.74, s * 0.60);
    arrow.lineTo(s * 0.50, s * 0.60);
    arrow.closeSubpath();
    // The gradient runs over exactly the arrow's vertical extent, 0.32 to 0.72, so the whole red
    // range falls on the arrow.
    QLinearGradient red(0, s * 0.32, 0, s * 0.72);
    red.setColorAt(0, QColor(240, 70, 60));
    red.setColorAt(1, QColor(170, 20, 20));
    p.setPen(QPen(QColor(120, 10, 10), s * 0.02));
    p.setBrush(red);
    p.drawPath(arrow);
}

// Two overlapping rounded bars form the plus. Under QPainterPath's default odd-even fill, the
// square where they overlap would be left unfilled. simplified() merges them into one outline, so
// the centre is filled and no border is drawn across it.
void plus(QPainter& p, double s) {
    QLinearGradient blue(0, 0, 0, s);
    blue.setColorAt(0, QColor(90, 150, 240));
    blue.setColorAt(1, QColor(20, 70, 170));
    p.setPen(QPen(QColor(15, 45, 120), s * 0.03));
    p.setBrush(blue);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(s * 0.38, s * 0.1, s * 0.24, s * 0.8), s * 0.05, s * 0.05);
    shape.addRoundedRect(QRectF(s * 0.1, s * 0.38, s * 0.8, s * 0.24), s * 0.05, s * 0.05);
    p.drawPath(shape.simplified());
}

void card(QPainter& p, double s) {
    // A board with chips, a bracket at the left and gold contacts at the bottom.
    p.setPen(QPen(QColor(20, 80, 40), s * 0.01));
    QLinearGradient board(0, 0, s, s);
    board.setColorAt(0, QColor(60, 160, 90));
    board.setColorAt(1, QColor(25, 110, 55));
    p.setBrush(board);
    p.drawRect(QRectF(s * 0.12, s * 0.22, s * 0.84, s * 0.5));
    p.setBrush(QColor(180, 180, 190));
    p.drawRect(QRectF(s * 0.04, s * 0.14, s * 0.08, s * 0.72));
    // Fourteen contacts, 0.045 apart. The last one starts at 0.30 + 13 * 0.045 = 0.885 and ends at
    // 0.915, inside the board's right edge at 0.96.
    for (int i = 0; i < 14; ++i) {
        p.setBrush(QColor(220, 180, 60));
        p.drawRect(QRectF(s * (0.30 + i * 0.045), s * 0.72, s * 0.03, s * 0.08));
    }
    p.setBrush(QColor(30, 30, 35));
    p.drawRect(QRectF(s * 0.24, s * 0.32, s * 0.22, s * 0.22));
    p.drawRect(QRectF(s * 0.56, s * 0.30, s * 0.14, s * 0.12));
    p.drawRect(QRectF(s * 0.76, s * 0.30, s * 0.12, s * 0.12));
    p.setPen(QPen(QColor(200, 220, 200), s * 0.008));
    // Five light traces at y = 0.48, 0.52, ..., 0.64, to the right of the large chip.
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(s * 0.50, s * (0.48 + i * 0.04)), QPointF(s * 0.90, s * (0.48 + i * 0.04)));
}

// A trident symbol: a vertical stem with a triangular head, two branches ending in a round and a
// square tip, and a round foot.
void usb(QPainter& p, double s) {
    QPen pen(QColor(40, 40, 40), s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(s * 0.5, s * 0.15), QPointF(s * 0.5, s * 0.82));
    p.drawPolyline(QPolygonF({QPointF(s * 0.5, s * 0.62), QPointF(s * 0.25, s * 0.45), QPointF(s * 0.25, s * 0.35)}));
    p.drawPolyline(QPolygonF({QPointF(s * 0.5, s * 0.7), QPointF(s * 0.75, s * 0.52), QPointF(s * 0.75, s * 0.42)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    p.drawPolygon(QPolygonF({QPointF(s * 0.5, s * 0.03), QPointF(s * 0.38, s * 0.2), QPointF(s * 0.62, s * 0.2)}));
    p.drawEllipse(QPointF(s * 0.5, s * 0.85), s * 0.1, s * 0.1);
    p.setBrush(QColor(0, 110, 190));
    p.drawEllipse(QPointF(s * 0.25, s * 0.3), s * 0.08, s * 0.08);
    p.drawRect(QRectF(s * 0.68, s * 0.3, s * 0.14, s * 0.14));
}

// Eight teeth, each a rectangle placed above the origin and rotated by i * 45° about the centre. A
// tooth spans 0.28 to 0.48 from the centre and the body radius is 0.34, so teeth and body overlap.
// simplified() merges them into one outline, and subtracted() then cuts out the hole of radius
// 0.13.
void gear(QPainter& p, double s) {
    QPainterPath teeth;
    const double c = s / 2;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        QPainterPath tooth;
        tooth.addRect(QRectF(-s * 0.08, -s * 0.48, s * 0.16, s * 0.2));
        QTransform t;
        t.translate(c, c);
        t.rotateRadians(a);
        teeth.addPath(t.map(tooth));
    }
    teeth.addEllipse(QPointF(c, c), s * 0.34, s * 0.34);
    QPainterPath hole;
    hole.addEllipse(QPointF(c, c), s * 0.13, s * 0.13);
    // The gradient's centre is shifted toward the upper left, so the metal looks lit from there.
    QRadialGradient metal(QPointF(c * 0.8, c * 0.8), s * 0.6);
    metal.setColorAt(0, QColor(200, 200, 200));
    metal.setColorAt(1, QColor(100, 100, 100));
    p.setPen(QPen(QColor(70, 70, 70), s * 0.04));
    p.setBrush(metal);
    p.drawPath(teeth.simplified().subtracted(hole));
}

// Returns a drawing that captures both colours by value, so one function serves all four status
// dots and each closure outlives this call. The border is the dark colour darkened further.
Drawing disc(QColor light, QColor dark) {
    return [=](QPainter& p, double s) {
        QRadialGradient shade(QPointF(s * 0.38, s * 0.35), s * 0.55);
        shade.setColorAt(0, light);
        shade.setColorAt(1, dark);
        p.setPen(QPen(dark.darker(150), s * 0.06));
        p.setBrush(shade);
        p.drawEllipse(QPointF(s / 2, s / 2), s * 0.42, s * 0.42);
    };
}

// One output image: name is used both as the PNG file name and as its entry in images.qrc; size is
// the edge in pixels of the square image.
struct Image {
    const char* name;
    int size;
    Drawing draw;
};

} // namespace

// Exits with 2 on wrong usage and 1 when the resource file or any PNG cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_images <output directory>\n");
        return 2;
    }
    const QString directory = QString::fromLocal8Bit(argv[1]);
    const Image images[] = {
        {"close.png", 48, cross},
        {"exit.png", 48, door},
        {"add.png", 48, plus},
        {"pci.png", 128, card},
        {"usb.png", 32, usb},
        {"alias.png", 16, gear},
        {"device_available.png", 16, disc(QColor(140, 240, 120), QColor(20, 130, 30))},
        {"device_occupied.png", 16, disc(QColor(255, 240, 120), QColor(200, 150, 0))},
        {"device_disconnected.png", 16, disc(QColor(255, 130, 120), QColor(170, 20, 20))},
        {"device_unknown.png", 16, disc(QColor(220, 220, 220), QColor(110, 110, 110))},
    };
    // The resource file is opened first and gets an entry only after the matching PNG has been
    // saved, so it names only files that were written.
    QFile list(directory + "/images.qrc");
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "draw_images: cannot write %s\n", qPrintable(list.fileName()));
        return 1;
    }
    QTextStream qrc(&list);
    qrc << "<RCC>\n  <qresource prefix=\"/images\">\n";
    for (const Image& image : images) {
        // Each image starts fully transparent, so pixels the drawing does not touch have alpha 0
        // in the PNG.
        QImage picture(image.size, image.size, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        image.draw(painter, image.size);
        // The painter has to be ended before the image is saved, so that all painting has reached
        // the image.
        painter.end();
        const QString file = directory + "/" + image.name;
        if (!picture.save(file, "PNG")) {
            std::fprintf(stderr, "draw_images: cannot write %s\n", qPrintable(file));
            return 1;
        }
        // Names are relative to the directory of images.qrc, so with the prefix a file is reached
        // as /images/<name>.
        qrc << "    <file>" << image.name << "</file>\n";
    }
    qrc << "  </qresource>\n</RCC>\n";
    return 0;
}
