#include <QtTest>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

#include "fakedesktop.h"
#include "messagelog.h"
#include "selectedtext.h"

using fakes::Call;
using fakes::FakeDesktop;

namespace {

const QRect windowRect(0, 0, 400, 300);
const QPoint dragStart(10, 10);
const QPoint dragEnd(100, 50);

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// A null text clears the clipboard.
void setClipboard(const QString &text)
{
    if (text.isNull())
        clipboard()->clear();
    else
        clipboard()->setText(text);
}

using Formats = QMap<QString, QByteArray>;

// Puts `formats` on the clipboard; none empties it.
void putFormats(const Formats &formats)
{
    if (formats.isEmpty()) {
        clipboard()->clear();
        return;
    }
    auto *data = new QMimeData;
    for (auto it = formats.cbegin(); it != formats.cend(); ++it)
        data->setData(it.key(), it.value());
    clipboard()->setMimeData(data);
}

Formats clipboardFormats()
{
    Formats formats;
    if (const QMimeData *now = clipboard()->mimeData()) {
        for (const QString &format : now->formats())
            formats.insert(format, now->data(format));
    }
    return formats;
}

const QByteArray pngStart("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

void putNonText()
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/x-dragdict-test"), QByteArray("\x01", 1));
    clipboard()->setMimeData(data);
}

} // namespace

class TestSelectedText : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructionAndMetaObject();
    void installAndRemoveHook();
    void hookProcedure_data();
    void hookProcedure();
    void copyPaths_data();
    void copyPaths();
    void keystrokePathOutcome_data();
    void keystrokePathOutcome();
    void noWindowUnderPoint();
    void dragFromAFrame_data();
    void dragFromAFrame();
    void copyMessageOutcomes_data();
    void copyMessageOutcomes();
    void sameTextTwice_data();
    void sameTextTwice();
    void userClipboardComesBack_data();
    void userClipboardComesBack();
    void severalKeystrokeCapturesOneChange();
    void userCopyIsKept_data();
    void userCopyIsKept();
    void lateCopy_data();
    void lateCopy();
    void userMeanwhile_data();
    void userMeanwhile();
    void overlappingCaptures_data();
    void overlappingCaptures();
    void quitWaitsForDueCopies_data();
    void quitWaitsForDueCopies();
    void eachCaptureRestartsTheWait();
    void switchingOffKeepsTheWait();

private:
    HWND addWindow(FakeDesktop::OnCopy onCopy, const QString &copyText = QString(),
                   FakeDesktop::OnCtrlC onCtrlC = FakeDesktop::OnCtrlC::Nothing,
                   const QString &ctrlCText = QString(), int ctrlCDelayMs = -1);

    FakeDesktop *desktop = nullptr;
    // The capture's debug lines go to the default category.
    std::unique_ptr<fakes::MessageLog> log;
};

HWND TestSelectedText::addWindow(FakeDesktop::OnCopy onCopy, const QString &copyText,
                                 FakeDesktop::OnCtrlC onCtrlC, const QString &ctrlCText, int ctrlCDelayMs)
{
    return desktop->addWindow({windowRect, onCopy, copyText, onCtrlC, ctrlCText, ctrlCDelayMs});
}

void TestSelectedText::init()
{
    desktop = new FakeDesktop;
    setClipboard(QStringLiteral("before"));
    log = std::make_unique<fakes::MessageLog>();
}

void TestSelectedText::cleanup()
{
    log.reset();
    delete desktop;
    desktop = nullptr;
}

void TestSelectedText::constructionAndMetaObject()
{
    SelectedText st;
    QCOMPARE(SelectedText::s_instance, &st);
    QVERIFY(!st.moved);
    QVERIFY(!st.hooked);
    QVERIFY(!st.hook);
    QCOMPARE(st.clipboard, clipboard());
    QVERIFY(desktop->calls.isEmpty());

    const QMetaObject *mo = st.metaObject();
    QCOMPARE(mo->className(), "SelectedText");
    QCOMPARE(mo->superClass(), &QObject::staticMetaObject);
    QCOMPARE(mo->methodCount() - mo->methodOffset(), 2);
    const QMetaMethod signal = mo->method(mo->methodOffset());
    QCOMPARE(signal.methodSignature(), QByteArray("newtextselected(QString)"));
    QCOMPARE(signal.methodType(), QMetaMethod::Signal);
    QCOMPARE(signal.access(), QMetaMethod::Public);
    QCOMPARE(signal.parameterNames(), QList<QByteArray>{"str"});
    const QMetaMethod slot = mo->method(mo->methodOffset() + 1);
    QCOMPARE(slot.methodSignature(), QByteArray("textCopyFinished()"));
    QCOMPARE(slot.methodType(), QMetaMethod::Slot);
    QCOMPARE(slot.access(), QMetaMethod::Private);
    QCOMPARE(mo->propertyCount(), mo->propertyOffset());
    QCOMPARE(mo->enumeratorCount(), mo->enumeratorOffset());
    QCOMPARE(mo->classInfoCount(), mo->classInfoOffset());
    QCOMPARE(mo->constructorCount(), 0);
    QCOMPARE(st.qt_metacast("SelectedText"), static_cast<void *>(&st));
    QCOMPARE(st.qt_metacast("Other"), nullptr);
}

