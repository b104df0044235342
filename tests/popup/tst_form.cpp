/*
 * Tests the result popup, Form, on Qt's offscreen platform: its widget tree and style sheets for
 * word and sentence entries, its half-second check timer, when it hides itself as the cursor
 * moves, how a new popup hides and releases the previous one, that many popups leave no objects or
 * memory behind, and that huge texts still fit the screen. Every debug line the popup writes goes
 * into s_log, and tests count those lines to learn how many checks ran and on which geometry. Most
 * tests run a check by sending a timer event through check() rather than waiting for the timer.
 * cleanup() moves the cursor away after each test and waits until no Form exists, so a test that
 * leaves a popup behind fails there.
 */
#include <QtTest>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <memory>

// Resident memory comes from /proc, and its bound below is what glibc's heap
// hands back once popups are released; elsewhere that part is left out.
#if defined(__linux__) && defined(__GLIBC__)
#define CHECK_RESIDENT_MEMORY
#include <fstream>
#include <unistd.h>
#endif

#include "form.h"
#include "messagelog.h"
#include "objecttracker.h"
#include "popupfixture.h"

namespace {

// Expected style sheets, compared character for character with what the popup sets, so any change
// of spacing or order in the popup's strings fails the layout tests. wordStyle serves both the
// word label and the sentence label.
const QString wordStyle = QStringLiteral(
    "color:#094;font-family: Verdana,Geneva,sans-serif;font-size:20px;font-weight:bold;"
    "line-height: 1.25em;");
const QString phoneticStyle = QStringLiteral(
    "font-family: 'lucida sans unicode',arial,sans-serif;font-weight: bold;font-size: 14px;"
    "color: #094;");
// The speaker button's look comes from this sheet alone, since the layout test also requires it to
// have no text and no icon.
const QString buttonStyle = QStringLiteral(
    "QPushButton {border-image: url(:/green.png);width:32px;height:32px;} "
    "QPushButton:hover { border-image: url(:/pink.png)};");
const QString partOfSpeechStyle = QStringLiteral(
    "font-family: Georgia,serif;font-size: 18px;font-weight: bold;color: #094;");
const QString meaningStyle = QStringLiteral(
    "font-family: Georgia,serif;font-weight: bold;font-size: 18px;color: #094;");
const QString windowStyle = QStringLiteral("background-color: rgb(255, 255, 255);");

// Starts with a blank so that "n." + longMeaning splits back into "n." and exactly this text: the
// part after the first full stop keeps its leading blank.
const QString longMeaning = QStringLiteral(
    " a round fruit with red, yellow or green skin and firm white flesh, eaten raw or "
    "cooked, and the tree on which it grows in orchards all over the temperate world");

// The popup's debug lines; they go nowhere else.
std::unique_ptr<fakes::MessageLog> s_log;

// Only debug-level lines are kept for the tests; s_log must already exist, so this works only
// after initTestCase().
QList<fakes::LoggedMessage> logged()
{
    return s_log->messages(QtDebugMsg);
}

QString rectText(const QRect &r)
{
    // Builds the same rectangle text the popup's debug lines carry, so lines can be matched by
    // plain string equality; for example QRect(125,220 151x80).
    return QString::asprintf("QRect(%d,%d %dx%d)", r.x(), r.y(), r.width(), r.height());
}

// Counts the checks made while the popup had exactly the geometry r: each check writes one "before
// addjust:" line, so counting those lines counts checks.
int linesAbout(const QRect &r)
{
    const QString before = QStringLiteral("before addjust: ") + rectText(r);
    const QList<fakes::LoggedMessage> lines = logged();
    return std::count_if(lines.cbegin(), lines.cend(),
                         [&](const fakes::LoggedMessage &l) { return l.text == before; });
}

// The word entry most tests show: two meaning lines, a phonetic and a query.
Words apple()
{
    return Words(true, {QStringLiteral("n. apple"), QStringLiteral("n. apple tree")},
                 QStringLiteral("ˈæpl"), QStringLiteral("apple"),
                 QStringLiteral("http://127.0.0.1:9/dictvoice?audio=apple&type=2"));
}

// Shorthand for the fixture's showPopup() with the apple entry.
Form *showPopup(const QPoint &cursor)
{
    return showPopup(apple(), cursor);
}

// The offscreen screen (800x600) leaves room around the cursor at (200, 200):
// the popup's top row is 20 pixels below it, and the cursor's column is its
// middle one (of an even width, the left one of the middle two), so its
// first and last columns add up to 400 (odd width) or 399 (even width).
bool placedFor200(const QRect &r)
{
    // For example, a popup 151 pixels wide passes with left 125 and right 275 (sum 400) and top
    // 220.
    return r.top() == 220 && (r.left() + r.right() == 400 || r.left() + r.right() == 399);
}

#ifdef CHECK_RESIDENT_MEMORY
// Resident memory of this process, in KB.
long residentKb()
{
    // statm holds page counts: total size first, then resident pages.
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    // Pages are turned into KB; with 4096-byte pages, 2500 resident pages give 10000 KB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
#endif

// QApplication::allWidgets() includes hidden widgets not yet deleted, so this list only becomes
// empty once every popup's deferred deletion has run.
QList<Form *> livingPopups()
{
    QList<Form *> forms;
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *f = qobject_cast<Form *>(w))
            forms.append(f);
    }
    return forms;
}

