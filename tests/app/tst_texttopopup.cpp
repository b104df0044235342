// A captured text on its way to a popup: the main window's side of it,
// against the stand-in dictionary service.
#include <QtTest>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QScreen>

#include "dictstubserver.h"
#include "fakedesktop.h"
#include "form.h"
#include "mainwindow.h"
#include "standin.h"
#include "toplevels.h"
#include "translator.h"

namespace {

QList<Form *> visiblePopups()
{
    return fakes::shownTopLevels<Form>();
}

QStringList labelTexts(const QWidget *popup)
{
    QStringList texts;
    for (const QLabel *label : popup->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

class TestTextToPopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileTexts_data();
    void fileTexts();
    void resultShownAndPlaced_data();
    void resultShownAndPlaced();
    void nextResultReplacesPopup();
    void placedOnScreenUnderCursor();
    void newestCaptureWins_data();
    void newestCaptureWins();
    void resultsInOnePlaceLeaveOnePopup();

private:
    fakes::FakeDesktop *desktop = nullptr;
    DictStubServer stub;
};

void TestTextToPopup::initTestCase()
{
    QVERIFY(stub.listen());
    fakes::pointServiceAt(stub);
}

void TestTextToPopup::init()
{
    desktop = new fakes::FakeDesktop;
    stub.clearRequestLines();
    QCursor::setPos(400, 300);
}

void TestTextToPopup::cleanup()
{
    qDeleteAll(fakes::topLevels<Form>());
    qDeleteAll(fakes::topLevels<QLabel>());
    delete desktop;
    desktop = nullptr;
}

void TestTextToPopup::fileTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lookedUp");
    QTest::addColumn<QString>("query"); // the text as the word request carries it
    QTest::newRow("file: itself") << "file:" << false << QString();
    QTest::newRow("a copied file") << "file:///home/me/notes.txt" << false << QString();
    QTest::newRow("capital F") << "File:" << true << "File%3A";
    QTest::newRow("all capitals") << "FILE:" << true << "FILE%3A";
    QTest::newRow("blank before") << " file:" << true << "%20file%3A";
    QTest::newRow("further on") << "x file:" << true << "x%20file%3A";
    QTest::newRow("empty") << "" << true << "";
}

void TestTextToPopup::fileTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, lookedUp);
    QFETCH(QString, query);

    MainWindow w;
    w.newselectedtext(text);
    // The lookup starts inside the slot.
    QCOMPARE(w.findChildren<Translator *>().size(), lookedUp ? 1 : 0);
    if (lookedUp) {
        QTRY_COMPARE(stub.requestLines().filter(QStringLiteral("GET /openapi.do?")).size(), 1);
        // The previous row's sentence request may still come in after this
        // row began: look at the word request only.
        const QString request = stub.requestLines().filter(QStringLiteral("GET /openapi.do?")).first();
        QVERIFY2(request.endsWith(QStringLiteral("&q=%1 HTTP/1.1").arg(query)), qPrintable(request));
    } else {
        QTest::qWait(200);
        QVERIFY(stub.requestLines().isEmpty());
    }
}

void TestTextToPopup::resultShownAndPlaced_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("sentenceRequests");

    QTest::newRow("a word") << "apple"
                            << QStringList{"Apple", "[ˈæpl]", "n.", " 苹果；苹果树", "n.", " 苹果公司"}
                            << 0;
    QTest::newRow("a sentence") << "good morning" << QStringList{"早上好"} << 1;
}