void TestSelectedText::installAndRemoveHook()
{
    {
        SelectedText st;
        st.installHook();
        QVERIFY(st.hooked);
        QVERIFY(st.hook);
        QVERIFY(desktop->hookInstalled());
        const HHOOK handle = st.hook;

        st.removeHook();
        QVERIFY(!st.hooked);
        QCOMPARE(st.hook, handle);
        QVERIFY(!desktop->hookInstalled());
        QCOMPARE(desktop->calls, (QList<Call>{{"setMouseHook", {}}, {"removeMouseHook", {FakeDesktop::id(handle)}}}));

        st.installHook();
        QVERIFY(desktop->hookInstalled());
    }
    QVERIFY2(!desktop->hookInstalled(), "the destructor takes the hook down");

    // A refused hook leaves the state machine as it is; the null handle never
    // reaches the back end.
    desktop->calls.clear();
    desktop->failMouseHook = true;
    SelectedText st;
    st.installHook();
    QVERIFY(st.hooked);
    QVERIFY(!st.hook);
    st.removeHook();
    QVERIFY(!st.hooked);
    QCOMPARE(desktop->calls, (QList<Call>{{"setMouseHook", {}}}));
}

void TestSelectedText::hookProcedure_data()
{
    // Events in order; a trailing "!" delivers the event with a negative nCode.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("captures");
    QTest::addColumn<bool>("movedAfter");

    QTest::newRow("click without move") << QStringList{"down", "up"} << 0 << false;
    QTest::newRow("release after a move") << QStringList{"down", "move", "up"} << 1 << false;
    QTest::newRow("moves before the press") << QStringList{"move", "move", "down", "up"} << 0 << false;
    QTest::newRow("moving, no button") << QStringList{"move", "move"} << 0 << true;
    QTest::newRow("press clears a move") << QStringList{"move", "down"} << 0 << false;
    QTest::newRow("release after a move, press unseen") << QStringList{"move", "up"} << 1 << false;
    QTest::newRow("two drags") << QStringList{"down", "move", "up", "down", "move", "up"} << 2 << false;
    QTest::newRow("right-button drag") << QStringList{"rdown", "move", "rup"} << 0 << true;
    QTest::newRow("other buttons and wheel within a click")
        << QStringList{"down", "rdown", "rup", "mdown", "mup", "wheel", "hwheel", "xdown", "xup", "up"} << 0
        << false;
    QTest::newRow("other buttons and wheel after a move")
        << QStringList{"down", "move", "rdown", "rup", "mdown", "mup", "wheel", "xdown", "xup", "up"} << 1
        << false;
    QTest::newRow("negative move") << QStringList{"down", "move!", "up"} << 0 << false;
    QTest::newRow("negative press") << QStringList{"down", "move", "down!", "up"} << 1 << false;
    QTest::newRow("negative release") << QStringList{"down", "move", "up!"} << 0 << true;
    QTest::newRow("negative release, then a real one") << QStringList{"down", "move", "up!", "up"} << 1 << false;
}

void TestSelectedText::hookProcedure()
{
    QFETCH(QStringList, events);
    QFETCH(int, captures);
    QFETCH(bool, movedAfter);

    static const QMap<QString, UINT> messages = {
        {"move", WM_MOUSEMOVE},     {"down", WM_LBUTTONDOWN}, {"up", WM_LBUTTONUP},
        {"rdown", WM_RBUTTONDOWN},  {"rup", WM_RBUTTONUP},    {"mdown", WM_MBUTTONDOWN},
        {"mup", WM_MBUTTONUP},      {"wheel", WM_MOUSEWHEEL}, {"hwheel", WM_MOUSEHWHEEL},
        {"xdown", WM_XBUTTONDOWN},  {"xup", WM_XBUTTONUP},
    };

    // No window anywhere: a capture ends at the window lookup, which shows
    // that it ran and where.
    SelectedText st;
    st.installHook();
    QList<Call> lookups;
    QPoint lastRelease;
    for (int i = 0; i < events.size(); ++i) {
        QString event = events.at(i);
        const bool negative = event.endsWith(QLatin1Char('!'));
        if (negative)
            event.chop(1);
        QVERIFY2(messages.contains(event), qPrintable(event));
        const QPoint pt(10 + 7 * i, 20 + 3 * i);
        const int capturesBefore = desktop->callsOf("windowFromPoint").size();
        LRESULT result = -1;
        QVERIFY(desktop->mouseEvent(messages.value(event), pt, negative ? -1 : 0, &result));
        QCOMPARE(result, LRESULT(0)); // passed on, never swallowed
        if (!negative && messages.value(event) == WM_LBUTTONUP) {
            lastRelease = pt;
            if (desktop->callsOf("windowFromPoint").size() > capturesBefore)
                lookups.append({"windowFromPoint", {pt.x(), pt.y()}});
        }
    }
    QCOMPARE(desktop->callsOf("windowFromPoint"), lookups);
    QCOMPARE(lookups.size(), captures);
    QCOMPARE(log->lines("default").count(QStringLiteral("检测中 \n")), captures);
    QCOMPARE(st.moved, movedAfter);
    QCOMPARE(QPoint(st.releasePoint.x, st.releasePoint.y), lastRelease);
}

