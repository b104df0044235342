/*
 * Checks the compiled-in resource bundle: each listed path opens uncompressed, the two GIF
 * animations and four PNG images have the expected structure, the stylesheet is empty, and the
 * bundle registers with format version 1. A small block-by-block GIF parser reports header, colour
 * table, loop count and each frame's control values without relying on Qt, and the animation test
 * then cross-checks Qt's own reader. On glibc, a definition of qRegisterResourceData in the test
 * binary sits in front of Qt's. It forwards every call and records the version while s_watching is
 * set.
 */
#include <QtTest>
#include <QImage>
#include <QImageReader>
#include <QResource>

#ifdef __GLIBC__
#include <dlfcn.h>

namespace {
// While true, the wrapper records the version of each registration it forwards; it is set only
// around the deliberate re-registration in bundleFormatVersion.
bool s_watching = false;
// Stays -1 unless a registration passes through while s_watching is set.
int s_registeredVersion = -1;
} // namespace

// Every resource registration of the process passes through here on its way
// to Qt, so that a test can see the format version a bundle registers.
bool qRegisterResourceData(int version, const unsigned char *tree, const unsigned char *name,
                           const unsigned char *data)
{
    using Register = bool (*)(int, const unsigned char *, const unsigned char *, const unsigned char *);
    // Looked up once, on the first call. RTLD_NEXT finds the next definition of the named symbol
    // after this object in the dynamic linker's search order. If none is found, the pointer is
    // null and every registration reports failure.
    static const auto qt = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "_Z21qRegisterResourceDataiPKhS0_S0_"));
    if (s_watching)
        s_registeredVersion = version;
    return qt && qt(version, tree, name, data);
}
#endif