bool wraps(QLabel *label)
{
    // A label at least two line spacings tall has laid its text out on two or more lines; with a
    // spacing of 18 that means a height of 36 or more.
    return label->height() >= 2 * QFontMetrics(label->font()).lineSpacing();
}

// One of the popup's checks, now: the test drives its clock instead of
// waiting for the half second to pass.
void check(Form *popup)
{
    // Timer id 0 belongs to no registered timer; sendEvent delivers it at once, so the check has
    // finished when check() returns.
    QTimerEvent tick(0);
    QCoreApplication::sendEvent(popup, &tick);
}

// Records whether the watched widget ever received a Hide event; it returns false, so the widget
// still handles every event itself.
class HideRecorder : public QObject
{
public:
    explicit HideRecorder(QWidget *w) { w->installEventFilter(this); }
    // Set on the first Hide and never reset.
    bool hidden = false;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Hide)
            hidden = true;
        return false;
    }
};

} // namespace

// QTest runs the private slots in declaration order, each *_data slot feeding the test of the same
// name, and calls cleanup() after every test function.
class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void metaObjectAndIcon();
    void wordLayout_data();
    void wordLayout();
    void sentenceLayout_data();
    void sentenceLayout();

    void checksTwiceASecond();
    void autoHide_data();
    void autoHide();
    void leaveAndReturnBetweenChecks();
    void newPopupReleasesPrevious();
    void unshownPopupReleasedByNext();
    void twoHundredPopupsLeaveNothing();
    void fitsTheScreen_data();
    void fitsTheScreen();
};

void TestForm::initTestCase()
{
    // Created before any popup exists, so every debug line a popup writes is captured from the
    // first test on.
    s_log = std::make_unique<fakes::MessageLog>(fakes::MessageLog::PassOn::AllButDebug);
    // The offscreen platform says so for every window the popup tests show.
    s_log->drop(QStringLiteral("This plugin does not support propagateSizeHints()"));
    QCursor::setPos(away);
    // The auto-hide tests move the real cursor, so they mean nothing unless setPos takes effect on
    // this platform.
    QCOMPARE(QCursor::pos(), away);
}

// Every popup must go once the cursor is away from it: none outlives a test.
void TestForm::cleanup()
{
    QCursor::setPos(away);
    // Popups owned by unique_ptr are already deleted; the others must hide themselves once the
    // cursor is away and be deleted within ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(livingPopups().isEmpty(), 10000);
    // Emptied so that linesAbout() and logged() in the next test see only that test's lines.
    s_log->clear();
}