void TestSelectedText::copyPaths_data()
{
    QTest::addColumn<QString>("before"); // null: no text on the clipboard
    QTest::addColumn<FakeDesktop::OnCopy>("onCopy");
    QTest::addColumn<QString>("copyText");
    QTest::addColumn<bool>("keystrokes");
    QTest::addColumn<QString>("emitted");

    using C = FakeDesktop::OnCopy;
    const QString old = QStringLiteral("old");
    QTest::newRow("copy message puts another text") << old << C::PutText << "new" << false << "new";
    QTest::newRow("copy message puts text where none was") << QString() << C::PutText << "new" << false << "new";
    QTest::newRow("copy message empties the clipboard") << old << C::Empty << QString() << false << "";
    QTest::newRow("copy message puts non-text data") << old << C::PutNonText << QString() << false << "";
    // The copy message changes nothing: Ctrl+C, which this window answers.
    QTest::newRow("window ignores the copy message") << old << C::Nothing << QString() << true << "selected";
    QTest::newRow("copy message puts back the same text") << old << C::PutText << old << true << "selected";
    QTest::newRow("no text before or after") << QString() << C::Nothing << QString() << true << "selected";
    QTest::newRow("emptied while empty") << QString() << C::Empty << QString() << true << "selected";
    QTest::newRow("non-text while empty") << QString() << C::PutNonText << QString() << true << "selected";
}

void TestSelectedText::copyPaths()
{
    QFETCH(QString, before);
    QFETCH(FakeDesktop::OnCopy, onCopy);
    QFETCH(QString, copyText);
    QFETCH(bool, keystrokes);
    QFETCH(QString, emitted);

    const HWND window = addWindow(onCopy, copyText, FakeDesktop::OnCtrlC::PutText, QStringLiteral("selected"));
    setClipboard(before);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    desktop->calls.clear();

    QVERIFY(desktop->drag(dragStart, dragEnd));

    const qint64 w = FakeDesktop::id(window);
    QList<Call> expected = {{"windowFromPoint", {dragEnd.x(), dragEnd.y()}}, {"sendMessage", {w, WM_COPY, 0, 0}}};
    if (keystrokes) {
        // The watch for the user's own keys and clicks, before any key of ours.
        expected << Call{"setKeyboardHook", {}} << Call{"setMouseHook", {}};
        expected << Call{"setForegroundWindow", {w}} << Call{"keybdEvent", {0x11, 0x1D, 1, 0}}
                 << Call{"keybdEvent", {0x43, 0x2E, 1, 0}} << Call{"keybdEvent", {0x43, 0x2E, 3, 0}}
                 << Call{"keybdEvent", {0x11, 0x1D, 3, 0}};
    }
    QCOMPARE(desktop->calls, expected);
    QCOMPARE(st.target, window);
    QCOMPARE(st.lastText, before.isNull() ? QString("") : before);
    // Emitted inside the hook call, before the release is passed on.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), emitted);
    QCOMPARE(clipboard()->text(), before.isNull() ? QString("") : before);

    // Nothing is left waiting for the clipboard.
    clipboard()->setText(QStringLiteral("later"));
    QCOMPARE(spy.count(), 1);
}

void TestSelectedText::keystrokePathOutcome_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("emits");

    enum { NewText, SameText, Emptied, NonText, Blanks };
    QTest::newRow("another text") << int(NewText) << true;
    QTest::newRow("the same text") << int(SameText) << false;
    QTest::newRow("emptied") << int(Emptied) << false;
    QTest::newRow("non-text data") << int(NonText) << false;
    QTest::newRow("nothing but blanks") << int(Blanks) << false;
}

