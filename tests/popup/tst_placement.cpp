#include <QtTest>

#include "form.h"
#include "placement.h"

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void placesNearCursor_data();
    void placesNearCursor();
    void alwaysLeavable_data();
    void alwaysLeavable();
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

// Whatever a reply makes the popup ask for, and wherever the cursor is when
// it shows, the pointer pushed into one of the screen's corners is outside
// the area the popup stays for, so it hides at its next check.
void TestPlacement::alwaysLeavable_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("largest"); // the largest popup on that screen
    QTest::addColumn<QSize>("asked");

    // At most 600 wide, and one column narrower than the screen, so that
    // the pointer always has somewhere beside the popup to go to.
    const QList<QPair<QRect, QSize>> screens = {
        {QRect(0, 0, 320, 240), QSize(319, 240)},
        {QRect(0, 0, 500, 400), QSize(499, 400)},
        {QRect(0, 0, 600, 800), QSize(599, 800)},
        {QRect(0, 0, 601, 400), QSize(600, 400)},
        {QRect(0, 0, 800, 600), QSize(600, 600)},
        {QRect(0, 0, 1920, 1080), QSize(600, 1080)},
        {QRect(1920, 0, 480, 640), QSize(479, 640)},   // a narrow monitor right of the primary one
        {QRect(-320, 200, 320, 240), QSize(319, 240)}, // a small one left of it, lower down
    };
    // From a short word to a 100,000-letter meaning, which asks for more
    // room than any screen has.
    const QList<QSize> asked = {QSize(120, 80), QSize(600, 150), QSize(600, 2000), QSize(100000, 100000)};
    for (const auto &[screen, largest] : screens) {
        for (const QSize &size : asked) {
            QTest::addRow("%dx%d%+d%+d, asks %dx%d", screen.width(), screen.height(), screen.x(), screen.y(),
                          size.width(), size.height())
                << screen << largest << size;
        }
        // As wide and as tall as the screen, or nearly.
        QTest::addRow("%dx%d%+d%+d, asks the screen", screen.width(), screen.height(), screen.x(), screen.y())
            << screen << largest << screen.size();
        QTest::addRow("%dx%d%+d%+d, asks all but 100 rows", screen.width(), screen.height(), screen.x(),
                      screen.y())
            << screen << largest << screen.size() - QSize(0, 100);
    }
}

void TestPlacement::alwaysLeavable()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, largest);
    QFETCH(QSize, asked);

    QCOMPARE(Form::largestSize(screen), largest);
    // A popup takes the room its content asks for, up to its largest size.
    const QSize size = asked.boundedTo(largest);
    const QList<QPoint> corners = {screen.topLeft(), screen.topRight(), screen.bottomLeft(), screen.bottomRight()};
    for (int y = screen.top(); y <= screen.bottom(); y += 7) {
        for (int x = screen.left(); x <= screen.right(); x += 7) {
            const QPoint cursor(x, y);
            const QRect popup = popupGeometry(cursor, size, screen);
            // Shown where it was placed: the cursor there keeps it.
            QVERIFY(Form::stayArea(popup, cursor).contains(cursor));
            const bool leavable = std::any_of(corners.begin(), corners.end(), [&popup](QPoint corner) {
                return !Form::stayArea(popup, corner).contains(corner);
            });
            QVERIFY2(leavable, qPrintable(QStringLiteral("popup %1x%2 at %3,%4 (cursor %5,%6)")
                                              .arg(popup.width())
                                              .arg(popup.height())
                                              .arg(popup.x())
                                              .arg(popup.y())
                                              .arg(x)
                                              .arg(y)));
        }
    }
}

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