void TestForm::metaObjectAndIcon()
{
    // A new popup is an unparented, hidden top-level window with no layout until it is filled.
    std::unique_ptr<Form> popup(Form::newPopup());
    QVERIFY(!popup->parent());
    QVERIFY(!popup->isVisible());
    QVERIFY(!popup->layout());
    QCOMPARE(popup->windowType(), Qt::Window);
    QVERIFY(!(popup->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)));

    const QMetaObject *mo = popup->metaObject();
    QCOMPARE(mo->className(), "Form");
    QCOMPARE(mo->superClass(), &QWidget::staticMetaObject);
    // Form declares exactly one method of its own, the public slot getVoice(), and no signals,
    // properties, enums or class info beyond QWidget's.
    QCOMPARE(mo->methodCount() - mo->methodOffset(), 1);
    const QMetaMethod getVoice = mo->method(mo->methodOffset());
    QCOMPARE(getVoice.methodSignature(), QByteArray("getVoice()"));
    QCOMPARE(getVoice.methodType(), QMetaMethod::Slot);
    QCOMPARE(getVoice.access(), QMetaMethod::Public);
    QCOMPARE(getVoice.returnType(), int(QMetaType::Void));
    QCOMPARE(mo->propertyCount(), mo->propertyOffset());
    QCOMPARE(mo->enumeratorCount(), mo->enumeratorOffset());
    QCOMPARE(mo->classInfoCount(), mo->classInfoOffset());

    QCOMPARE(popup->windowIcon().availableSizes(), QList<QSize>{QSize(64, 64)});
    QCOMPARE(popup->windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             QImage(QStringLiteral(":/ico.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // The same icon, not a copy of its own: the window system's pixmap of each
    // copy would stay in the pixmap cache after its popup is gone.
    const Form other;
    // A Form built directly, not through newPopup(), must carry the icon with the same cache key,
    // which proves the icon data is shared.
    QCOMPARE(other.windowIcon().cacheKey(), popup->windowIcon().cacheKey());
}

// The first full stop splits each explain line: the part of speech keeps the text up to and
// including it, the meaning gets the rest. "vt. & vi. to run" gives "vt." and " & vi. to run"; a
// line with no full stop is all meaning.
void TestForm::wordLayout_data()
{
    QTest::addColumn<QStringList>("explains");
    QTest::addColumn<QString>("phonetic");
    QTest::addColumn<QStringList>("partsOfSpeech");
    QTest::addColumn<QStringList>("meanings");
    QTest::addColumn<bool>("wrapping");

    QTest::newRow("n. apple") << QStringList{"n. apple"} << "ˈæpl" << QStringList{"n."}
                              << QStringList{" apple"} << false;
    QTest::newRow("no full stop: all meaning")
        << QStringList{"apple tree"} << "ˈæpl" << QStringList{""} << QStringList{"apple tree"}
        << false;
    QTest::newRow("split at the first full stop only")
        << QStringList{"vt. & vi. to run"} << "rʌn" << QStringList{"vt."}
        << QStringList{" & vi. to run"} << false;
    QTest::newRow("full stop at the end: no meaning")
        << QStringList{"abbr."} << "" << QStringList{"abbr."} << QStringList{""} << false;
    QTest::newRow("full stop at the start")
        << QStringList{".net framework"} << "" << QStringList{"."}
        << QStringList{"net framework"} << false;
    QTest::newRow("no lines") << QStringList{} << "ˈæpl" << QStringList{} << QStringList{}
                              << false;
    QTest::newRow("empty phonetic") << QStringList{"n. apple"} << "" << QStringList{"n."}
                                    << QStringList{" apple"} << false;
    QTest::newRow("repeated lines in order")
        << QStringList{"n. apple", "v. pick", "n. apple"} << "ˈæpl"
        << QStringList{"n.", "v.", "n."} << QStringList{" apple", " pick", " apple"} << false;
    QTest::newRow("chinese meaning")
        << QStringList{"n. 苹果；苹果树"} << "ˈæpl" << QStringList{"n."}
        << QStringList{" 苹果；苹果树"} << false;
    QTest::newRow("long meaning wraps within 600")
        << QStringList{"n." + longMeaning, "n. apple"} << "ˈæpl" << QStringList{"n.", "n."}
        << QStringList{longMeaning, " apple"} << true;
}

void TestForm::wordLayout()
{
    QFETCH(QStringList, explains);
    QFETCH(QString, phonetic);
    QFETCH(QStringList, partsOfSpeech);
    QFETCH(QStringList, meanings);
    QFETCH(bool, wrapping);

    const QString url = QStringLiteral("http://127.0.0.1:9/dictvoice?audio=apple&type=2");
    std::unique_ptr<Form> popup(Form::newPopup());
    // The URL only fills the entry; no test here plays it.
    popup->setWords(Words(true, QVector<QString>(explains.cbegin(), explains.cend()), phonetic,
                          QStringLiteral("apple"), url));

    // Widgets in the order they were created, all owned by the popup.
    const QList<QWidget *> widgets =
        popup->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // The word, phonetic and speaker widgets plus two labels per explain line: two lines give
    // seven direct children, and an empty list gives three.
    QCOMPARE(widgets.size(), 3 + 2 * explains.size());

    auto *outer = qobject_cast<QVBoxLayout *>(popup->layout());
    QVERIFY(outer);
    QCOMPARE(outer->metaObject(), &QVBoxLayout::staticMetaObject);
    QCOMPARE(outer->count(), 3);

    auto *word = qobject_cast<QLabel *>(outer->itemAt(0)->widget());
    QVERIFY(word);
    QCOMPARE(word, widgets.at(0));
    QCOMPARE(outer->itemAt(0)->alignment(), Qt::AlignLeft);
    QCOMPARE(outer->stretch(0), 0);
    // The query "apple" is shown with a capital first letter.
    QCOMPARE(word->text(), QStringLiteral("Apple"));
    QCOMPARE(word->styleSheet(), wordStyle);
    QVERIFY(!word->wordWrap());

    auto *header = qobject_cast<QHBoxLayout *>(outer->itemAt(1)->layout());
    QVERIFY(header);
    QCOMPARE(header->metaObject(), &QHBoxLayout::staticMetaObject);
    QCOMPARE(outer->stretch(1), 0);
    QCOMPARE(header->count(), 2);
    auto *phoneticLabel = qobject_cast<QLabel *>(header->itemAt(0)->widget());
    QVERIFY(phoneticLabel);
    QCOMPARE(phoneticLabel, widgets.at(1));
    QCOMPARE(header->itemAt(0)->alignment(), Qt::Alignment());
    QCOMPARE(header->stretch(0), 0);
    // The phonetic is bracketed even when empty, giving "[]".
    QCOMPARE(phoneticLabel->text(), "[" + phonetic + "]");
    QCOMPARE(phoneticLabel->styleSheet(), phoneticStyle);
    QVERIFY(!phoneticLabel->wordWrap());

    auto *speaker = qobject_cast<QPushButton *>(header->itemAt(1)->widget());
    QVERIFY(speaker);
    QCOMPARE(speaker, widgets.at(2));
    QCOMPARE(header->itemAt(1)->alignment(), Qt::AlignLeft);
    QCOMPARE(header->stretch(1), 0);
    QVERIFY(speaker->text().isEmpty());
    QVERIFY(speaker->icon().isNull());
    QCOMPARE(speaker->styleSheet(), buttonStyle);

    auto *box = qobject_cast<QVBoxLayout *>(outer->itemAt(2)->layout());
    QVERIFY(box);
    QCOMPARE(box->metaObject(), &QVBoxLayout::staticMetaObject);
    QCOMPARE(outer->stretch(2), 0);
    // One row layout per explain line, repeated lines included and kept in their order.
    QCOMPARE(box->count(), explains.size());
    QList<QLabel *> meaningLabels;
    for (int n = 0; n < explains.size(); ++n) {
        auto *row = qobject_cast<QHBoxLayout *>(box->itemAt(n)->layout());
        QVERIFY(row);
        QCOMPARE(row->metaObject(), &QHBoxLayout::staticMetaObject);
        QCOMPARE(box->stretch(n), 0);
        QCOMPARE(row->count(), 2);

        auto *partOfSpeech = qobject_cast<QLabel *>(row->itemAt(0)->widget());
        auto *meaning = qobject_cast<QLabel *>(row->itemAt(1)->widget());
        QVERIFY(partOfSpeech && meaning);
        QCOMPARE(partOfSpeech, widgets.at(3 + 2 * n));
        QCOMPARE(meaning, widgets.at(4 + 2 * n));
        QCOMPARE(row->itemAt(0)->alignment(), Qt::Alignment());
        QCOMPARE(row->itemAt(1)->alignment(), Qt::Alignment());
        QCOMPARE(row->stretch(0), 0);
        // Only the meaning has a stretch, so it takes whatever width the part of speech leaves.
        QCOMPARE(row->stretch(1), 1);

        QCOMPARE(partOfSpeech->text(), partsOfSpeech.at(n));
        QCOMPARE(meaning->text(), meanings.at(n));
        QCOMPARE(partOfSpeech->alignment(), Qt::AlignLeft);
        QCOMPARE(meaning->alignment(), Qt::AlignLeft);
        QCOMPARE(partOfSpeech->styleSheet(), partOfSpeechStyle);
        QCOMPARE(meaning->styleSheet(), meaningStyle);
        QVERIFY(!partOfSpeech->wordWrap());
        // Only meanings may wrap; the word, phonetic and part-of-speech labels stay on one line.
        QVERIFY(meaning->wordWrap());
        meaningLabels.append(meaning);
    }

    // Qt keeps the opacity in 1/255 steps.
    QVERIFY(qAbs(popup->windowOpacity() - 0.8) < 1.0 / 255);
    QCOMPARE(popup->maximumWidth(), 600);
    // Never taller than the screen.
    QCOMPARE(popup->maximumHeight(), QGuiApplication::primaryScreen()->geometry().height());
    QCOMPARE(popup->minimumSize(), QSize(0, 0));
    QCOMPARE(popup->styleSheet(), windowStyle);

    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup.get()));
    QVERIFY(popup->width() <= 600);
    QCOMPARE(speaker->size(), QSize(32, 32));
    QVERIFY(!wraps(word));
    for (QLabel *meaning : qAsConst(meaningLabels)) {
        const bool tooWide = QFontMetrics(meaning->font()).horizontalAdvance(meaning->text()) > 600;
        // Guards the data as well as the popup: if the fonts make a short meaning wider than 600
        // or the long one narrower, this fails before wrapping is judged.
        QCOMPARE(tooWide, wrapping && meaning->text() == longMeaning);
        // A meaning wraps exactly when its one-line width exceeds the popup's 600-pixel limit.
        QCOMPARE(wraps(meaning), tooWide);
    }
}