void TestSelectedText::keystrokePathOutcome()
{
    QFETCH(int, change);
    QFETCH(bool, emits);

    addWindow(FakeDesktop::OnCopy::Nothing);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    QVERIFY(desktop->drag(dragStart, dragEnd));
    QCOMPARE(desktop->callsOf("keybdEvent").size(), 4);
    QCOMPARE(spy.count(), 0);

    switch (change) {
    case 0: clipboard()->setText(QStringLiteral("copied")); break;
    case 1: clipboard()->setText(QStringLiteral("before")); break;
    case 2: clipboard()->clear(); break;
    case 3: putNonText(); break;
    case 4: clipboard()->setText(QStringLiteral(" \n\t\n")); break;
    }
    QCOMPARE(spy.count(), emits ? 1 : 0);
    if (emits)
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("copied"));
    QCOMPARE(clipboard()->text(), QStringLiteral("before"));

    // One change ends the wait, whatever it brought.
    clipboard()->setText(QStringLiteral("later"));
    QCOMPARE(spy.count(), emits ? 1 : 0);
}

void TestSelectedText::noWindowUnderPoint()
{
    desktop->addWindow({QRect(500, 500, 50, 50), FakeDesktop::OnCopy::PutText, QStringLiteral("x")});
    SelectedText st;
    st.installHook();
    st.lastText = QStringLiteral("sentinel");
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    desktop->calls.clear();

    QVERIFY(desktop->drag(dragStart, dragEnd));
    // Each line with where it was written, in every build type.
    const QList<fakes::LoggedMessage> lines = log->messages(QtDebugMsg, "default");
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).text, QStringLiteral("检测中 \n"));
    QCOMPARE(lines.at(1).text, QStringLiteral("获取不到窗口句柄 \n"));
    for (const fakes::LoggedMessage &line : lines) {
        QVERIFY2(line.file.endsWith(QLatin1String("capture/selectedtext.cpp")), qPrintable(line.file));
        QVERIFY2(line.function.contains(QLatin1String("SelectedText::checkSelectedText")), qPrintable(line.function));
    }
    QVERIFY(lines.at(0).line > 0);
    QVERIFY(lines.at(1).line > lines.at(0).line);
    QCOMPARE(desktop->calls, (QList<Call>{{"windowFromPoint", {dragEnd.x(), dragEnd.y()}}}));
    QCOMPARE(st.lastText, QStringLiteral("sentinel")); // the clipboard was not read
    QCOMPARE(spy.count(), 0);
    QVERIFY(!st.moved);
}

void TestSelectedText::dragFromAFrame_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("captures");

    // The window at (100, 100) is 300x200, in a frame with a title bar of
    // 25 pixels and borders of 5.
    QTest::newRow("title bar") << QPoint(200, 85) << QPoint(260, 140) << false;
    QTest::newRow("border") << QPoint(97, 200) << QPoint(60, 200) << false;
    QTest::newRow("title bar, released outside every window") << QPoint(200, 85) << QPoint(700, 700) << false;
    // A selection may end anywhere.
    QTest::newRow("in the window, released on the title bar") << QPoint(150, 150) << QPoint(150, 85) << true;
    QTest::newRow("in the window, released outside it") << QPoint(150, 150) << QPoint(700, 700) << true;
}

// A drag that begins on a window manager's frame moves or resizes the
// window: no capture at all, however the frame moved meanwhile.
void TestSelectedText::dragFromAFrame()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(bool, captures);

    FakeDesktop::Window framed{QRect(100, 100, 300, 200), FakeDesktop::OnCopy::PutText, QStringLiteral("selected")};
    framed.frame = QRect(95, 75, 310, 230);
    const HWND window = desktop->addWindow(framed);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    desktop->calls.clear();

    QVERIFY(desktop->mouseEvent(WM_LBUTTONDOWN, press));
    QVERIFY(desktop->mouseEvent(WM_MOUSEMOVE, release));
    QVERIFY(desktop->mouseEvent(WM_LBUTTONUP, release));
    QCOMPARE(log->lines("default").count(QStringLiteral("检测中 \n")), captures ? 1 : 0);
    QCOMPARE(desktop->callsOf("windowFromPoint").size(), captures ? 1 : 0);
    if (!captures)
        QVERIFY(desktop->calls.isEmpty());
    QCOMPARE(spy.count(), captures && framed.frame.contains(release) ? 1 : 0);
    QVERIFY(!st.moved);

    // The press decides: the next drag, from inside the window, is captured.
    spy.clear();
    QVERIFY(desktop->drag(QPoint(120, 120), QPoint(200, 120)));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(st.target, window);
}

void TestSelectedText::copyMessageOutcomes_data()
{
    QTest::addColumn<bool>("tellsWriters");
    QTest::addColumn<FakeDesktop::OnCopy>("onCopy");
    QTest::addColumn<QString>("emitted"); // null: nothing
    QTest::addColumn<bool>("keystrokes");
    QTest::addColumn<int>("reads"); // of the clipboard's text, at the release

    using C = FakeDesktop::OnCopy;
    // Where the platform tells who wrote the clipboard, the text from before
    // decides nothing and is not read.
    QTest::newRow("copied, writer known") << true << C::PutText << "selected" << false << 1;
    QTest::newRow("selected nothing, writer known") << true << C::SelectsNothing << QString() << false << 0;
    QTest::newRow("copied nothing, writer known") << true << C::Nothing << QString() << true << 0;
    QTest::newRow("copied, writer not known") << false << C::PutText << "selected" << false << 2;
    QTest::newRow("copied nothing, writer not known") << false << C::Nothing << QString() << true << 2;
}

