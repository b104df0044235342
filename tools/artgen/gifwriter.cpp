/*
 * Encodes palette-indexed frames as an animated GIF89a byte stream. encodeGif writes the header,
 * the logical screen, a 256-entry global colour table and a looping application extension. For
 * each frame it then writes a graphic control extension, a full-canvas image descriptor and the
 * output of lzwImageData. lzwImageData runs variable-width LZW over 8-bit indices, packs the codes
 * through BitPacker and cuts the result into sub-blocks.
 */
#include "gifwriter.h"
#include "littleendian.h"

#include <QHash>

namespace {

// Packs variable-width codes least significant bit first.
class BitPacker {
public:
    void put(int code, int width)
    {
        // Each code is stacked above the bits still pending, so the first code lands in the low
        // bits of the first byte. For example, put(256, 9) on an empty packer emits 0x00 and keeps
        // 1 bit. With widths of at most 12, acc stays under 20 bits.
        acc |= quint32(code) << nbits;
        nbits += width;
        while (nbits >= 8) {
            bytes.append(char(acc & 0xff));
            acc >>= 8;
            nbits -= 8;
        }
    }
    QByteArray finish()
    {
        // Zero-pads the last partial byte. acc and nbits are reset but bytes is kept, so one
        // packer serves one code stream.
        if (nbits > 0)
            bytes.append(char(acc & 0xff));
        acc = 0;
        nbits = 0;
        return bytes;
    }

private:
    QByteArray bytes;
    quint32 acc = 0;
    int nbits = 0;
};

} // namespace

QByteArray lzwImageData(const QByteArray &indices)
{
    const int minCodeSize = 8;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    const int maxCode = 4095;

    BitPacker packer;
    // Key: (prefix code << 8) | next byte.
    QHash<int, int> table;
    int nextCode = endCode + 1;
    int width = minCodeSize + 1;

    packer.put(clearCode, width);
    // Each byte extends the longest string already in the table. For example, indices 0,0,0,0 emit
    // clear 256, then 0, 258, 0 and end 257, where 258 stands for the pair 0,0.
    int prefix = -1;
    for (char ch : indices) {
        const int k = quint8(ch);
        if (prefix < 0) {
            prefix = k;
            continue;
        }
        const int key = (prefix << 8) | k;
        const auto it = table.constFind(key);
        if (it != table.constEnd()) {
            prefix = it.value();
            continue;
        }
        packer.put(prefix, width);
        if (nextCode <= maxCode) {
            table.insert(key, nextCode);
            // The decoder widens one code later than the encoder assigns,
            // so widen once the assigned code no longer fits.
            if (nextCode == (1 << width) && width < 12)
                ++width;
            ++nextCode;
        } else {
            // Table full: start over rather than keep a stale dictionary.
            packer.put(clearCode, width);
            table.clear();
            nextCode = endCode + 1;
            width = minCodeSize + 1;
        }
        prefix = k;
    }
    // Flushes the string still being matched. Empty input emits only the clear and end codes.
    if (prefix >= 0)
        packer.put(prefix, width);
    packer.put(endCode, width);

    const QByteArray codes = packer.finish();
    QByteArray out;
    out.append(char(minCodeSize));
    // Each sub-block is a length byte followed by up to 255 data bytes, so 600 code bytes give
    // blocks of 255, 255 and 90. The zero byte after them ends the image data.
    for (int pos = 0; pos < codes.size(); pos += 255) {
        const int n = qMin(255, codes.size() - pos);
        out.append(char(n));
        out.append(codes.constData() + pos, n);
    }
    out.append(char(0));
    return out;
}

QByteArray encodeGif(const GifAnimation &gif)
{
    Q_ASSERT(gif.palette.size() == 256);
    QByteArray out("GIF89a");

    // Logical screen: global table present, 8 bits colour resolution,
    // unsorted, 2^(7+1) entries.
    putLe16(out, gif.width);
    putLe16(out, gif.height);
    out.append(char(0xf7));
    // The background colour index is set to the transparent entry, and the zero byte after it
    // leaves the pixel aspect ratio unspecified.
    out.append(char(gif.transparentIndex));
    out.append(char(0));
    for (QRgb c : gif.palette) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }

    // Loop forever.
    out.append("\x21\xff\x0b", 3);
    out.append("NETSCAPE2.0", 11);
    out.append("\x03\x01\x00\x00\x00", 5);

    for (const QByteArray &frame : gif.frames) {
        Q_ASSERT(frame.size() == gif.width * gif.height);
        out.append("\x21\xf9\x04", 3);
        // In the packed byte, bits 2 to 4 hold the disposal method and bit 0 marks
        // transparentIndex as transparent. The default disposal 2 gives 0x09.
        out.append(char((gif.disposal & 7) << 2 | 1));
        putLe16(out, gif.delayCs);
        out.append(char(gif.transparentIndex));
        out.append(char(0));

        // The image separator, followed by a frame that covers the whole canvas from 0,0.
        out.append(char(0x2c));
        putLe16(out, 0);
        putLe16(out, 0);
        putLe16(out, gif.width);
        putLe16(out, gif.height);
        out.append(char(0));    // no local table, not interlaced

        out.append(lzwImageData(frame));
    }
    // GIF trailer byte.
    out.append(char(0x3b));
    return out;
}