void TestForm::sentenceLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wrapping");

    // The sentence label wraps only when its text is wider than 600 pixels on one line.
    QTest::newRow("short") << QStringLiteral("我喜欢苹果。") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("long wraps within 600")
        << QStringLiteral("An apple a day keeps the doctor away, or so the old saying goes, "
                          "though the doctor may well disagree with that.")
        << true;
}

void TestForm::sentenceLayout()
{
    QFETCH(QString, text);
    QFETCH(bool, wrapping);

    std::unique_ptr<Form> popup(Form::newPopup());
    popup->setSentence(text);

    // A sentence popup has a single widget, the label.
    QCOMPARE(popup->findChildren<QWidget *>().size(), 1);
    auto *box = qobject_cast<QVBoxLayout *>(popup->layout());
    QVERIFY(box);
    QCOMPARE(box->metaObject(), &QVBoxLayout::staticMetaObject);
    QCOMPARE(box->count(), 1);
    auto *label = qobject_cast<QLabel *>(box->itemAt(0)->widget());
    QVERIFY(label);
    QCOMPARE(label->parent(), popup.get());
    QCOMPARE(box->itemAt(0)->alignment(), Qt::AlignCenter);
    QCOMPARE(box->stretch(0), 0);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->styleSheet(), wordStyle);
    QVERIFY(label->wordWrap());
    QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);

    // Sentence popups are slightly more opaque than word popups, 0.85 against 0.8.
    QVERIFY(qAbs(popup->windowOpacity() - 0.85) < 1.0 / 255);
    QCOMPARE(popup->maximumWidth(), 600);
    // Never taller than the screen.
    QCOMPARE(popup->maximumHeight(), QGuiApplication::primaryScreen()->geometry().height());
    QCOMPARE(popup->styleSheet(), windowStyle);

    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup.get()));
    QVERIFY(popup->width() <= 600);
    QCOMPARE(QFontMetrics(label->font()).horizontalAdvance(text) > 600, wrapping);
    QCOMPARE(wraps(label), wrapping);
    const QPoint offset = label->geometry().center() - popup->rect().center();
    // The label must sit in the middle of the popup: an offset of (1,1) passes, (2,1) fails.
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(rectText(label->geometry())));
}

