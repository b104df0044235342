// Usage: artgen <output dir>   (writes dragdict's images into it, e.g. app/images)

#include "gifwriter.h"
#include "littleendian.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <climits>
#include <cstdio>

namespace {

// Flat colours of the indicator creature. The GIF palette holds these exactly,
// plus blends of every pair so that antialiased seams survive quantisation.
enum Ink {
    // Each enumerator indexes inks. Because gifPalette appends inks first, it is also the GIF
    // palette index of that colour. InkCount (15) must stay last, since it sizes inks.
    Outline, Body, BodyShade, Belly, White, Blush, Mouth, Tongue,
    Tear, TearLight, Box, BoxDark, BoxLight, BoxInside, Motion, InkCount
};

// Plain 0xRRGGBB values with no alpha byte; the callers read only the red, green and blue
// channels.
const QRgb inks[InkCount] = {
    0x3b2c4f, 0x8fd86e, 0x63b553, 0xe3f7c8, 0xffffff, 0xff9bb0, 0x8c2740,
    0xff6b81, 0x4fb3f2, 0xc4ebff, 0xd59c5c, 0xa86b34, 0xecc58e, 0x6e4320,
    0x9aa3b5,
};

// QColor built from a QRgb ignores the alpha byte, so every ink is opaque.
QColor ink(Ink i) { return QColor(inks[i]); }

const int transparentIndex = 255;

// Layout of the palette: the 15 inks at 0–14, then 105 pairs with two blends each at 15–224, then
// 30 greys at 225–254, then the transparent entry at 255.
QVector<QRgb> gifPalette()
{
    QVector<QRgb> pal;
    // Rebuilding each colour with qRgb sets the alpha byte that inks lacks to 0xff.
    for (QRgb c : inks)
        pal.append(qRgb(qRed(c), qGreen(c), qBlue(c)));
    for (int a = 0; a < InkCount; ++a) {
        for (int b = a + 1; b < InkCount; ++b) {
            for (int step = 1; step <= 2; ++step) {
                // Step 1 weights the two colours 2:1 and step 2 weights them 1:2, and the +1
                // rounds. For the reds of Outline (59) and Body (143), the results are 262/3 = 87
                // and 346/3 = 115.
                auto mix = [&](int ca, int cb) { return (ca * (3 - step) + cb * step + 1) / 3; };
                pal.append(qRgb(mix(qRed(inks[a]), qRed(inks[b])),
                                mix(qGreen(inks[a]), qGreen(inks[b])),
                                mix(qBlue(inks[a]), qBlue(inks[b]))));
            }
        }
    }
    // Fill the rest with a grey ramp.
    const int greys = transparentIndex - pal.size();
    // With 30 greys, v runs 0, 8, 17, … 255 in steps of 255/29. The ramp needs at least two greys,
    // which holds for 15 inks.
    for (int i = 0; i < greys; ++i) {
        const int v = i * 255 / (greys - 1);
        pal.append(qRgb(v, v, v));
    }
    // quantise never matches against this entry, so index 255 only ever marks transparent pixels.
    pal.append(qRgb(255, 255, 255));    // the transparent entry
    Q_ASSERT(pal.size() == 256);
    return pal;
}

// Pixels with alpha below 128 keep index 255. Every other pixel gets the nearest of entries 0–254
// by a weighted squared RGB distance. The result is memoised per colour, because drawn frames
// repeat a few colours many times.
QByteArray quantise(const QImage &frame, const QVector<QRgb> &pal)
{
    // Converting to ARGB32 un-premultiplies the pixels, so the RGB values compared below are
    // straight colours, not values scaled down by coverage.
    const QImage img = frame.convertToFormat(QImage::Format_ARGB32);
    // Starting every index as transparent means the skipped pixels need no write.
    QByteArray out(img.width() * img.height(), char(transparentIndex));
    QHash<QRgb, int> cache;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = line[x];
            // GIF transparency is all or nothing.
            if (qAlpha(px) < 128)
                continue;
            // Alpha is forced to 0xff in the key because matching uses RGB only; pixels that
            // differ only in alpha, both at 128 or above, share one cache entry.
            const QRgb key = px | 0xff000000;
            auto it = cache.constFind(key);
            if (it == cache.constEnd()) {
                int best = 0;
                long bestDist = LONG_MAX;
                for (int i = 0; i < transparentIndex; ++i) {
                    const long dr = qRed(px) - qRed(pal[i]);
                    const long dg = qGreen(px) - qGreen(pal[i]);
                    const long db = qBlue(px) - qBlue(pal[i]);
                    // Green counts most, then blue, then red. An exact ink gives d = 0 and wins.
                    // The largest possible d is 9 × 255² = 585225. Because the comparison is
                    // strict, ties keep the lowest index.
                    const long d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
                    if (d < bestDist) {
                        bestDist = d;
                        best = i;
                    }
                }
                it = cache.insert(key, best);
            }
            out[y * img.width() + x] = char(it.value());
        }
    }
    return out;
}