// What the copy message found decides between a lookup, Ctrl+C and nothing;
// the clipboard is read only where its text decides something.
void TestSelectedText::copyMessageOutcomes()
{
    QFETCH(bool, tellsWriters);
    QFETCH(FakeDesktop::OnCopy, onCopy);
    QFETCH(QString, emitted);
    QFETCH(bool, keystrokes);
    QFETCH(int, reads);

    desktop->tellsWriters = tellsWriters;
    addWindow(onCopy, QStringLiteral("selected"));
    SelectedText st;
    st.installHook();
    st.lastText = QStringLiteral("sentinel");
    QSignalSpy spy(&st, &SelectedText::newtextselected);

    QVERIFY(desktop->drag(dragStart, dragEnd));
    QCOMPARE(desktop->clipboardReads, reads);
    QCOMPARE(st.lastText, tellsWriters ? QStringLiteral("sentinel") : QStringLiteral("before"));
    QCOMPARE(spy.count(), emitted.isNull() ? 0 : 1);
    if (!emitted.isNull())
        QCOMPARE(spy.at(0).at(0).toString(), emitted);
    QCOMPARE(desktop->callsOf("keybdEvent").size(), keystrokes ? 4 : 0);
    QCOMPARE(desktop->callsOf("setForegroundWindow").size(), keystrokes ? 1 : 0);
    QCOMPARE(clipboard()->text(), QStringLiteral("before"));
}

void TestSelectedText::sameTextTwice_data()
{
    QTest::addColumn<QString>("clipboardText");
    QTest::addColumn<bool>("ctrlCOnly"); // the window ignores the copy message
    QTest::addColumn<bool>("tellsWriters");
    QTest::addColumn<int>("lookups");

    // The clipboard is given back after each capture, so the second one
    // compares with the user's text again, not with the first selection.
    QTest::newRow("clipboard holds another text") << "before" << false << false << 2;
    // Where the platform cannot tell who wrote the clipboard, what the
    // comparison with its text rules out.
    QTest::newRow("clipboard holds the word") << "word" << false << false << 0;
    QTest::newRow("Ctrl+C, clipboard holds the word") << "word" << true << false << 0;
    // Where it can, a fresh copy counts whatever the clipboard held, and the
    // copy message's never leads to Ctrl+C.
    QTest::newRow("clipboard holds the word, writer known") << "word" << false << true << 2;
    QTest::newRow("Ctrl+C, clipboard holds the word, writer known") << "word" << true << true << 2;
}

void TestSelectedText::sameTextTwice()
{
    QFETCH(QString, clipboardText);
    QFETCH(bool, ctrlCOnly);
    QFETCH(bool, tellsWriters);
    QFETCH(int, lookups);

    desktop->tellsWriters = tellsWriters;
    addWindow(ctrlCOnly ? FakeDesktop::OnCopy::Nothing : FakeDesktop::OnCopy::PutText, QStringLiteral("word"),
              FakeDesktop::OnCtrlC::PutText, QStringLiteral("word"));
    setClipboard(clipboardText);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);

    QVERIFY(desktop->drag(dragStart, dragEnd));
    QVERIFY(desktop->drag(dragStart, dragEnd));
    QCOMPARE(spy.count(), lookups);
    for (const QList<QVariant> &args : qAsConst(spy))
        QCOMPARE(args.at(0).toString(), QStringLiteral("word"));
    QCOMPARE(desktop->callsOf("keybdEvent").size(), ctrlCOnly || !lookups ? 8 : 0);
    QCOMPARE(clipboard()->text(), clipboardText);
    // Both captures ended: nothing waits for the clipboard.
    clipboard()->setText(QStringLiteral("later"));
    QCOMPARE(spy.count(), lookups);
}

void TestSelectedText::userClipboardComesBack_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<FakeDesktop::OnCopy>("onCopy");
    QTest::addColumn<FakeDesktop::OnCtrlC>("onCtrlC");
    QTest::addColumn<QString>("emitted"); // null: nothing

    using C = FakeDesktop::OnCopy;
    using K = FakeDesktop::OnCtrlC;
    for (const QString contents : {"text", "several formats", "empty"}) {
        auto row = [&](const char *how) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(contents), how);
        };
        row("copy message") << contents << C::PutText << K::Nothing << "selected";
        row("copy message empties it") << contents << C::Empty << K::Nothing
                                       << (contents == "empty" ? QString() : QString(""));
        row("Ctrl+C") << contents << C::Nothing << K::PutText << "selected";
        row("Ctrl+C copies nothing") << contents << C::Nothing << K::Nothing << QString();
    }
}