namespace {

// The parts of a GIF file that the indicator relies on, read block by block.
struct GifInfo
{
    QByteArray signature;
    int width = 0, height = 0;
    int globalTableSize = 0; // entries, 0 when absent
    int loopCount = -1;      // from the NETSCAPE2.0 extension, -1 when absent
    struct Frame
    {
        int left, top, width, height;
        bool localTable, interlaced;
        bool hasControl;
        int delay, disposal, transparentIndex; // transparentIndex -1 when not set
    };
    QVector<Frame> frames;
    bool trailer = false;
    QString error;
};

GifInfo parseGif(const QByteArray &d)
{
    GifInfo g;
    int p = 0;
    // need(n) is true when n bytes remain from the cursor p. u8 and u16 advance p, and u16 reads
    // little-endian, so the bytes 0x64 0x00 give 100.
    auto need = [&](int n) { return p + n <= d.size(); };
    auto u8 = [&]() { return quint8(d.at(p++)); };
    auto u16 = [&]() { int v = quint8(d.at(p)) | quint8(d.at(p + 1)) << 8; p += 2; return v; };
    // Skips a chain of length-prefixed sub-blocks. It returns true only on reaching the
    // zero-length terminator and false when the data runs out first.
    auto skipSubBlocks = [&]() {
        while (need(1)) {
            const int n = u8();
            if (n == 0)
                return true;
            if (!need(n))
                return false;
            p += n;
        }
        return false;
    };

    // 13 bytes: the 6-byte signature plus width, height, packed flags, background index and aspect
    // ratio (2+2+1+1+1).
    if (!need(13)) { g.error = "short header"; return g; }
    g.signature = d.mid(0, 6);
    p = 6;
    g.width = u16();
    g.height = u16();
    const int packed = u8();
    p += 2; // background index, aspect ratio
    if (packed & 0x80) {
        // The low three bits give the table size as a power of two: the value 7 gives 1 << 8 = 256
        // entries, which is 768 bytes of RGB.
        g.globalTableSize = 1 << ((packed & 7) + 1);
        if (!need(3 * g.globalTableSize)) { g.error = "short colour table"; return g; }
        p += 3 * g.globalTableSize;
    }

    // Holds the latest graphic control block's values until the next image takes them. It is reset
    // after each image, so a frame without its own block reads hasControl false and
    // transparentIndex -1.
    GifInfo::Frame pending{0, 0, 0, 0, false, false, false, 0, 0, -1};
    while (need(1)) {
        const int introducer = u8();
        // 0x3B ends the file, 0x21 starts an extension and 0x2C an image descriptor; anything else
        // is an error. Running out of data ends the loop with trailer still false.
        if (introducer == 0x3B) { g.trailer = true; break; }
        if (introducer == 0x21) {
            if (!need(1)) break;
            const int label = u8();
            if (label == 0xF9) {
                // The control block's size byte must be 4; need(6) covers the size, flags, two
                // delay bytes, transparent index and terminator.
                if (!need(6) || quint8(d.at(p)) != 4) { g.error = "bad control block"; return g; }
                p += 1;
                const int flags = u8();
                pending.hasControl = true;
                pending.delay = u16();
                const int transparent = u8();
                // Disposal is bits 2 to 4 and the transparency flag is bit 0: flags 0x09 give
                // disposal 2 and a set transparent index.
                pending.disposal = (flags >> 2) & 7;
                pending.transparentIndex = (flags & 1) ? transparent : -1;
                if (u8() != 0) { g.error = "control block not terminated"; return g; }
            } else if (label == 0xFF) {
                if (!need(12)) break;
                const QByteArray id = d.mid(p + 1, 11);
                // 17 bytes: size byte, 11-byte identifier, sub-block length 3, a sub-block id
                // byte, then the little-endian loop count at p+14, where 0 means loop forever.
                if (id == "NETSCAPE2.0" && need(17) && quint8(d.at(p + 12)) == 3)
                    g.loopCount = quint8(d.at(p + 14)) | quint8(d.at(p + 15)) << 8;
                // p still sits on the size byte, so the 11-byte identifier is skipped as the first
                // sub-block.
                if (!skipSubBlocks()) break;
            } else if (!skipSubBlocks()) {
                break;
            }
        } else if (introducer == 0x2C) {
            if (!need(9)) break;
            GifInfo::Frame f = pending;
            // The 9 descriptor bytes are four little-endian positions and sizes, followed by the
            // packed flags byte.
            f.left = u16(); f.top = u16(); f.width = u16(); f.height = u16();
            const int fp = u8();
            f.localTable = fp & 0x80;
            f.interlaced = fp & 0x40;
            if (f.localTable)
                p += 3 * (1 << ((fp & 7) + 1));
            if (!need(1)) break;
            p += 1; // LZW minimum code size
            if (!skipSubBlocks()) { g.error = "image data cut short"; return g; }
            g.frames.append(f);
            pending = GifInfo::Frame{0, 0, 0, 0, false, false, false, 0, 0, -1};
        } else {
            // p-1 is the offset of the unrecognised introducer.
            g.error = QStringLiteral("unknown block 0x%1 at %2").arg(introducer, 0, 16).arg(p - 1);
            return g;
        }
    }
    return g;
}

// Returns an empty array when the path cannot be opened, which parseGif reports as a short header.
QByteArray readResource(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void everyPathOpensUncompressed_data();
    void everyPathOpensUncompressed();
    void animations_data();
    void animations();
    void images_data();
    void images();
    void styleSheetIsEmpty();
    void bundleFormatVersion();
};

void TestResources::everyPathOpensUncompressed_data()
{
    QTest::addColumn<QString>("path");
    for (const char *p : {":/new/prefix1/qss.qss", ":/on.gif", ":/off.gif", ":/ico.png",
                          ":/green.png", ":/pink.png", ":/Altavoz.png"})
        QTest::newRow(p) << QString::fromLatin1(p);
}

void TestResources::everyPathOpensUncompressed()
{
    QFETCH(QString, path);
    QResource res(path);
    QVERIFY2(res.isValid(), qPrintable(path));
    QCOMPARE(res.compressionAlgorithm(), QResource::NoCompression);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // With no compression, the bytes QFile reads match the size the bundle stores.
    QCOMPARE(f.readAll().size(), qint64(res.size()));
}

void TestResources::animations_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("on") << ":/on.gif";
    QTest::newRow("off") << ":/off.gif";
}