void TestForm::checksTwiceASecond()
{
    // The popup has no owner here; cleanup() sees it go once the cursor moves away.
    Form *popup = showPopup(QPoint(200, 200));
    const QRect r = popup->geometry();
    QVERIFY2(placedFor200(r), qPrintable(rectText(r)));
    // One timer, of half a second, of Qt's default (coarse) kind.
    const QList<QAbstractEventDispatcher::TimerInfo> timers =
        QAbstractEventDispatcher::instance()->registeredTimers(popup);
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first().interval, 500);
    QCOMPARE(timers.first().timerType, Qt::CoarseTimer);

    // Three checks as the timer makes them, with the cursor inside.
    QCursor::setPos(r.center());
    // With the real timer, three checks take about a second and a half; the cursor inside keeps
    // the popup alive meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(logged().size() >= 6, 10000);

    // Each check writes the rectangle and then the rectangle 50 pixels taller.
    const QList<fakes::LoggedMessage> lines = logged().mid(0, 6);
    for (int i = 0; i < lines.size(); i += 2) {
        QCOMPARE(lines.at(i).text, "before addjust: " + rectText(r));
        // The after line is the same rectangle with its bottom 50 pixels lower, for example
        // QRect(125,220 151x80) then QRect(125,220 151x130).
        QCOMPARE(lines.at(i + 1).text, "after addjust: " + rectText(r.adjusted(0, 0, 0, 50)));
        for (const fakes::LoggedMessage &l : {lines.at(i), lines.at(i + 1)}) {
            QVERIFY2(l.file.endsWith(QStringLiteral("popup/form.cpp")), qPrintable(l.file));
            QVERIFY2(l.function.contains(QStringLiteral("Form::timerEvent")),
                     qPrintable(l.function));
            // Both lines must come from Form::timerEvent in popup/form.cpp and use the default
            // logging category.
            QCOMPARE(l.category, QStringLiteral("default"));
        }
        QVERIFY(lines.at(i).line > 0);
        // Within one check the after line is written further down in the same function.
        QVERIFY(lines.at(i + 1).line > lines.at(i).line);
    }
    QVERIFY(popup->isVisible());
}