void TestSelectedText::userClipboardComesBack()
{
    QFETCH(QString, contents);
    QFETCH(FakeDesktop::OnCopy, onCopy);
    QFETCH(FakeDesktop::OnCtrlC, onCtrlC);
    QFETCH(QString, emitted);

    Formats saved;
    if (contents == "text") {
        saved.insert("text/plain", "the user's paragraph");
    } else if (contents == "several formats") {
        saved.insert("text/plain", "caption");
        saved.insert("text/html", "<b>caption</b>");
        saved.insert("image/png", pngStart);
    }
    putFormats(saved);

    addWindow(onCopy, QStringLiteral("selected"), onCtrlC, QStringLiteral("selected"));
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    QVERIFY(desktop->drag(dragStart, dragEnd));
    desktop->advance(6000); // past the watch for a late copy

    QCOMPARE(spy.count(), emitted.isNull() ? 0 : 1);
    if (!emitted.isNull())
        QCOMPARE(spy.at(0).at(0).toString(), emitted);
    QCOMPARE(clipboardFormats(), saved);
}

void TestSelectedText::severalKeystrokeCapturesOneChange()
{
    addWindow(FakeDesktop::OnCopy::Nothing);
    setClipboard(QStringLiteral("A"));
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);

    QVERIFY(desktop->drag(dragStart, dragEnd));
    // A change whose notification has not come yet, so that the second
    // capture remembers another text than the first.
    clipboard()->blockSignals(true);
    clipboard()->setText(QStringLiteral("B"));
    clipboard()->blockSignals(false);
    QVERIFY(desktop->drag(dragStart, dragEnd));
    QCOMPARE(st.lastText, QStringLiteral("B"));
    QCOMPARE(desktop->callsOf("keybdEvent").size(), 8);

    // Judged once, against the latest capture's text: "A" counts as new.
    clipboard()->setText(QStringLiteral("A"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("A"));
    clipboard()->setText(QStringLiteral("C"));
    QCOMPARE(spy.count(), 1);
}

void TestSelectedText::userCopyIsKept_data()
{
    QTest::addColumn<bool>("tellsWriters");
    QTest::addColumn<int>("afterMs"); // from Ctrl+C to the user's copy

    // Where the platform cannot tell, a change within the wait counts as the
    // window's copy (keystrokePathOutcome).
    QTest::newRow("during the wait") << true << 300;
    QTest::newRow("after the wait") << true << 1500;
    QTest::newRow("as the wait ends, writer not known") << false << 1000;
    QTest::newRow("after the wait, writer not known") << false << 1500;
}

// The user copies something in another program while a capture waits for a
// window that copies nothing: not looked up, and not replaced by what the
// clipboard held before, then or when the watch for a late copy ends.
void TestSelectedText::userCopyIsKept()
{
    QFETCH(bool, tellsWriters);
    QFETCH(int, afterMs);

    desktop->tellsWriters = tellsWriters;
    addWindow(FakeDesktop::OnCopy::Nothing);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    QVERIFY(desktop->drag(dragStart, dragEnd));
    QCOMPARE(desktop->callsOf("keybdEvent").size(), 4);

    desktop->advance(afterMs);
    clipboard()->setText(QStringLiteral("mine"));
    QCOMPARE(clipboard()->text(), QStringLiteral("mine"));
    desktop->advance(6000);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(clipboard()->text(), QStringLiteral("mine"));
}

void TestSelectedText::lateCopy_data()
{
    QTest::addColumn<bool>("tellsWriters");
    QTest::addColumn<int>("delayMs"); // from Ctrl+C to the window's copy
    QTest::addColumn<bool>("lookedUp");
    QTest::addColumn<QString>("clipboardAfter");

    QTest::newRow("within the second") << true << 600 << true << "before";
    QTest::newRow("within the second, writer not known") << false << 600 << true << "before";
    QTest::newRow("as the wait ends") << true << 999 << true << "before";
    // Too late to be looked up; the user's clipboard is put back all the same.
    QTest::newRow("within the watch") << true << 1500 << false << "before";
    QTest::newRow("as the watch ends") << true << 4999 << false << "before";
    // Then it cannot be told from the user's own copy, which is theirs.
    QTest::newRow("writer not known") << false << 1500 << false << "selected";
    // The watch is bounded.
    QTest::newRow("after the watch") << true << 5500 << false << "selected";
}

