#include <QtTest>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTcpServer>

#include <functional>

#include "dictstubserver.h"
#include "form.h"
#include "objecttracker.h"
#include "popupfixture.h"

namespace {

// Waits in a running event loop. QTest::qWait and the QTRY macros sleep between
// rounds of events, and when the player's bus messages are handled that late,
// GStreamer now and then leaves a short clip paused for good after buffering.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    if (!done())
        loop.exec();
    return done();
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

} // namespace

class TestVoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void clickPlaysVoiceUrl_data();
    void clickPlaysVoiceUrl();
    void twoQuickClicksPlayTwice();
    void playbackOutlivesItsPopup();
    void serviceDownKeepsPopupUsable();
    void silentServiceEndsWithin10s();
    void hoverDoesNotPlay();

private:
    // The players created by a click: the popup keeps no pointer to them.
    QMediaPlayer *clickAndTakePlayer(Form *popup, std::shared_ptr<PlayerLog> log);

    ObjectTracker tracker;
    DictStubServer stub;
};

void TestVoice::initTestCase()
{
    QVERIFY(stub.listen(0));
    QCursor::setPos(away);
}

void TestVoice::cleanup()
{
    QCursor::setPos(away);
    QVERIFY(waitFor([this] { return tracker.find<QMediaPlayer>().isEmpty(); }, 10000));
    QVERIFY(waitFor([this] { return tracker.find<Form>().isEmpty(); }, 3000));
    stub.clearRequestLines();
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
    QCOMPARE(player->state(), QMediaPlayer::PlayingState);

    waitFor([this] { return !stub.requestLines().isEmpty(); }, 5000);
    QCOMPARE(stub.requestLines(), QStringList{"GET " + expectedTarget + " HTTP/1.1"});

    // Released after the end of playback, never before.
    QVERIFY2(waitFor([&] { return player.isNull(); }, 10000), log->describe());
    QVERIFY(!log->errored);
    QVERIFY(log->statuses.contains(QMediaPlayer::BufferedMedia));
    QCOMPARE(log->last(), QMediaPlayer::EndOfMedia);
    QVERIFY(popup && popup->isVisible());
}

void TestVoice::twoQuickClicksPlayTwice()
{
    const QString voiceUrl = stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple");
    QPointer<Form> popup = showPopup(voiceUrl);
    auto firstLog = std::make_shared<PlayerLog>();
    auto secondLog = std::make_shared<PlayerLog>();
    QPointer<QMediaPlayer> first = clickAndTakePlayer(popup, firstLog);
    QPointer<QMediaPlayer> second = clickAndTakePlayer(popup, secondLog);
    QVERIFY(first && second);
    QVERIFY(first != second);

    // The second click neither stops nor reuses the first player.
    QCOMPARE(first->state(), QMediaPlayer::PlayingState);
    QCOMPARE(second->state(), QMediaPlayer::PlayingState);

    const QString line = QStringLiteral("GET /dictvoice?audio=apple HTTP/1.1");
    waitFor([this] { return stub.requestLines().size() >= 2; }, 5000);
    QCOMPARE(stub.requestLines(), (QStringList{line, line}));
    QVERIFY2(waitFor([&] { return first.isNull() && second.isNull(); }, 10000),
             firstLog->describe() + secondLog->describe());
    QCOMPARE(firstLog->last(), QMediaPlayer::EndOfMedia);
    QCOMPARE(secondLog->last(), QMediaPlayer::EndOfMedia);
}

void TestVoice::playbackOutlivesItsPopup()
{
    // A slow service keeps the pronunciation going well past its popup.
    stub.setMode(DictStubServer::Mode::Slow, 800);
    QPointer<Form> popup = showPopup(stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple"));
    auto log = std::make_shared<PlayerLog>();
    QPointer<QMediaPlayer> player = clickAndTakePlayer(popup, log);
    QVERIFY(player);

    QCursor::setPos(away);
    QVERIFY(waitFor([&] { return popup.isNull(); }, 2000));
    QVERIFY(player);
    QCOMPARE(player->state(), QMediaPlayer::PlayingState);

    QVERIFY2(waitFor([&] { return player.isNull(); }, 10000), log->describe());
    stub.setMode(DictStubServer::Mode::Normal);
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
        // One warning a click, that says what failed and where (the reason is the back end's).
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^pronunciation at http://127\\.0\\.0\\.1:%1 failed: .+").arg(port)));
        auto log = std::make_shared<PlayerLog>();
        QPointer<QMediaPlayer> player = clickAndTakePlayer(popup, log);
        QVERIFY(player);
        QVERIFY2(waitFor([&] { return player.isNull(); }, 10000), log->describe());
        QVERIFY(log->errored || log->last() == QMediaPlayer::InvalidMedia);
        QVERIFY(popup);
        QVERIFY(popup->isVisible());
        QVERIFY(speaker(popup)->isEnabled());
    }
}

void TestVoice::silentServiceEndsWithin10s()
{
    stub.setMode(DictStubServer::Mode::Silent);
    QPointer<Form> popup = showPopup(stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple"));
    auto log = std::make_shared<PlayerLog>();
    QElapsedTimer clock;
    clock.start();
    QPointer<QMediaPlayer> player = clickAndTakePlayer(popup, log);
    QVERIFY(player);
    QTest::ignoreMessage(QtWarningMsg, qPrintable("pronunciation at " + stub.baseUrl() + " failed: not played within 10000 ms"));
    QVERIFY2(waitFor([&] { return player.isNull(); }, 12000), log->describe());
    stub.setMode(DictStubServer::Mode::Normal);
    QVERIFY2(clock.elapsed() >= 9900, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(popup);
}

void TestVoice::hoverDoesNotPlay()
{
    QPointer<Form> popup = showPopup(stub.baseUrl() + QStringLiteral("/dictvoice?audio=apple"));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QPushButton *button = speaker(popup);
    // From the word, inside the popup, onto the button.
    QTest::mouseMove(popup->findChild<QLabel *>());
    QVERIFY(waitFor([button] { return !button->underMouse(); }, 1000));
    QCOMPARE(speakerEdge(button), qRgb(30, 146, 68));
    QTest::mouseMove(button);
    QVERIFY(waitFor([button] { return button->underMouse(); }, 1000));
    QCOMPARE(speakerEdge(button), qRgb(132, 50, 143));

    waitFor([] { return false; }, 300);
    QVERIFY(tracker.find<QMediaPlayer>().isEmpty());
    QVERIFY(stub.requestLines().isEmpty());
    QVERIFY(popup && popup->isVisible());
}

QTEST_MAIN(TestVoice)
#include "tst_voice.moc"