void TestTextToPopup::resultShownAndPlaced()
{
    QFETCH(QString, text);
    QFETCH(QStringList, labels);
    QFETCH(int, sentenceRequests);

    // Ten pixels from the screen's left edge: whatever its width, the popup
    // starts at the edge, its top 20 pixels below the cursor.
    QCursor::setPos(10, 300);
    MainWindow w;
    w.newselectedtext(text);
    QTRY_COMPARE(visiblePopups().size(), 1);
    Form *popup = visiblePopups().first();
    QCOMPARE(labelTexts(popup), labels);
    // A tool tip (0xd) that never takes the keyboard (0x200000), frameless
    // (0x800) and on top (0x40000).
    QCOMPARE(quint32(popup->windowFlags()), 0x24080du);
    QVERIFY(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(popup->pos(), QPoint(0, 320));
    QCOMPARE(stub.requestLines().filter(QStringLiteral("GET /openapi.do?")).size(), 1);
    QCOMPARE(stub.requestLines().filter(QStringLiteral("GET /translate?")).size(), sentenceRequests);
    // The lookup let itself go once it had delivered.
    QTRY_VERIFY(w.findChildren<Translator *>().isEmpty());
}

void TestTextToPopup::nextResultReplacesPopup()
{
    MainWindow w;
    w.translateWordFinished(Words(true, {QStringLiteral("n. one")}, QStringLiteral("x"),
                                  QStringLiteral("first"), QString()));
    QCOMPARE(visiblePopups().size(), 1);
    QPointer<Form> first = visiblePopups().first();
    w.translateSentencesFinished(QStringLiteral("second"));
    QCOMPARE(visiblePopups().size(), 1);
    QVERIFY(visiblePopups().first() != first);
    QVERIFY(!first || !first->isVisible());
    QCOMPARE(labelTexts(visiblePopups().first()), QStringList{QStringLiteral("second")});
}

void TestTextToPopup::placedOnScreenUnderCursor()
{
    // Near the bottom right corner of the (only) screen: the popup goes above
    // the cursor and keeps its right edge on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCursor::setPos(screen.right() - 3, screen.bottom() - 5);
    MainWindow w;
    w.translateSentencesFinished(QStringLiteral("a sentence long enough to be wide"));
    QCOMPARE(visiblePopups().size(), 1);
    const QRect g = visiblePopups().first()->geometry();
    QCOMPARE(g.right(), screen.right());
    QCOMPARE(g.bottom(), QCursor::pos().y() - 11);
}

void TestTextToPopup::newestCaptureWins_data()
{
    QTest::addColumn<QString>("second"); // the text captured while the first is looked up
    QTest::addColumn<QString>("shown");  // what the popup shows in the end; empty: no popup
    QTest::newRow("a word") << "apple" << "Apple";
    QTest::newRow("a sentence") << "good morning" << QString::fromUtf8("早上好");
    QTest::newRow("a copied file") << "file:///etc/hosts" << QString();
}

void TestTextToPopup::newestCaptureWins()
{
    QFETCH(QString, second);
    QFETCH(QString, shown);

    // The first text's service holds its answer until the lookup goes.
    DictStubServer late;
    QVERIFY(late.listen());
    late.setMode(DictStubServer::Mode::Silent);
    qputenv("DRAGDICT_WORD_HOST", late.baseUrl().toLatin1());
    MainWindow w;
    w.newselectedtext(QStringLiteral("run"));
    qputenv("DRAGDICT_WORD_HOST", stub.baseUrl().toLatin1());
    QTRY_COMPARE(late.requestLines().size(), 1);
    w.newselectedtext(second);

    // The older lookup went at once, so no answer of it can come.
    const QList<Translator *> lookups = w.findChildren<Translator *>();
    QCOMPARE(lookups.size(), shown.isEmpty() ? 0 : 1);
    if (shown.isEmpty()) {
        QVERIFY(visiblePopups().isEmpty());
    } else {
        QTRY_COMPARE(visiblePopups().size(), 1);
        QVERIFY(labelTexts(visiblePopups().first()).contains(shown));
        QTRY_VERIFY(w.findChildren<Translator *>().isEmpty());
    }
    QCOMPARE(late.requestLines().size(), 1);
}

void TestTextToPopup::resultsInOnePlaceLeaveOnePopup()
{
    MainWindow w;
    for (int n = 0; n < 300; ++n)
        w.translateSentencesFinished(QStringLiteral("sentence %1").arg(n));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int alive = 0;
    for (QWidget *widget : QApplication::allWidgets())
        alive += qobject_cast<Form *>(widget) ? 1 : 0;
    QCOMPARE(alive, 1);
    QCOMPARE(visiblePopups().size(), 1);
}

QTEST_MAIN(TestTextToPopup)
#include "tst_texttopopup.moc"