// A window whose copy lands a while after Ctrl+C.
void TestSelectedText::lateCopy()
{
    QFETCH(bool, tellsWriters);
    QFETCH(int, delayMs);
    QFETCH(bool, lookedUp);
    QFETCH(QString, clipboardAfter);

    desktop->tellsWriters = tellsWriters;
    addWindow(FakeDesktop::OnCopy::Nothing, QString(), FakeDesktop::OnCtrlC::PutText, QStringLiteral("selected"),
              delayMs);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    QVERIFY(desktop->drag(dragStart, dragEnd));
    QVERIFY(desktop->keyboardHookInstalled());
    desktop->advance(delayMs - 1);
    QVERIFY(!desktop->clipboardWriters().contains(st.target));
    QCOMPARE(spy.count(), 0);
    desktop->advance(1);
    QVERIFY(desktop->clipboardWriters().contains(st.target));
    QCOMPARE(spy.count(), lookedUp ? 1 : 0);
    if (lookedUp)
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("selected"));
    QCOMPARE(clipboard()->text(), clipboardAfter);

    desktop->advance(6000);
    QCOMPARE(spy.count(), lookedUp ? 1 : 0);
    QCOMPARE(clipboard()->text(), clipboardAfter);
    QVERIFY2(!desktop->keyboardHookInstalled(), "keys are watched only while a copy may come");
}

void TestSelectedText::userMeanwhile_data()
{
    // What the user does 1200 ms after Ctrl+C, 300 ms before the window's
    // late copy, and what the clipboard holds after it.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("clipboardAfter"); // "before", the window's "selected", the user's "mine"

    QTest::newRow("nothing") << "" << "before";
    // Once the user has done something, a copy by the window is theirs: one
    // of the selection that they made with the keyboard, say.
    QTest::newRow("a key") << "key" << "selected";
    QTest::newRow("a key another program sends") << "injected key" << "selected";
    QTest::newRow("Ctrl, sent as ours was") << "injected ctrl" << "selected";
    QTest::newRow("Alt") << "syskey" << "selected";
    QTest::newRow("a click") << "click" << "selected";
    QTest::newRow("a right press") << "right" << "selected";
    QTest::newRow("a middle press") << "middle" << "selected";
    // Neither copies anything.
    QTest::newRow("the wheel") << "wheel" << "before";
    QTest::newRow("a key let go") << "key up" << "before";
    // A copy made in another program is what the window's gives way to, in
    // every format it had.
    QTest::newRow("a copy in another program") << "copy" << "mine";
}

void TestSelectedText::userMeanwhile()
{
    QFETCH(QString, input);
    QFETCH(QString, clipboardAfter);

    desktop->tellsWriters = true;
    addWindow(FakeDesktop::OnCopy::Nothing, QString(), FakeDesktop::OnCtrlC::PutText, QStringLiteral("selected"),
              1500);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    QVERIFY(desktop->drag(dragStart, dragEnd));

    desktop->advance(1200);
    const QPoint elsewhere(300, 200);
    const Formats mine = {{"text/plain", "mine"}, {"text/html", "<i>mine</i>"}, {"image/png", pngStart}};
    if (input == "key")
        QVERIFY(desktop->keyEvent(WM_KEYDOWN, 'X'));
    else if (input == "injected key")
        QVERIFY(desktop->keyEvent(WM_KEYDOWN, 'V', LLKHF_INJECTED));
    else if (input == "injected ctrl")
        QVERIFY(desktop->keyEvent(WM_KEYDOWN, VK_CONTROL, LLKHF_INJECTED));
    else if (input == "syskey")
        QVERIFY(desktop->keyEvent(WM_SYSKEYDOWN, VK_MENU));
    else if (input == "click")
        QVERIFY(desktop->click(elsewhere));
    else if (input == "right")
        QVERIFY(desktop->mouseEvent(WM_RBUTTONDOWN, elsewhere));
    else if (input == "middle")
        QVERIFY(desktop->mouseEvent(WM_MBUTTONDOWN, elsewhere));
    else if (input == "wheel")
        QVERIFY(desktop->mouseEvent(WM_MOUSEWHEEL, elsewhere));
    else if (input == "key up")
        QVERIFY(desktop->keyEvent(WM_KEYUP, 'X'));
    else if (input == "copy")
        putFormats(mine);
    QCOMPARE(desktop->keyboardHookInstalled(), clipboardAfter != "selected");

    desktop->advance(300);
    QVERIFY(desktop->clipboardWriters().contains(st.target));
    desktop->advance(6000);
    QCOMPARE(spy.count(), 0);
    if (clipboardAfter == "mine")
        QCOMPARE(clipboardFormats(), mine);
    else
        QCOMPARE(clipboard()->text(), clipboardAfter);
}

void TestSelectedText::overlappingCaptures_data()
{
    QTest::addColumn<FakeDesktop::OnCtrlC>("secondCopies");
    QTest::addColumn<QString>("emitted"); // null: nothing

    QTest::newRow("second window copies nothing") << FakeDesktop::OnCtrlC::Nothing << QString();
    QTest::newRow("second window copies") << FakeDesktop::OnCtrlC::PutText << "second";
}

