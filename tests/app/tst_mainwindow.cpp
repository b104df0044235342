#include <QtTest>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QMovie>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include <memory>

#include "dictstubserver.h"
#include "fakedesktop.h"
#include "mainwindow.h"
#include "standin.h"
#include "toplevels.h"

using fakes::Call;
using fakes::FakeDesktop;

namespace {

// The indicator windows on screen: top-level labels.
QList<QLabel *> shownIndicators()
{
    return fakes::shownTopLevels<QLabel>();
}

QString pictureOf(const QLabel *label)
{
    return label && label->movie() ? label->movie()->fileName() : QString();
}

const QPoint dragStart(10, 10);
const QPoint dragEnd(60, 40);

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formAndHiddenWindow();
    void metaObject();
    void startUpShowsOnAndCaptures();
    void indicatorShapedWithoutTranslucency();
    void toggleStates();
    void invokingMethodThreeActivates();
    void destroyedWindowLeavesNoHookOrHotkey();

private:
    FakeDesktop *desktop = nullptr;
    DictStubServer stub;

    // Captured texts reach the dictionary service as word lookups.
    int lookupsOf(const QString &text) const
    {
        return stub.requestLines().filter(QStringLiteral("&q=%1 ").arg(text)).size();
    }
};

void TestMainWindow::initTestCase()
{
    QVERIFY(stub.listen());
    fakes::pointServiceAt(stub);
}

void TestMainWindow::init()
{
    desktop = new FakeDesktop;
    desktop->addWindow({QRect(0, 0, 300, 200), FakeDesktop::OnCopy::PutText, QStringLiteral("hello")});
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    stub.clearRequestLines();
}

void TestMainWindow::cleanup()
{
    // Indicators of windows that went before their timer fired stay up;
    // clear them so that each test sees only its own.
    for (QLabel *label : fakes::topLevels<QLabel>()) {
        delete label->movie();
        delete label;
    }
    delete desktop;
    desktop = nullptr;
}

void TestMainWindow::formAndHiddenWindow()
{
    MainWindow w;
    QVERIFY(!w.isVisible());
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(w.size(), QSize(387, 274));
    QVERIFY(!w.windowIcon().isNull());

    auto *central = w.findChild<QWidget *>(QStringLiteral("centralWidget"));
    auto *menuBar = w.findChild<QMenuBar *>(QStringLiteral("menuBar"));
    auto *toolBar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    auto *statusBar = w.findChild<QStatusBar *>(QStringLiteral("statusBar"));
    QVERIFY(central && menuBar && toolBar && statusBar);
    QCOMPARE(w.centralWidget(), central);
    QCOMPARE(w.menuBar(), menuBar);
    QCOMPARE(w.statusBar(), statusBar);
    QCOMPARE(w.toolBarArea(toolBar), Qt::TopToolBarArea);
    QVERIFY(menuBar->actions().isEmpty());
    QVERIFY(toolBar->actions().isEmpty());
    QVERIFY(!central->layout());
}

void TestMainWindow::metaObject()
{
    MainWindow w;
    const QMetaObject *mo = w.metaObject();
    QCOMPARE(mo->className(), "MainWindow");
    QCOMPARE(mo->superClass(), &QMainWindow::staticMetaObject);
    QCOMPARE(w.qt_metacast("MainWindow"), static_cast<void *>(&w));
    QCOMPARE(w.qt_metacast("QMainWindow"), static_cast<void *>(static_cast<QMainWindow *>(&w)));
    QCOMPARE(w.qt_metacast("Nothing"), nullptr);

    // Exactly the four public slots, in this order, and nothing else of our own.
    const QStringList expected = {"newselectedtext(QString)", "translateWordFinished(Words)",
                                  "translateSentencesFinished(QString)", "activate()"};
    QCOMPARE(mo->methodCount() - mo->methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod m = mo->method(mo->methodOffset() + i);
        QCOMPARE(QString::fromLatin1(m.methodSignature()), expected.at(i));
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        QCOMPARE(m.access(), QMetaMethod::Public);
    }
    QCOMPARE(mo->method(mo->methodOffset()).parameterNames(), QList<QByteArray>{"str"});
    QCOMPARE(mo->method(mo->methodOffset() + 1).parameterNames(), QList<QByteArray>{"word"});
    QCOMPARE(mo->propertyCount(), mo->propertyOffset());
    QCOMPARE(mo->enumeratorCount(), mo->enumeratorOffset());
    QCOMPARE(mo->classInfoCount(), mo->classInfoOffset());
}

