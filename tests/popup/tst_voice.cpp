#include <QtTest>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTcpServer>

#include <memory>

#include "dictstubserver.h"
#include "form.h"
#include "messagelog.h"
#include "objecttracker.h"
#include "popupfixture.h"

namespace {

// How long a pronunciation has to start playing.
const int startBoundMs = 10000;

std::unique_ptr<fakes::MessageLog> s_log;

QStringList pronunciationWarnings()
{
    return s_log->lines("dragdict.dictionary", QtWarningMsg);
}

QPushButton *speaker(Form *popup)
{
    return popup->findChild<QPushButton *>();
}

// The speaker's left edge, at mid-height, is opaque in both of its images:
// green (30, 146, 68) at rest, pink (132, 50, 143) under the pointer.
QRgb speakerEdge(QPushButton *button)
{
    return button->grab().toImage().pixel(3, 16);
}

// The pointer rests on the speaker button, as it does for a click.
Form *showPopup(const QString &voiceUrl)
{
    Form *popup = showPopup(Words(true, {QStringLiteral("n. apple")}, QStringLiteral("ˈæpl"),
                                  QStringLiteral("apple"), voiceUrl),
                            QPoint(200, 200));
    QCursor::setPos(speaker(popup)->mapToGlobal(speaker(popup)->rect().center()));
    return popup;
}

// What a player went through, kept past its release. QMediaPlayer drops its
// connections before it goes, so it never reports destroyed(): the last status
// recorded is the one it had when it was released.
struct PlayerLog
{
    QVector<QMediaPlayer::MediaStatus> statuses;
    bool errored = false;
    QByteArray describe() const
    {
        QString text;
        QDebug(&text) << statuses << "error:" << errored;
        return text.toUtf8();
    }
    QMediaPlayer::MediaStatus last() const
    {
        return statuses.isEmpty() ? QMediaPlayer::UnknownMediaStatus : statuses.last();
    }
};

// Audio is going out: the player plays and its position has moved on.
bool isPlaying(QMediaPlayer *player)
{
    return player->state() == QMediaPlayer::PlayingState && player->position() > 0;
}

// The bound on a player's start: a child of the player, so it goes with it.
QTimer *startBound(QMediaPlayer *player)
{
    return player->findChild<QTimer *>(QStringLiteral("startBound"));
}

// The test drives the bound's clock: its time is up now, not in 10 s.
bool endStartBound(QMediaPlayer *player)
{
    QTimer *bound = startBound(player);
    if (!bound)
        return false;
    QSignalSpy ended(bound, &QTimer::timeout);
    bound->start(0);
    return ended.wait();
}

} // namespace

class TestVoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void clickPlaysVoiceUrl_data();
    void clickPlaysVoiceUrl();
    void twoQuickClicksPlayTwice();
    void playbackOutlivesItsPopup();
    void serviceDownKeepsPopupUsable();
    void notStartedWithinTheBound();
    void playingPastTheBoundIsNotCutShort();
    void hoverDoesNotPlay();

private:
    // The players created by a click: the popup keeps no pointer to them.
    QMediaPlayer *clickAndTakePlayer(Form *popup, std::shared_ptr<PlayerLog> log);

    ObjectTracker tracker;
    DictStubServer stub;
};

void TestVoice::initTestCase()
{
    s_log = std::make_unique<fakes::MessageLog>(fakes::MessageLog::PassOn::AllButDebug);
    s_log->drop(QStringLiteral("This plugin does not support propagateSizeHints()"));
    s_log->drop(QStringLiteral("This plugin does not support raise()"));
    QVERIFY(stub.listen(0));
    QCursor::setPos(away);
}

void TestVoice::init()
{
    stub.setMode(DictStubServer::Mode::Normal);
    stub.setVoiceLength(0);
    stub.clearRequestLines();
    s_log->clear();
}

void TestVoice::cleanup()
{
    QCursor::setPos(away);
    // A player left by a failed test ends by its own bound at the latest.
    QVERIFY(QTest::qWaitFor([this] { return tracker.find<QMediaPlayer>().isEmpty(); }, startBoundMs + 5000));
    QVERIFY(QTest::qWaitFor([this] { return tracker.find<Form>().isEmpty(); }, 5000));
}

void TestVoice::cleanupTestCase()
{
    s_log.reset();
}

QMediaPlayer *TestVoice::clickAndTakePlayer(Form *popup, std::shared_ptr<PlayerLog> log)
{
    const QVector<QMediaPlayer *> before = tracker.find<QMediaPlayer>();
    QTest::mouseClick(speaker(popup), Qt::LeftButton);
    QVector<QMediaPlayer *> created = tracker.find<QMediaPlayer>();
    for (QMediaPlayer *p : before)
        created.removeAll(p);
    if (created.size() != 1)
        return nullptr;
    QMediaPlayer *player = created.first();
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [log](QMediaPlayer::MediaStatus s) { log->statuses.append(s); });
    connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            [log] { log->errored = true; });
    return player;
}