QImage blankImage(int size)
{
    // Painters draw into premultiplied ARGB. The transparent fill leaves alpha 0 wherever nothing
    // is drawn, and those pixels later become GIF transparency or zero alpha in PNG and ICO.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

const qreal lineWidth = 2.4;

QPen outlinePen(qreal width = lineWidth)
{
    return QPen(ink(Outline), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void fillOutlined(QPainter &p, const QPainterPath &path, const QColor &fill)
{
    // Filling and stroking in one drawPath centres the outline on the edge, so half of lineWidth
    // lies outside the shape.
    p.setPen(outlinePen());
    p.setBrush(fill);
    p.drawPath(path);
}

QPainterPath ellipse(qreal cx, qreal cy, qreal rx, qreal ry)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), rx, ry);
    return path;
}

// A rounded limb from `from` to `to`.
QPainterPath capsule(QPointF from, QPointF to, qreal width)
{
    // The stroke outline of a segment with round caps: for width 10 it is a bar with half-circle
    // ends of radius 5. simplified() merges the overlapping pieces into one contour, so the
    // outline pen draws no inner seams.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath line(from);
    line.lineTo(to);
    return stroker.createStroke(line).simplified();
}

void drawEars(QPainter &p, qreal cx, qreal top)
{
    // The loop draws a mirrored pair, with side −1 for the left ear and +1 for the right. Callers
    // draw the ears before the body so that the body hides their base.
    for (int side : {-1, 1}) {
        QPainterPath ear;
        const qreal x = cx + side * 15;
        // Each ear is a curved triangle. It runs from an inner base point 12 below top, through a
        // control point 6 above top, to an outer base point 10 below top. A pink inner spot is
        // then added.
        ear.moveTo(x - side * 8, top + 12);
        ear.quadTo(x + side * 1, top - 6, x + side * 8, top + 10);
        ear.closeSubpath();
        fillOutlined(p, ear, ink(Body));
        p.setPen(Qt::NoPen);
        p.setBrush(ink(Blush));
        p.drawEllipse(QPointF(x + side * 0.8, top + 6), 2.3, 3.2);
    }
}

// Fills an ellipse, cut to the inside of `outer`.
void fillInside(QPainter &p, const QPainterPath &outer, QPointF centre, qreal rx, qreal ry,
                const QColor &color)
{
    // setClipPath with IntersectClip narrows any clip already set. restore() drops the clip again,
    // so later drawing is not cut to outer.
    p.save();
    p.setClipPath(outer, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, rx, ry);
    p.restore();
}

// Round body with a shaded lower right and a pale belly.
void drawBody(QPainter &p, qreal cx, qreal cy, qreal rx, qreal ry)
{
    // Paint order matters here. The whole ellipse goes down in shade first. A body-coloured
    // ellipse 2 smaller and shifted 3.5 up-left leaves a shaded crescent on the lower right. The
    // belly is clipped inside. The outline is drawn last with no brush, so it sits over all the
    // fills.
    const QPainterPath body = ellipse(cx, cy, rx, ry);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(BodyShade));
    p.drawPath(body);
    fillInside(p, body, QPointF(cx - 3.5, cy - 3.5), rx - 2, ry - 2, ink(Body));
    fillInside(p, body, QPointF(cx, cy + ry * 0.5), rx * 0.55, ry * 0.42, ink(Belly));
    p.setPen(outlinePen());
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
}