void TestForm::autoHide_data()
{
    // Cursor position relative to the popup's rectangle: a horizontal and a
    // vertical anchor ("left", "centre", "right"; "top", "centre", "bottom")
    // plus an offset each.
    QTest::addColumn<QString>("xAnchor");
    QTest::addColumn<int>("dx");
    QTest::addColumn<QString>("yAnchor");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("logs");
    QTest::addColumn<bool>("stays");

    // Rows read as: a check logs when the cursor is on or below the top row, and the popup stays
    // while the cursor is within its columns and from 50 above its top to 50 below its bottom.
    // With top 220, y 170 stays and 169 goes.
    QTest::newRow("placement point, 20 above the top") << "centre" << 0 << "top" << -20 << false << true;
    QTest::newRow("inside") << "centre" << 0 << "centre" << 0 << true << true;
    QTest::newRow("on the top row") << "centre" << 0 << "top" << 0 << true << true;
    QTest::newRow("top - 50") << "centre" << 0 << "top" << -50 << false << true;
    QTest::newRow("top - 51") << "centre" << 0 << "top" << -51 << false << false;
    QTest::newRow("bottom + 50") << "centre" << 0 << "bottom" << 50 << true << true;
    QTest::newRow("bottom + 51") << "centre" << 0 << "bottom" << 51 << true << false;
    QTest::newRow("on the left edge") << "left" << 0 << "centre" << 0 << true << true;
    QTest::newRow("on the right edge") << "right" << 0 << "centre" << 0 << true << true;
    QTest::newRow("one pixel left") << "left" << -1 << "centre" << 0 << true << false;
    QTest::newRow("one pixel right") << "right" << 1 << "centre" << 0 << true << false;
    QTest::newRow("one pixel left, above the top") << "left" << -1 << "top" << -20 << false << false;
    QTest::newRow("one pixel right, below the bottom") << "right" << 1 << "bottom" << 20 << true << false;
}

void TestForm::autoHide()
{
    QFETCH(QString, xAnchor);
    QFETCH(int, dx);
    QFETCH(QString, yAnchor);
    QFETCH(int, dy);
    QFETCH(bool, logs);
    QFETCH(bool, stays);

    QPointer<Form> popup = showPopup(QPoint(200, 200));
    HideRecorder hides(popup);
    const QRect r = popup->geometry();
    QVERIFY2(placedFor200(r), qPrintable(rectText(r)));

    // Any anchor other than "left", "right", "top" or "bottom" means the centre.
    const int x = xAnchor == "left" ? r.left() : xAnchor == "right" ? r.right() : r.center().x();
    const int y = yAnchor == "top" ? r.top() : yAnchor == "bottom" ? r.bottom() : r.center().y();
    QCursor::setPos(x + dx, y + dy);

    if (stays) {
        // Two checks, so that staying is not just a first check that happened to miss.
        check(popup);
        check(popup);
        QVERIFY(popup->isVisible());
        QVERIFY(!hides.hidden);
        // Each logging check writes one before line about r.
        QCOMPARE(linesAbout(r), logs ? 2 : 0);
    } else {
        check(popup);
        // A single check is enough to hide it once the cursor is out of bounds.
        QVERIFY(hides.hidden);
        // Hidden for good, it goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(popup.isNull());
        QCOMPARE(linesAbout(r), logs ? 1 : 0);
    }
    // Every logged line belongs to a check on r, two lines per check, so no check ran on another
    // geometry.
    QCOMPARE(logged().size(), 2 * linesAbout(r));
}

void TestForm::leaveAndReturnBetweenChecks()
{
    QPointer<Form> popup = showPopup(QPoint(200, 200));
    const QRect r = popup->geometry();
    QCursor::setPos(r.center());

    // The cursor leaves and comes back between checks; only where it is at each check counts, so
    // each round adds exactly one check and the popup never hides.
    for (int round = 1; round <= 2; ++round) {
        check(popup);
        QCOMPARE(linesAbout(r), round);
        QCursor::setPos(away);
        QCursor::setPos(r.center());
    }
    check(popup);
    QVERIFY(popup->isVisible());
}