void TestVoice::clickPlaysVoiceUrl_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expectedTarget");

    QTest::newRow("as the word lookup builds it")
        << QStringLiteral("/dictvoice?audio=apple&keyfrom=deskdict.stroke&client=deskdict")
        << QStringLiteral("/dictvoice?audio=apple&keyfrom=deskdict.stroke&client=deskdict");
    QTest::newRow("percent-encoded word kept")
        << QStringLiteral("/dictvoice?audio=%E8%8B%B9%E6%9E%9C&type=2")
        << QStringLiteral("/dictvoice?audio=%E8%8B%B9%E6%9E%9C&type=2");
    QTest::newRow("tolerant parsing encodes a blank")
        << QStringLiteral("/dictvoice?audio=ice cream")
        << QStringLiteral("/dictvoice?audio=ice%20cream");
}

void TestVoice::clickPlaysVoiceUrl()
{
    QFETCH(QString, query);
    QFETCH(QString, expectedTarget);

    const QString voiceUrl = stub.baseUrl() + query;
    QPointer<Form> popup = showPopup(voiceUrl);
    auto log = std::make_shared<PlayerLog>();
    QPointer<QMediaPlayer> player = clickAndTakePlayer(popup, log);
    QVERIFY(player);
    QVERIFY(!player->parent());
    QCOMPARE(player->volume(), 100);
    QCOMPARE(player->media().request().url(), QUrl(voiceUrl, QUrl::TolerantMode));
    // It loads at once, and plays once loaded.
    QCOMPARE(player->mediaStatus(), QMediaPlayer::LoadingMedia);

    QVERIFY(QTest::qWaitFor([this] { return !stub.requestLines().isEmpty(); }, 5000));
    QCOMPARE(stub.requestLines(), QStringList{"GET " + expectedTarget + " HTTP/1.1"});

    // Released after the end of playback, never before.
    QVERIFY2(QTest::qWaitFor([&] { return player.isNull(); }, startBoundMs), log->describe());
    QVERIFY(!log->errored);
    QVERIFY(log->statuses.contains(QMediaPlayer::LoadedMedia));
    QVERIFY(log->statuses.contains(QMediaPlayer::BufferedMedia));
    QCOMPARE(log->last(), QMediaPlayer::EndOfMedia);
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(pronunciationWarnings(), QStringList());
}

void TestVoice::twoQuickClicksPlayTwice()
{
    // Long enough for the second to start while the first plays.
    stub.setVoiceLength(3000);
    const QString voiceUrl = stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple");
    QPointer<Form> popup = showPopup(voiceUrl);
    auto firstLog = std::make_shared<PlayerLog>();
    auto secondLog = std::make_shared<PlayerLog>();
    QPointer<QMediaPlayer> first = clickAndTakePlayer(popup, firstLog);
    QPointer<QMediaPlayer> second = clickAndTakePlayer(popup, secondLog);
    QVERIFY(first && second);
    QVERIFY(first != second);

    // The second click neither stops nor reuses the first player: both play.
    QVERIFY2(QTest::qWaitFor([&] { return first && second && isPlaying(first) && isPlaying(second); }, 5000),
             firstLog->describe() + secondLog->describe());

    const QString line = QStringLiteral("GET /dictvoice?audio=apple HTTP/1.1");
    QCOMPARE(stub.requestLines(), (QStringList{line, line}));
    QVERIFY2(QTest::qWaitFor([&] { return first.isNull() && second.isNull(); }, startBoundMs),
             firstLog->describe() + secondLog->describe());
    QCOMPARE(firstLog->last(), QMediaPlayer::EndOfMedia);
    QCOMPARE(secondLog->last(), QMediaPlayer::EndOfMedia);
    QCOMPARE(pronunciationWarnings(), QStringList());
}