// A second capture while the first window's copy is still due: whichever
// window's copy comes, the clipboard from before the first capture comes
// back; only the latest selection is looked up.
void TestSelectedText::overlappingCaptures()
{
    QFETCH(FakeDesktop::OnCtrlC, secondCopies);
    QFETCH(QString, emitted);

    desktop->tellsWriters = true;
    const HWND first = desktop->addWindow(
        {QRect(0, 0, 400, 100), FakeDesktop::OnCopy::Nothing, QString(), FakeDesktop::OnCtrlC::PutText, "first", 1500});
    desktop->addWindow({QRect(0, 200, 400, 100), FakeDesktop::OnCopy::Nothing, QString(), secondCopies, "second"});
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);

    QVERIFY(desktop->drag(QPoint(10, 10), QPoint(100, 50)));
    desktop->advance(600);
    QVERIFY(desktop->drag(QPoint(10, 210), QPoint(100, 250)));
    QCOMPARE(clipboard()->text(), QStringLiteral("before"));
    desktop->advance(900); // the first window's copy, within the second capture's wait
    QVERIFY(desktop->clipboardWriters().contains(first));
    QCOMPARE(clipboard()->text(), QStringLiteral("before"));
    desktop->advance(6000);

    QCOMPARE(spy.count(), emitted.isNull() ? 0 : 1);
    if (!emitted.isNull())
        QCOMPARE(spy.at(0).at(0).toString(), emitted);
    QCOMPARE(clipboard()->text(), QStringLiteral("before"));
}

void TestSelectedText::quitWaitsForDueCopies_data()
{
    QTest::addColumn<int>("copyAfterMs"); // from Ctrl+C; negative: no copy
    QTest::addColumn<bool>("userKey");    // pressed 200 ms into the wait at quit
    QTest::addColumn<int>("waitedMs");    // from the quit, on the desktop's clock
    QTest::addColumn<QString>("clipboardAfter");

    QTest::newRow("a late copy") << 1500 << false << 1000 << "before";
    // Not looked up any more, though it comes within the wait.
    QTest::newRow("a copy within the wait") << 700 << false << 200 << "before";
    QTest::newRow("no copy") << -1 << false << 4500 << "before";
    // After the user's key, the window's copy is theirs.
    QTest::newRow("a key of the user's") << 1500 << true << 200 << "selected";
}

// The application ends while a window's copy is due: it waits for the copy,
// to give the user's clipboard back after it, no longer than the watch.
void TestSelectedText::quitWaitsForDueCopies()
{
    QFETCH(int, copyAfterMs);
    QFETCH(bool, userKey);
    QFETCH(int, waitedMs);
    QFETCH(QString, clipboardAfter);

    desktop->tellsWriters = true;
    const FakeDesktop::OnCtrlC onCtrlC = copyAfterMs < 0 ? FakeDesktop::OnCtrlC::Nothing : FakeDesktop::OnCtrlC::PutText;
    addWindow(FakeDesktop::OnCopy::Nothing, QString(), onCtrlC, QStringLiteral("selected"), copyAfterMs);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    QVERIFY(desktop->drag(dragStart, dragEnd));
    desktop->advance(500);

    // The clock moves in steps of 100 ms for as long as the event loop runs.
    const DWORD quitAt = desktop->tickCount();
    QTimer steps;
    connect(&steps, &QTimer::timeout, this, [&] {
        desktop->advance(100);
        if (userKey && desktop->tickCount() - quitAt == 200)
            desktop->keyEvent(WM_KEYDOWN, 'X');
    });
    steps.start(0);
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    steps.stop();
    QCOMPARE(int(desktop->tickCount() - quitAt), waitedMs);

    desktop->advance(6000);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(clipboard()->text(), clipboardAfter);
    QVERIFY2(!desktop->drag(dragStart, dragEnd), "no hook is left, and no capture starts");
}

void TestSelectedText::eachCaptureRestartsTheWait()
{
    addWindow(FakeDesktop::OnCopy::Nothing);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);

    QVERIFY(desktop->drag(dragStart, dragEnd));
    desktop->advance(700);
    QVERIFY(desktop->drag(dragStart, dragEnd));
    desktop->advance(600); // past the first capture's second, within the latest's
    clipboard()->setText(QStringLiteral("copied"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("copied"));
}

void TestSelectedText::switchingOffKeepsTheWait()
{
    addWindow(FakeDesktop::OnCopy::Nothing);
    SelectedText st;
    st.installHook();
    QSignalSpy spy(&st, &SelectedText::newtextselected);
    QVERIFY(desktop->drag(dragStart, dragEnd));

    st.removeHook();
    const int captures = desktop->callsOf("windowFromPoint").size();
    desktop->drag(dragStart, dragEnd);
    QCOMPARE(desktop->callsOf("windowFromPoint").size(), captures);
    clipboard()->setText(QStringLiteral("copied"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("copied"));
}

QTEST_MAIN(TestSelectedText)
#include "tst_selectedtext.moc"