void TestResources::animations()
{
    QFETCH(QString, path);
    const GifInfo g = parseGif(readResource(path));
    QVERIFY2(g.error.isEmpty(), qPrintable(g.error));
    QCOMPARE(g.signature, QByteArray("GIF89a"));
    QCOMPARE(g.width, 100);
    QCOMPARE(g.height, 100);
    QCOMPARE(g.globalTableSize, 256);
    QCOMPARE(g.loopCount, 0);
    QVERIFY(g.trailer);
    QCOMPARE(g.frames.size(), 4);
    for (const GifInfo::Frame &f : g.frames) {
        QCOMPARE(QRect(f.left, f.top, f.width, f.height), QRect(0, 0, 100, 100));
        QVERIFY(!f.localTable);
        QVERIFY(!f.interlaced);
        QVERIFY(f.hasControl);
        // Delay is in hundredths of a second, so 10 is the 100 ms Qt's reader reports below.
        // Disposal 2 restores the background after each frame, and index 255 is the last of the
        // 256 table entries.
        QCOMPARE(f.delay, 10);
        QCOMPARE(f.disposal, 2);
        QCOMPARE(f.transparentIndex, 255);
    }

    // Qt's own reader agrees, and the frames are not blank.
    QImageReader reader(path);
    QCOMPARE(reader.imageCount(), 4);
    QCOMPARE(reader.nextImageDelay(), 100);
    const QImage first = reader.read();
    QCOMPARE(first.size(), QSize(100, 100));
    int opaque = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            opaque += qAlpha(first.pixel(x, y)) == 255;
    // More than 500 of the 10000 pixels must be fully opaque, but not all of them.
    QVERIFY2(opaque > 500 && opaque < 100 * 100, "the creature is drawn on a see-through ground");
}

void TestResources::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRgb>("colour"); // the dominant opaque colour, 0 to skip
    QTest::newRow("ico") << ":/ico.png" << QSize(64, 64) << qRgb(0x1e, 0x92, 0x44);
    QTest::newRow("green") << ":/green.png" << QSize(32, 32) << qRgb(0x1e, 0x92, 0x44);
    QTest::newRow("pink") << ":/pink.png" << QSize(32, 32) << qRgb(0x84, 0x32, 0x8f);
    QTest::newRow("Altavoz") << ":/Altavoz.png" << QSize(128, 128) << QRgb(0);
}

void TestResources::images()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QRgb, colour);

    const QByteArray bytes = readResource(path);
    // IHDR sits right after the signature: width, height, bit depth, colour type.
    QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    // PNG layout: an 8-byte signature and a 4-byte chunk length, then the chunk type at 12,
    // big-endian width at 16 and height at 20, bit depth at 24 and colour type at 25.
    QCOMPARE(bytes.mid(12, 4), QByteArray("IHDR"));
    const auto be32 = [&](int at) {
        return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16
               | quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
    };
    QCOMPARE(int(be32(16)), size.width());
    QCOMPARE(int(be32(20)), size.height());
    QCOMPARE(int(quint8(bytes[24])), 8); // bit depth
    QCOMPARE(int(quint8(bytes[25])), 6); // RGBA

    const QImage img = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(img.size(), size);
    QCOMPARE(qAlpha(img.pixel(0, 0)), 0); // transparent ground
    // A colour of 0 skips the check, as for Altavoz.
    if (colour) {
        int exact = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                exact += (img.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu) && qAlpha(img.pixel(x, y)) == 255;
        // At least one row's worth of exact pixels: 32 for the 32x32 icons, 64 for ico.
        QVERIFY2(exact >= size.width(), "drawn in the stated colour");
    }
}

void TestResources::styleSheetIsEmpty()
{
    QFile f(QStringLiteral(":/new/prefix1/qss.qss"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.size(), qint64(0));
}

void TestResources::bundleFormatVersion()
{
#ifdef __GLIBC__
    // Qt drops a repeated registration of the same bundle, so registering it
    // once more changes nothing but shows its format.
    s_watching = true;
    // Registers the bundle once more with watching on, so the wrapper records the version of just
    // this call.
    Q_INIT_RESOURCE(resources);
    s_watching = false;
    QCOMPARE(s_registeredVersion, 1);
    QVERIFY(QFile::exists(QStringLiteral(":/on.gif")));
#else
    QSKIP("watching Qt's resource registration needs glibc's dynamic linker");
#endif
}

// No GUI application object is needed: only files, resources, QImage and QImageReader are used.
QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