void TestVoice::playbackOutlivesItsPopup()
{
    // Long enough not to end before the test looks.
    stub.setVoiceLength(2000);
    QPointer<Form> popup = showPopup(stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple"));
    auto log = std::make_shared<PlayerLog>();
    QPointer<QMediaPlayer> player = clickAndTakePlayer(popup, log);
    QVERIFY(player);
    QVERIFY2(QTest::qWaitFor([&] { return player && isPlaying(player); }, 5000), log->describe());

    // The popup's next check finds the cursor away: it hides and goes. Driven
    // here, with no event in between, so the player cannot have ended meanwhile.
    QCursor::setPos(away);
    QTimerEvent check(0);
    QCoreApplication::sendEvent(popup, &check);
    QVERIFY(!popup->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(popup.isNull());
    QVERIFY(player);
    QCOMPARE(player->state(), QMediaPlayer::PlayingState);

    QVERIFY2(QTest::qWaitFor([&] { return player.isNull(); }, startBoundMs), log->describe());
    QCOMPARE(log->last(), QMediaPlayer::EndOfMedia);
    QCOMPARE(stub.requestLines().size(), 1);
}

void TestVoice::serviceDownKeepsPopupUsable()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString voiceUrl = QStringLiteral("http://127.0.0.1:%1/dictvoice?audio=apple").arg(port);

    QPointer<Form> popup = showPopup(voiceUrl);
    for (int click = 1; click <= 2; ++click) {
        auto log = std::make_shared<PlayerLog>();
        QPointer<QMediaPlayer> player = clickAndTakePlayer(popup, log);
        QVERIFY(player);
        QVERIFY2(QTest::qWaitFor([&] { return player.isNull(); }, startBoundMs), log->describe());
        QVERIFY(log->errored || log->last() == QMediaPlayer::InvalidMedia);
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        QVERIFY(speaker(popup)->isEnabled());
        // One warning a click, that says what failed and where (the reason is the back end's).
        const QStringList warnings = pronunciationWarnings();
        QCOMPARE(warnings.size(), click);
        QVERIFY2(warnings.last().startsWith(QStringLiteral("pronunciation at http://127.0.0.1:%1 failed: ").arg(port)),
                 qPrintable(warnings.last()));
    }
}

void TestVoice::notStartedWithinTheBound()
{
    stub.setMode(DictStubServer::Mode::Silent);
    QPointer<Form> popup = showPopup(stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple"));
    auto log = std::make_shared<PlayerLog>();
    QPointer<QMediaPlayer> player = clickAndTakePlayer(popup, log);
    QVERIFY(player);
    QTimer *bound = startBound(player);
    QVERIFY(bound);
    QVERIFY(bound->isActive());
    QVERIFY(bound->isSingleShot());
    QCOMPARE(bound->interval(), startBoundMs);
    // A coarse timer of 10 s may end half a second early.
    QCOMPARE(bound->timerType(), Qt::PreciseTimer);
    QVERIFY(QTest::qWaitFor([this] { return !stub.requestLines().isEmpty(); }, 5000));

    QVERIFY(endStartBound(player));
    QVERIFY2(QTest::qWaitFor([&] { return player.isNull(); }, 5000), log->describe());
    QCOMPARE(pronunciationWarnings(),
             QStringList("pronunciation at " + stub.baseUrl() + " failed: not started within 10000 ms"));
    QVERIFY(popup && popup->isVisible());
}

void TestVoice::playingPastTheBoundIsNotCutShort()
{
    stub.setVoiceLength(2000);
    QPointer<Form> popup = showPopup(stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple"));
    auto log = std::make_shared<PlayerLog>();
    QPointer<QMediaPlayer> player = clickAndTakePlayer(popup, log);
    QVERIFY(player);
    QVERIFY2(QTest::qWaitFor([&] { return player && isPlaying(player); }, 5000), log->describe());

    // Ten seconds after the click, it still plays.
    QVERIFY(endStartBound(player));
    QVERIFY(player);
    QCOMPARE(player->state(), QMediaPlayer::PlayingState);
    QCOMPARE(pronunciationWarnings(), QStringList());

    // And it plays to its end.
    QVERIFY2(QTest::qWaitFor([&] { return player.isNull(); }, startBoundMs), log->describe());
    QVERIFY(!log->errored);
    QCOMPARE(log->last(), QMediaPlayer::EndOfMedia);
    QCOMPARE(pronunciationWarnings(), QStringList());
}

void TestVoice::hoverDoesNotPlay()
{
    QPointer<Form> popup = showPopup(stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple"));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QPushButton *button = speaker(popup);
    // From the word, inside the popup, onto the button.
    QTest::mouseMove(popup->findChild<QLabel *>());
    QVERIFY(QTest::qWaitFor([button] { return !button->underMouse(); }, 5000));
    QCOMPARE(speakerEdge(button), qRgb(30, 146, 68));
    QTest::mouseMove(button);
    QVERIFY(QTest::qWaitFor([button] { return button->underMouse(); }, 5000));
    QCOMPARE(speakerEdge(button), qRgb(132, 50, 143));

    QTest::qWait(300);
    QVERIFY(tracker.find<QMediaPlayer>().isEmpty());
    QVERIFY(stub.requestLines().isEmpty());
    QVERIFY(popup && popup->isVisible());
}

QTEST_MAIN(TestVoice)
#include "tst_voice.moc"