void TestMainWindow::startUpShowsOnAndCaptures()
{
    QElapsedTimer clock;
    clock.start();
    MainWindow w;
    QVERIFY(!w.isVisible());
    QCOMPARE(desktop->calls, (QList<Call>{{"registerHotKey", {0, 0x33, 0x0001, 0x32}}, {"setMouseHook", {}}}));

    const QList<QLabel *> shown = shownIndicators();
    QCOMPARE(shown.size(), 1);
    QPointer<QLabel> label = shown.first();
    QPointer<QMovie> movie = label->movie();
    QVERIFY(movie);
    QCOMPARE(movie->fileName(), QStringLiteral(":/on.gif"));
    QCOMPARE(movie->state(), QMovie::Running);
    QVERIFY(!label->parent());
    QVERIFY(!movie->parent());
    // A tool tip (0xd) that never takes the keyboard (0x200000), frameless
    // (0x800) and on top (0x40000): no taskbar entry, no activation on show
    // or on a click.
    QCOMPARE(quint32(label->windowFlags()), 0x24080du);
    QVERIFY(label->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(label->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(label->mask().isEmpty());
    // Centred on the available area of the screen.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
    QCOMPARE(label->geometry(), QRect(300, 200, 200, 200));

    // Capture is on at once, indicator or not.
    QVERIFY(desktop->drag(dragStart, dragEnd));
    QTRY_COMPARE(lookupsOf(QStringLiteral("hello")), 1);

    // Gone after about a second, window and animation both.
    QTRY_VERIFY_WITH_TIMEOUT(!label && !movie, 3000);
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(shownIndicators().isEmpty());
}

// Where transparent pixels would show black, the window is cut to the
// creature's outline, frame after frame, where the label draws it.
void TestMainWindow::indicatorShapedWithoutTranslucency()
{
    desktop->translucent = false;
    MainWindow w;
    QLabel *label = shownIndicators().value(0);
    QVERIFY(label);
    QVERIFY(!label->testAttribute(Qt::WA_TranslucentBackground));
    QMovie *movie = label->movie();

    // The outline a frame's opaque pixels make, 50 pixels down the
    // 200x200 window: the label centres the 100x100 animation vertically.
    const auto outlineOf = [](const QImage &frame) {
        QRegion outline;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                if (qAlpha(frame.pixel(x, y)) > 0)
                    outline += QRect(x, y + 50, 1, 1);
            }
        }
        return outline;
    };
    // The window follows each frame as the movie moves on. The test moves it
    // on itself, so the indicator's timer cannot end it meanwhile.
    QCOMPARE(movie->currentFrameNumber(), 0);
    QList<QRegion> outlines;
    for (int frame = 0; frame < movie->frameCount(); ++frame) {
        if (frame > 0)
            QVERIFY(movie->jumpToNextFrame());
        QCOMPARE(movie->currentFrameNumber(), frame);
        const QRegion outline = outlineOf(movie->currentImage());
        QVERIFY(!outline.isEmpty());
        QCOMPARE(label->mask(), outline);
        if (!outlines.contains(outline))
            outlines.append(outline);
    }
    QVERIFY2(movie->frameCount() > 1 && outlines.size() > 1,
             qPrintable(QStringLiteral("%1 frames, %2 outlines").arg(movie->frameCount()).arg(outlines.size())));
}

void TestMainWindow::toggleStates()
{
    MainWindow w;
    QPointer<QLabel> label = shownIndicators().value(0);
    QCOMPARE(pictureOf(label), QStringLiteral(":/on.gif"));

    // Alt+2 while the indicator shows: dropped, not remembered.
    desktop->calls.clear();
    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
    QCOMPARE(shownIndicators(), QList<QLabel *>{label});
    QVERIFY(desktop->calls.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!label, 3000);
    QVERIFY(desktop->calls.isEmpty());

    // Idle with capture on: Alt+2 switches it off at once.
    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
    QCOMPARE(shownIndicators().size(), 1);
    label = shownIndicators().first();
    QCOMPARE(pictureOf(label), QStringLiteral(":/off.gif"));
    QCOMPARE(label->pos(), QPoint(300, 200));
    QCOMPARE(desktop->callsOf("removeMouseHook").size(), 1);
    QVERIFY(!desktop->drag(dragStart, dragEnd));
    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
    QCOMPARE(shownIndicators(), QList<QLabel *>{label});

    // A timer event of any id ends the indicator.
    QTimerEvent stray(4711);
    QCoreApplication::sendEvent(&w, &stray);
    QVERIFY(!label->isVisible());
    QTRY_VERIFY(!label);

    // Idle with capture off: Alt+2 switches it on again.
    desktop->calls.clear();
    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
    QCOMPARE(shownIndicators().size(), 1);
    QCOMPARE(pictureOf(shownIndicators().first()), QStringLiteral(":/on.gif"));
    QCOMPARE(desktop->calls, (QList<Call>{{"setMouseHook", {}}}));
    QVERIFY(desktop->drag(dragStart, dragEnd));
    QTRY_COMPARE(lookupsOf(QStringLiteral("hello")), 1);
}

void TestMainWindow::invokingMethodThreeActivates()
{
    MainWindow w;
    const QMetaMethod method = w.metaObject()->method(w.metaObject()->methodOffset() + 3);
    QCOMPARE(method.name(), QByteArray("activate"));
    QPointer<QLabel> label = shownIndicators().value(0);

    desktop->calls.clear();
    QVERIFY(method.invoke(&w));
    QCOMPARE(shownIndicators(), QList<QLabel *>{label});
    QVERIFY(desktop->calls.isEmpty());

    QTimerEvent stray(1);
    QCoreApplication::sendEvent(&w, &stray);
    QVERIFY(method.invoke(&w));
    QCOMPARE(shownIndicators().size(), 1);
    QCOMPARE(pictureOf(shownIndicators().first()), QStringLiteral(":/off.gif"));
    QCOMPARE(desktop->callsOf("removeMouseHook").size(), 1);
}

void TestMainWindow::destroyedWindowLeavesNoHookOrHotkey()
{
    auto *w = new MainWindow;
    QVERIFY(desktop->hookInstalled());
    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
    desktop->calls.clear();

    delete w;
    QCOMPARE(desktop->callsOf("unregisterHotKey"), (QList<Call>{{"unregisterHotKey", {0, 0x33}}}));
    QCOMPARE(desktop->callsOf("removeMouseHook").size(), 1);
    QVERIFY(!desktop->hookInstalled());
    // No event filter is left to take Alt+2.
    QVERIFY(!FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