void TestForm::newPopupReleasesPrevious()
{
    QPointer<Form> first = showPopup(QPoint(100, 100));
    const QRect firstRect = first->geometry();
    QCursor::setPos(firstRect.center());
    QVERIFY(first->isVisible());

    // Making a new popup hides the previous one at once, even with the cursor inside it.
    QPointer<Form> second = Form::newPopup();
    QVERIFY(!first->isVisible());
    QVERIFY(!second->isVisible());
    // Hidden for good, the first goes at once, although the cursor is still
    // in it: no more checks on its last geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    second->setSentence(QStringLiteral("second"));
    // Placed for a pointer far below the real one.
    showNearCursor(second, QPoint(200, firstRect.bottom() + 180));
    // Over two checks' worth of time: no line about the first popup's rectangle proves its checks
    // stopped with its deletion.
    QTest::qWait(1200);
    QCOMPARE(linesAbout(firstRect), 0);
    // The second, below the cursor, hides itself and goes.
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 10000);

    // The popup created last is gone; the next one must not touch it.
    std::unique_ptr<Form> third(Form::newPopup());
    QVERIFY(!third->isVisible());
}

void TestForm::unshownPopupReleasedByNext()
{
    QPointer<Form> unshown = Form::newPopup();
    unshown->setWords(apple());
    std::unique_ptr<Form> next(Form::newPopup());
    // The unshown popup goes too, but only after its deferred deletion runs, hence the retry.
    QTRY_VERIFY(unshown.isNull());
}

void TestForm::twoHundredPopupsLeaveNothing()
{
    // The tracker's constructor empties its set, so it counts only objects created from here on.
    ObjectTracker tracker;
    QCursor::setPos(away);
    // Odd n gives a sentence, even n a word entry; the placement point varies, for example n = 250
    // gives (400, 50).
    const auto cycle = [](int n) {
        Form *popup = Form::newPopup();
        if (n % 2)
            popup->setSentence(QStringLiteral("sentence %1").arg(n));
        else
            popup->setWords(apple());
        showNearCursor(popup, QPoint(150 + n % 300, n % 200));
    };
    // Waits for every popup to be gone, flushes deferred deletions and lets any other posted work
    // run, so counts are taken at rest.
    const auto settle = [] {
        QTRY_VERIFY_WITH_TIMEOUT(livingPopups().isEmpty(), 5000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };

    // Warm up: styles, fonts and the like are made once and kept.
    cycle(0);
    cycle(1);
    settle();
    // The baseline is taken after the warm-up so that objects made once and kept are not counted
    // as left over.
    const int objects = tracker.count();
    const int topLevel = QApplication::topLevelWidgets().size();
#ifdef CHECK_RESIDENT_MEMORY
    const long resident = residentKb();
#endif

    for (int n = 0; n < 200; ++n)
        cycle(n);
    // Each new popup hides the previous one, but none is deleted until the event loop runs, so all
    // 200 are still alive here.
    QCOMPARE(livingPopups().size(), 200);
    // Every popup adds itself and its children, so the count rises by more than 200.
    QVERIFY(tracker.count() > objects + 200);
    settle();

    // Back to the baseline: no popup, child or helper object outlives its popup.
    QCOMPARE(tracker.count(), objects);
    QCOMPARE(QApplication::topLevelWidgets().size(), topLevel);
#ifdef CHECK_RESIDENT_MEMORY
    // The memory of 200 popups alive at once goes back too, once the
    // releases have stopped: kept, it is some 10 MB here; given back, 3 MB.
    QTRY_VERIFY2_WITH_TIMEOUT(residentKb() - resident < 6 * 1024,
                              qPrintable(QString::number(residentKb() - resident)), 10000);
#endif
}

// Texts no popup can show whole on the offscreen platform's 800x600 screen,
// and some that it can once long runs may break.
void TestForm::fitsTheScreen_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("phonetic");
    QTest::addColumn<QStringList>("explains"); // empty: a sentence popup
    QTest::addColumn<QString>("sentence");
    // What the labels read, in order, when every text is shown in full;
    // empty when some text has to be cut.
    QTest::addColumn<QStringList>("shown");

    QString letters;
    // 300 lowercase letters cycling through the alphabet, with no blank to break at.
    for (int n = 0; n < 300; ++n)
        letters += QLatin1Char(char('a' + n % 26));
    // 20 characters of prefix and 150 of path, 170 in all.
    const QString url = QStringLiteral("https://example.org/") + QString(150, QLatin1Char('p'));
    // 1 << 20 is 1,048,576 characters.
    const QString megabyte = QString(1 << 20, QLatin1Char('m'));
    QString words;
    // Repeats an 18-character phrase until the text reaches at least 1,048,576 characters.
    while (words.size() < (1 << 20))
        words += QStringLiteral("lorem ipsum dolor ");
    QStringList manyRows;
    for (int n = 0; n < 5000; ++n)
        manyRows << QStringLiteral("n. row %1").arg(n);

    const QStringList none;
    // Both lists are empty; none marks a sentence row, and cut as the expected text means some
    // text must be shortened.
    const QStringList cut;
    // Even 300 letters without a blank must show in full, so the popup has to break long runs
    // itself.
    QTest::newRow("meaning of 300 letters, no blank")
        << "apple" << "ˈæpl" << QStringList{"n. " + letters} << QString()
        << QStringList{"Apple", "[ˈæpl]", "n.", " " + letters};
    QTest::newRow("sentence: a URL of 170 characters") << QString() << QString() << none << url << QStringList{url};
    const QString emoji = QStringLiteral("🍎").repeated(200);
    QTest::newRow("sentence: emoji without a blank") << QString() << QString() << none << emoji << QStringList{emoji};
    QTest::newRow("meaning of 1 MB, no blank")
        << "apple" << "ˈæpl" << QStringList{"n. " + megabyte, "n. apple"} << QString() << cut;
    QTest::newRow("meaning of 1 MB in words") << "apple" << "ˈæpl" << QStringList{"n. " + words} << QString() << cut;
    QTest::newRow("sentence of 1 MB") << QString() << QString() << none << megabyte << cut;
    QTest::newRow("5000 rows") << "apple" << "ˈæpl" << manyRows << QString() << cut;
    QTest::newRow("word of 300 letters") << letters << "x" << QStringList{"n. x"} << QString() << cut;
    QTest::newRow("phonetic of 300 letters") << "apple" << letters << QStringList{"n. x"} << QString() << cut;
    QTest::newRow("part of speech of 300 letters")
        << "apple" << "x" << QStringList{letters + ". x"} << QString() << cut;
}

