#include <QtTest>

#include "placement.h"

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void placesNearCursor_data();
    void placesNearCursor();
};

void TestPlacement::placesNearCursor_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");

    const QRect hd(0, 0, 1920, 1080);
    QTest::newRow("centred below the cursor")
        << hd << QPoint(500, 300) << QSize(300, 120) << QRect(350, 320, 300, 120);
    QTest::newRow("left edge clamped") << hd << QPoint(10, 300) << QSize(300, 120)
                                       << QRect(0, 320, 300, 120);
    QTest::newRow("right edge: last column on the last pixel")
        << hd << QPoint(1919, 300) << QSize(300, 120) << QRect(1620, 320, 300, 120);
    QTest::newRow("odd width rounds the half down")
        << hd << QPoint(500, 300) << QSize(301, 120) << QRect(350, 320, 301, 120);
    QTest::newRow("does not fit below: 11 pixels above the cursor")
        << hd << QPoint(500, 980) << QSize(300, 120) << QRect(350, 850, 300, 120);
    QTest::newRow("fits exactly below") << hd << QPoint(500, 940) << QSize(300, 120)
                                        << QRect(350, 960, 300, 120);
    QTest::newRow("fits neither way: top kept on screen")
        << QRect(0, 0, 1366, 768) << QPoint(400, 400) << QSize(300, 700)
        << QRect(250, 0, 300, 700);
    QTest::newRow("wider than the screen keeps its right edge on screen")
        << QRect(0, 0, 800, 600) << QPoint(400, 100) << QSize(900, 50)
        << QRect(-100, 120, 900, 50);

    // A second monitor to the right of the primary one.
    const QRect right(1920, 0, 1280, 1024);
    QTest::newRow("right screen, centred") << right << QPoint(2500, 200) << QSize(300, 120)
                                           << QRect(2350, 220, 300, 120);
    QTest::newRow("right screen, near its left edge")
        << right << QPoint(1930, 200) << QSize(300, 120) << QRect(1920, 220, 300, 120);
    QTest::newRow("right screen, near its right edge")
        << right << QPoint(3190, 200) << QSize(300, 120) << QRect(2900, 220, 300, 120);
    QTest::newRow("right screen, near its bottom")
        << right << QPoint(2500, 1000) << QSize(300, 120) << QRect(2350, 870, 300, 120);

    // A second monitor to the left of the primary one, lower down.
    const QRect left(-1280, 200, 1280, 1024);
    QTest::newRow("left screen, centred") << left << QPoint(-640, 500) << QSize(300, 120)
                                          << QRect(-790, 520, 300, 120);
    QTest::newRow("left screen, near its left edge")
        << left << QPoint(-1275, 500) << QSize(300, 120) << QRect(-1280, 520, 300, 120);
    QTest::newRow("left screen, near its right edge")
        << left << QPoint(-5, 500) << QSize(300, 120) << QRect(-300, 520, 300, 120);
    QTest::newRow("left screen, too tall: top at the screen's top")
        << left << QPoint(-640, 700) << QSize(300, 1000) << QRect(-790, 200, 300, 1000);
}

void TestPlacement::placesNearCursor()
{
    QFETCH(QRect, screen);
    QFETCH(QPoint, cursor);
    QFETCH(QSize, size);
    QFETCH(QRect, expected);

    QCOMPARE(popupGeometry(cursor, size, screen), expected);
}

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