void drawEye(QPainter &p, qreal x, qreal y, qreal rx, qreal ry, bool teary)
{
    // The dark iris goes down first, then the optional tear band clipped to the iris, then two
    // white highlights on top: a large one upper left and a small one lower right.
    p.setPen(Qt::NoPen);
    p.setBrush(ink(Outline));
    p.drawEllipse(QPointF(x, y), rx, ry);
    if (teary) {
        // A wet lower lid.
        fillInside(p, ellipse(x, y, rx, ry), QPointF(x, y + ry * 0.95), rx * 1.1, ry * 0.55,
                   ink(Tear));
    }
    p.setBrush(ink(White));
    p.drawEllipse(QPointF(x - rx * 0.3, y - ry * 0.38), rx * 0.42, ry * 0.36);
    p.drawEllipse(QPointF(x + rx * 0.38, y + ry * 0.3), rx * 0.2, ry * 0.18);
}

void drawBlush(QPainter &p, qreal cx, qreal y, qreal spread)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink(Blush));
    p.drawEllipse(QPointF(cx - spread, y), 4.5, 2.8);
    p.drawEllipse(QPointF(cx + spread, y), 4.5, 2.8);
}

// frame must be 0–3, since it indexes angles and swing.
QImage drawPleasedFrame(int frame)
{
    QImage img = blankImage(100);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // The body sits left of the 100-pixel centre to leave room for the waving arm on the right.
    const qreal cx = 46, cy = 60, rx = 29, ry = 26;

    // Feet and the resting arm sit behind the body.
    fillOutlined(p, ellipse(cx - 12, 86, 9, 5.5), ink(BodyShade));
    fillOutlined(p, ellipse(cx + 12, 86, 9, 5.5), ink(BodyShade));
    fillOutlined(p, capsule(QPointF(cx - 22, 62), QPointF(cx - 31, 73), 10), ink(Body));
    drawEars(p, cx, cy - ry - 5);
    drawBody(p, cx, cy, rx, ry);

    drawEye(p, cx - 10, cy - 7, 4.6, 6, false);
    drawEye(p, cx + 10, cy - 7, 4.6, 6, false);
    drawBlush(p, cx, cy + 2, 18);

    // Wide open smile with a tongue.
    QPainterPath mouth;
    // The top edge bows down slightly from cy+1 to cy+3 at the middle, and the sides curve down to
    // a bottom at cy+13. The tongue is an ellipse centred on that bottom, clipped to the mouth.
    mouth.moveTo(cx - 8, cy + 1);
    mouth.quadTo(cx, cy + 3, cx + 8, cy + 1);
    mouth.quadTo(cx + 7, cy + 13, cx, cy + 13);
    mouth.quadTo(cx - 7, cy + 13, cx - 8, cy + 1);
    mouth.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink(Mouth));
    p.drawPath(mouth);
    fillInside(p, mouth, QPointF(cx, cy + 13), 5.5, 4.5, ink(Tongue));
    p.setPen(outlinePen(2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mouth);

    // The waving arm swings out and back over the four frames.
    static const qreal angles[4] = {66, 50, 34, 50};
    static const int swing[4] = {-1, 1, 1, -1};
    // With the swing signs, the marks sit at a − swing × 16°: 82°, 34°, 18° and 66° for frames
    // 0–3.
    const qreal a = qDegreesToRadians(angles[frame]);
    const QPointF shoulder(cx + 23, cy);
    // The angle is measured anticlockwise from +x on screen; sin is negated because y grows
    // downwards. Frame 2 (34°) puts the hand at about (84.8, 49.4), from the shoulder at (69, 60).
    const QPointF hand = shoulder + QPointF(qCos(a), -qSin(a)) * 19;
    fillOutlined(p, capsule(shoulder, hand, 10), ink(Body));
    fillOutlined(p, ellipse(hand.x(), hand.y(), 6.2, 6.2), ink(Body));

    // Motion marks trail the hand.
    p.setPen(QPen(ink(Motion), 2, Qt::SolidLine, Qt::RoundCap));
    const qreal trail = a - swing[frame] * qDegreesToRadians(16.0);
    // Two short chords at radius 24 and 29, each spanning ±9° around the trail angle.
    for (int i = 0; i < 2; ++i) {
        const qreal r = 24 + i * 5;
        const qreal span = qDegreesToRadians(9.0);
        const QPointF s = shoulder + QPointF(qCos(trail - span), -qSin(trail - span)) * r;
        const QPointF e = shoulder + QPointF(qCos(trail + span), -qSin(trail + span)) * r;
        p.drawLine(s, e);
    }
    return img;
}