void TestForm::fitsTheScreen()
{
    QFETCH(QString, query);
    QFETCH(QString, phonetic);
    QFETCH(QStringList, explains);
    QFETCH(QString, sentence);
    QFETCH(QStringList, shown);
    // whole is true exactly when the row lists the texts expected in full.
    const bool whole = !shown.isEmpty();

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The rows are sized for an 800x600 screen, so any other size stops the test.
    QCOMPARE(screen.size(), QSize(800, 600));
    QCursor::setPos(screen.center());

    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<Form> popup(Form::newPopup());
    if (explains.isEmpty())
        popup->setSentence(sentence);
    else
        popup->setWords(Words(true, QVector<QString>(explains.cbegin(), explains.cend()), phonetic, query, QString()));
    showNearCursor(popup.get(), screen.center());
    QVERIFY(QTest::qWaitForWindowExposed(popup.get()));
    // The time is only reported, never checked.
    qInfo("laid out and shown in %lld ms: %dx%d", clock.elapsed(), popup->width(), popup->height());

    QVERIFY2(popup->width() <= 600, qPrintable(QString::number(popup->width())));
    QVERIFY2(popup->height() <= screen.height(), qPrintable(QString::number(popup->height())));
    // The whole popup must lie on the screen, not only be small enough.
    QVERIFY2(screen.contains(popup->geometry()), qPrintable(rectText(popup->geometry())));
    // No label reaches past the popup: what does not fit is cut, not clipped.
    bool cut = false;
    for (QLabel *label : popup->findChildren<QLabel *>()) {
        // Only visible labels are measured.
        if (!label->isVisible())
            continue;
        QVERIFY2(popup->rect().contains(label->geometry()), qPrintable(rectText(label->geometry())));
        // A wrapping label must be tall enough for its text at its width; a single-line one must
        // be wide enough for its text.
        if (label->wordWrap())
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
        else
            QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());
        // A label whose text ends in an ellipsis (U+2026) has been cut.
        cut = cut || label->text().endsWith(QChar(0x2026));
    }
    // Some text is cut exactly when the row expects it.
    QCOMPARE(cut, !whole);
    if (whole) {
        // Break opportunities are invisible: the text reads as it came.
        QStringList texts;
        for (QLabel *label : popup->findChildren<QLabel *>())
            texts << label->text().remove(QChar(0x200B));
        QCOMPARE(texts, shown);
    }
}

// QTEST_MAIN creates the application and runs TestForm; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
