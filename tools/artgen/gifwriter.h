#pragma once

#include <QByteArray>
#include <QRgb>
#include <QVector>

// Writes an animated GIF89a: one global colour table, full-size frames,
// no local tables, looping forever.
struct GifAnimation {
    int width = 0;
    int height = 0;
    QVector<QRgb> palette;              // exactly 256 entries
    int transparentIndex = 255;
    int delayCs = 10;                   // hundredths of a second per frame
    int disposal = 2;                   // restore to background
    QVector<QByteArray> frames;         // width*height palette indices each
};

QByteArray encodeGif(const GifAnimation &gif);

// LZW-compressed image data (code stream split into sub-blocks, with the
// block terminator), for 8-bit indices.
QByteArray lzwImageData(const QByteArray &indices);