QImage drawForlornFrame(int frame)
{
    // Painting runs back to front: flaps, then the far wall, creature, tears, box front over the
    // lower body, and finally the paws on the rim.
    QImage img = blankImage(100);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal cx = 50, cy = 54, rx = 25, ry = 22;
    const qreal rim = 66, bottom = 96, left = 15, right = 85;

    // Side flaps fold outwards behind the box.
    for (int side : {-1, 1}) {
        // For the left flap, the hinge runs from (15, 66) to (20, 55). The fold (−11, −6) pushes
        // the outer edge to (4, 60) and (9, 49). The right flap mirrors this.
        const QPointF hingeLow(side < 0 ? left : right, rim);
        const QPointF hingeHigh(hingeLow.x() - side * 5, rim - 11);
        const QPointF fold(side * 11, -6);
        QPainterPath flap(hingeLow);
        flap.lineTo(hingeHigh);
        flap.lineTo(hingeHigh + fold);
        flap.lineTo(hingeLow + fold);
        flap.closeSubpath();
        fillOutlined(p, flap, ink(BoxLight));
    }
    // Far wall seen through the open top.
    QPainterPath opening;
    // A trapezoid 70 wide at the rim, narrowing to 60 at 11 above it.
    opening.moveTo(left, rim);
    opening.lineTo(left + 5, rim - 11);
    opening.lineTo(right - 5, rim - 11);
    opening.lineTo(right, rim);
    opening.closeSubpath();
    fillOutlined(p, opening, ink(BoxInside));

    drawEars(p, cx, cy - ry - 5);
    drawBody(p, cx, cy, rx, ry);

    // Brows raised in the middle.
    p.setPen(outlinePen(2));
    p.drawLine(QPointF(cx - 15, cy - 11), QPointF(cx - 6, cy - 15));
    p.drawLine(QPointF(cx + 15, cy - 11), QPointF(cx + 6, cy - 15));
    drawEye(p, cx - 9, cy - 5, 4.8, 6, true);
    drawEye(p, cx + 9, cy - 5, 4.8, 6, true);
    drawBlush(p, cx, cy + 3, 16);

    // Wobbly frown.
    QPainterPath frown;
    frown.moveTo(cx - 5, cy + 8);
    frown.quadTo(cx - 2.5, cy + 4.5, cx, cy + 6);
    frown.quadTo(cx + 2.5, cy + 4.5, cx + 5, cy + 8);
    p.setPen(outlinePen(2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frown);

    // Tears stream down the cheeks and drops fly off sideways, one step
    // further out each frame.
    for (int side : {-1, 1}) {
        // The tear stream is a short curve starting at the eye height cy − 1, 13 to each side of
        // centre.
        const qreal x = cx + side * 13;
        const qreal top = cy - 1;
        QPainterPath stream(QPointF(x, top));
        stream.quadTo(x + side * 1.5, top + 5, x + side * 1, top + 9);
        p.setPen(QPen(ink(Tear), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(stream);

        // The drop moves 5 further out each frame along a parabola in y. With top = 53 on the
        // right side (x = 63), the drop centres are (67, 51), (72, 48.2), (77, 47.8) and (82,
        // 49.8).
        const qreal t = frame;
        const qreal dx = x + side * (4 + 5 * t);
        const qreal dy = top - 2 - 4 * t + 1.2 * t * t;
        const qreal r = 2.8;
        QPainterPath drop;
        // A teardrop with its point 2.2 r above dy and a round bottom r below it, built from two
        // mirrored cubic curves.
        drop.moveTo(dx, dy - r * 2.2);
        drop.cubicTo(dx + r * 1.2, dy - r * 0.5, dx + r, dy + r, dx, dy + r);
        drop.cubicTo(dx - r, dy + r, dx - r * 1.2, dy - r * 0.5, dx, dy - r * 2.2);
        p.setPen(QPen(ink(Outline), 1));
        p.setBrush(ink(Tear));
        p.drawPath(drop);
        p.setPen(Qt::NoPen);
        p.setBrush(ink(TearLight));
        p.drawEllipse(QPointF(dx - r * 0.35, dy - r * 0.1), r * 0.3, r * 0.45);
    }

    // Front of the box hides the lower body.
    const QRectF front(left, rim, right - left, bottom - rim);
    p.setPen(Qt::NoPen);
    p.setBrush(ink(Box));
    p.drawRect(front);
    p.setBrush(ink(BoxDark));
    p.drawRect(QRectF(left, bottom - 6, right - left, 6));
    p.setBrush(ink(BoxLight));
    p.drawRect(QRectF(cx - 6, rim, 12, 13));    // tape
    p.setPen(outlinePen());
    p.setBrush(Qt::NoBrush);
    p.drawRect(front);

    // Paws clutch the rim.
    fillOutlined(p, ellipse(cx - 13, rim, 5.5, 4.5), ink(Body));
    fillOutlined(p, ellipse(cx + 13, rim, 5.5, 4.5), ink(Body));
    return img;
}

// One colour, with the shape's coverage as alpha: keeps every pixel's RGB exact.
QImage tinted(const QImage &coverage, const QColor &color)
{
    QImage out(coverage.size(), QImage::Format_ARGB32);
    // The ARGB32 conversion un-premultiplies, so qAlpha reads the coverage as it was painted.
    const QImage cov = coverage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(cov.constScanLine(y));
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            dst[x] = qRgba(color.red(), color.green(), color.blue(), qAlpha(src[x]));
    }
    return out;
}

QImage magnifier(int size)
{
    QImage img = blankImage(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing uses a 64-unit grid scaled to size, always in black; callers recolour the result
    // with tinted.
    p.scale(size / 64.0, size / 64.0);
    const QPointF lens(26, 26);
    const qreal r = 17;
    // Faint glass so the lens reads as one.
    p.setPen(Qt::NoPen);
    // A faint fill of alpha 45 inside the ring, which tinted turns into a light wash of the tint
    // colour.
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawEllipse(lens, r, r);
    p.setPen(QPen(Qt::black, 6.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(lens, r, r);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    // drawArc angles are in sixteenths of a degree, so this is a glint sweeping from 100° to 160°
    // on the upper left of the lens.
    p.drawArc(QRectF(lens.x() - 10.5, lens.y() - 10.5, 21, 21), 100 * 16, 60 * 16);
    p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::FlatCap));
    // A thin neck with flat caps joins the ring to a thick round-capped grip running from (43, 43)
    // to (56, 56).
    p.drawLine(QPointF(37.5, 37.5), QPointF(42, 42));
    p.setPen(QPen(Qt::black, 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(43, 43), QPointF(56, 56));
    return img;
}

// Loudspeaker with three sound waves, drawn in a 32x32 design grid.
void drawSpeaker(QPainter &p, const QColor &color)
{
    // The speaker's back plate and cone, closed so that the fill and the 1.5-wide round-joined
    // stroke cover the same shape.
    QPainterPath body;
    body.moveTo(3.5, 12);
    body.lineTo(9, 12);
    body.lineTo(16, 5.5);
    body.lineTo(16, 26.5);
    body.lineTo(9, 20);
    body.lineTo(3.5, 20);
    body.closeSubpath();
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(body);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (qreal radius : {4.5, 8.5, 12.5}) {
        // All three arcs are centred on (16, 16) and run from −45° through 90°, so the waves open
        // to the right of the cone.
        const QRectF box(16 - radius, 16 - radius, 2 * radius, 2 * radius);
        p.drawArc(box, -45 * 16, 90 * 16);
    }
}

QImage speakerIcon(const QColor &color)
{
    QImage coverage = blankImage(32);
    QPainter p(&coverage);
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is drawn in black and recoloured by tinted, so every pixel carries color's RGB
    // exactly. end() finishes painting before the image is read.
    drawSpeaker(p, Qt::black);
    p.end();
    return tinted(coverage, color);
}

QImage speakerButton()
{
    QImage img = blankImage(128);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(64, 64);
    // Soft shadow below the button.
    QRadialGradient shadow(c + QPointF(0, 3), 62);
    shadow.setColorAt(0.88, QColor(0, 0, 0, 70));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(c + QPointF(0, 3), 62, 62);
    QLinearGradient face(0, 6, 0, 122);
    face.setColorAt(0, QColor(0xffffff));
    face.setColorAt(1, QColor(0xf1f1f1));
    p.setPen(QPen(QColor(0xd4d4d4), 1.5));
    p.setBrush(face);
    p.drawEllipse(c, 58, 58);
    // These transforms map point (15, 16) of the 32-unit speaker grid to the button centre (64,
    // 64), at 2.5 times the size.
    p.translate(c);
    p.scale(2.5, 2.5);
    p.translate(-15, -16);
    drawSpeaker(p, QColor(0x666666));
    p.end();
    // Converting here un-premultiplies, so writePng gets straight colour.
    return img.convertToFormat(QImage::Format_ARGB32);
}

// An icon file with one 32-bit DIB image and its AND mask.
QByteArray encodeIco(const QImage &image)
{
    // The image is written as one 32-bit BGRA DIB. Its header doubles the height to cover the
    // colour rows and the AND mask. Both the colour rows and the mask rows run bottom-up, and the
    // mask rows are padded to 32 bits. For w = 64, maskStride = (95 / 32) × 4 = 8 bytes.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    const int maskStride = ((w + 31) / 32) * 4;

    QByteArray dib;
    putLe32(dib, 40);
    putLe32(dib, quint32(w));
    putLe32(dib, quint32(2 * h));   // colour rows plus mask rows
    putLe16(dib, 1);
    putLe16(dib, 32);
    putLe32(dib, 0);                // BI_RGB
    // This is the size of the image data. For 64×64 it is 16384 colour bytes plus 512 mask bytes,
    // which makes 16896.
    putLe32(dib, quint32(w * h * 4 + maskStride * h));
    // Four zero fields: the horizontal and vertical resolution, the number of colours used, and
    // the number of important colours.
    for (int i = 0; i < 4; ++i)
        putLe32(dib, 0);
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            dib.append(char(qBlue(line[x])));
            dib.append(char(qGreen(line[x])));
            dib.append(char(qRed(line[x])));
            dib.append(char(qAlpha(line[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        QByteArray row(maskStride, 0);
        for (int x = 0; x < w; ++x) {
            // A mask bit is set only for pixels whose alpha is fully zero, most significant bit
            // first, so x = 0 maps to 0x80 of byte 0.
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        dib.append(row);
    }

    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1);                // icon
    putLe16(out, 1);                // one image
    // In the directory, a zero byte means 256 pixels.
    out.append(char(w >= 256 ? 0 : w));
    out.append(char(h >= 256 ? 0 : h));
    out.append(char(0));            // no palette
    out.append(char(0));
    putLe16(out, 1);                // planes
    putLe16(out, 32);               // bits per pixel
    putLe32(out, quint32(dib.size()));
    // The image data starts right after the 6-byte header and the single 16-byte directory entry.
    putLe32(out, 6 + 16);
    out.append(dib);
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A short write counts as a failure just as a failed open does, and both print the same
    // message.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool writePng(const QString &path, const QImage &image)
{
    // ARGB32 makes the PNG writer emit 8-bit RGBA.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Always builds a 100×100 animation of four frames, calling draw with 0 to 3. The frames are
// quantised against the shared palette, and the fixed delay and disposal of GifAnimation apply.
QByteArray animation(QImage (*draw)(int), const QVector<QRgb> &pal)
{
    GifAnimation gif;
    gif.width = 100;
    gif.height = 100;
    gif.palette = pal;
    gif.transparentIndex = transparentIndex;
    for (int i = 0; i < 4; ++i)
        gif.frames.append(quantise(draw(i), pal));
    return encodeGif(gif);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen <output dir>\n");
        return 2;
    }
    // The directory must already exist; it is not created here.
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists()) {
        std::fprintf(stderr, "artgen: no such directory: %s\n", argv[1]);
        return 1;
    }
    const QVector<QRgb> pal = gifPalette();
    // The magnifier is rendered once and tinted green, then written both as the PNG and as the
    // icon.
    const QImage glass = tinted(magnifier(64), QColor(0x1e9244));

    bool ok = writeFile(dir.filePath("on.gif"), animation(drawPleasedFrame, pal));
    // Each write is placed before && ok, so a failure does not skip the later files. The exit
    // status is 1 if any write failed.
    ok = writeFile(dir.filePath("off.gif"), animation(drawForlornFrame, pal)) && ok;
    ok = writePng(dir.filePath("ico.png"), glass) && ok;
    ok = writeFile(dir.filePath("ico.ico"), encodeIco(glass)) && ok;
    ok = writePng(dir.filePath("green.png"), speakerIcon(QColor(0x1e9244))) && ok;
    ok = writePng(dir.filePath("pink.png"), speakerIcon(QColor(0x84328f))) && ok;
    ok = writePng(dir.filePath("Altavoz.png"), speakerButton()) && ok;
    // Writes an empty file.
    ok = writeFile(dir.filePath("qss.qss"), QByteArray()) && ok;
    return ok ? 0 : 1;
}
