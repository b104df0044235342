/*
 * Checks the dictionary stub HTTP server over raw TCP sockets: the status, headers and body it
 * gives for word, sentence and voice paths, its modes and canned replies, and that it records each
 * request line and emits requestReceived for it. readResponse parses one response straight off the
 * wire, and get wraps it for a single request on a fresh connection. Tests that send several
 * requests on one connection keep their own pending buffer, so bytes of a following response
 * survive between reads. init puts the one shared server back to Normal mode, default voice
 * length, no canned replies and an empty request log before each test. The last test runs the stub
 * as its own process and reads its port from the first line it prints.
 */
#include <QtTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtEndian>

#include "dictstubserver.h"

// Lets DictStubServer::Mode be a QTest data column and be read back with QFETCH in modes().
Q_DECLARE_METATYPE(DictStubServer::Mode)

// One HTTP response as read off the wire.
struct Response {
    // Stays 0 when no head arrived before the timeout or the connection failed; modes() relies on
    // this for Silent.
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    // True only when the head and a body of the full content-length arrived in time.
    bool complete = false;
};

// Reads one response from the socket, waiting at most timeoutMs. The event
// loop keeps running meanwhile, since the server lives in this thread too.
static Response readResponse(QTcpSocket &socket, QByteArray &pending, int timeoutMs = 3000)
{
    Response r;
    // qWaitFor runs the lambda repeatedly while processing events, so the head is parsed again on
    // each pass; QMap::insert replaces earlier values, so repeated passes do no harm.
    r.complete = QTest::qWaitFor([&] {
        pending += socket.readAll();
        const int headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        // Splitting on '\n' leaves '\r' on each line, which trimmed() removes for headers; the
        // status is the second space-separated token, e.g. "HTTP/1.1 404 Not Found" gives 404, and
        // a missing token gives 0.
        const QList<QByteArray> lines = pending.left(headEnd).split('\n');
        r.status = lines.first().split(' ').value(1).toInt();
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            r.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        // With no content-length header the length is 0 and the body is empty.
        const int length = r.headers.value("content-length").toInt();
        // Waits for the whole body: with the blank line at offset 100 and length 20, pending needs
        // at least 124 bytes.
        if (pending.size() < headEnd + 4 + length)
            return false;
        r.body = pending.mid(headEnd + 4, length);
        // Removes only this response, so a pipelined one already read stays in pending for the
        // next call.
        pending.remove(0, headEnd + 4 + length);
        return true;
    }, timeoutMs);
    return r;
}

class TestDictStub : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void replies_data();
    void replies();
    void keepAliveAndClose();
    void severalConnections();
    void modes_data();
    void modes();
    void bareEntries();
    void voiceLength_data();
    void voiceLength();
    void cannedReplyOverridesOnePath();
    void executable();

private:
    // Opens a new connection per call and returns a default Response, with complete false and
    // status 0, if connecting takes over 3 s.
    Response get(const QByteArray &target, int timeoutMs = 3000);

    // One server for every test, listening from initTestCase on, with its settings reset by init.
    DictStubServer server;
};

void TestDictStub::initTestCase()
{
    // After listen() the server reports a non-zero port, and baseUrl is built from the loopback
    // address and that port.
    QVERIFY(server.listen());
    QVERIFY(server.port() != 0);
    QCOMPARE(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
}

void TestDictStub::init()
{
    server.setMode(DictStubServer::Mode::Normal);
    server.setVoiceLength(0);
    server.clearCannedReplies();
    server.clearRequestLines();
}

Response TestDictStub::get(const QByteArray &target, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    if (!socket.waitForConnected(3000))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray pending;
    return readResponse(socket, pending, timeoutMs);
}

void TestDictStub::replies_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body"); // empty: checked below by row name

    const QByteArray json = "application/json; charset=utf-8";
    QTest::newRow("known word, any case")
        << QByteArray("/openapi.do?keyfrom=velmotranslator&key=1&q=APPLE") << 200 << json
        << QByteArray(R"({"basic":{"explains":["n. 苹果；苹果树","n. 苹果公司"],"phonetic":"ˈæpl"},"errorCode":0,"query":"APPLE"})");
    // The JSON query is decoded ("AT%26T" becomes "AT&T"), while the recorded request line below
    // keeps the target exactly as sent.
    QTest::newRow("unknown word, encoded")
        << QByteArray("/openapi.do?q=AT%26T&x=1") << 200 << json
        << QByteArray(R"({"errorCode":0,"query":"AT&T","translation":["〔stand-in〕AT&T"]})");
    QTest::newRow("known sentence")
        << QByteArray("/translate?keyfrom=deskdict.main&i=Good%20Morning&doctype=json") << 200 << json
        << QByteArray(R"({"errorCode":0,"translateResult":[[{"src":"Good Morning","tgt":"早上好"}]]})");
    QTest::newRow("unknown sentence")
        << QByteArray("/translate?i=%E4%B8%AD%E6%96%87") << 200 << json
        << QByteArray(R"({"errorCode":0,"translateResult":[[{"src":"中文","tgt":"〔stand-in〕中文"}]]})");
    QTest::newRow("unknown path") << QByteArray("/elsewhere") << 404 << QByteArray("text/plain") << QByteArray("not found\n");
}

void TestDictStub::replies()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    // The spy exists before the request, so the signal emitted during get's event loop is counted.
    QSignalSpy received(&server, &DictStubServer::requestReceived);
    const Response r = get(target);
    QVERIFY(r.complete);
    QCOMPARE(r.status, status);
    QCOMPARE(r.headers.value("content-type"), contentType);
    QCOMPARE(r.body, body);
    const QString line = "GET " + QString::fromLatin1(target) + " HTTP/1.1";
    QCOMPARE(server.requestLines(), QStringList(line));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toString(), line);
}

void TestDictStub::keepAliveAndClose()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(3000));
    QByteArray pending;

    // Two requests in one write: both answered in order on the same connection.
    socket.write("GET /dictvoice?audio=hello HTTP/1.1\r\nHost: x\r\n\r\n"
                 "GET /openapi.do?q=run HTTP/1.1\r\nHost: x\r\n\r\n");
    // Both responses may arrive in one read; the shared pending buffer keeps the second until the
    // next call.
    const Response voice = readResponse(socket, pending);
    QVERIFY(voice.complete);
    QCOMPARE(voice.headers.value("connection"), QByteArray("keep-alive"));
    QCOMPARE(voice.headers.value("content-type"), QByteArray("audio/wav"));
    QVERIFY(voice.body.startsWith("RIFF"));
    // Bytes 8 to 11 of a RIFF header name the format.
    QCOMPARE(voice.body.mid(8, 4), QByteArray("WAVE"));
    QVERIFY(voice.body.size() > 1000);
    const Response word = readResponse(socket, pending);
    QVERIFY(word.complete);
    QVERIFY(word.body.contains("\"query\":\"run\""));

    socket.write("GET /openapi.do?q=book HTTP/1.1\r\nConnection: close\r\n\r\n");
    const Response last = readResponse(socket, pending);
    QVERIFY(last.complete);
    QCOMPARE(last.headers.value("connection"), QByteArray("close"));
    // After a request with Connection: close the server closes the socket itself.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);

    // HTTP/1.0 closes unless asked otherwise.
    QTcpSocket old;
    old.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(old.waitForConnected(3000));
    old.write("GET /translate?i=how%20are%20you HTTP/1.0\r\n\r\n");
    pending.clear();
    const Response closing = readResponse(old, pending);
    QVERIFY(closing.complete);
    QCOMPARE(closing.headers.value("connection"), QByteArray("close"));
    QVERIFY(closing.body.contains("你好吗"));
    QTRY_COMPARE(old.state(), QAbstractSocket::UnconnectedState);
    // Two pipelined requests, the closing one and the HTTP/1.0 one.
    QCOMPARE(server.requestLines().size(), 4);
}

void TestDictStub::severalConnections()
{
    // A slow answer on one connection doesn't hold up another.
    server.setMode(DictStubServer::Mode::Slow, 1500);
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(first.waitForConnected(3000));
    first.write("GET /openapi.do?q=apple HTTP/1.1\r\n\r\n");
    // Waits until the first request is recorded so it is taken under Slow mode; switching back to
    // Normal then affects only the second request.
    QTRY_COMPARE(server.requestLines().size(), 1);
    server.setMode(DictStubServer::Mode::Normal);

    const Response second = get("/openapi.do?q=world");
    QVERIFY(second.complete);
    QByteArray pending = first.readAll();
    // The second connection was answered while the first still has nothing to read.
    QVERIFY(pending.isEmpty()); // still waiting behind its delay

    const Response slow = readResponse(first, pending);
    QVERIFY(slow.complete);
    QVERIFY(slow.body.contains("\"query\":\"apple\""));
}

void TestDictStub::modes_data()
{
    QTest::addColumn<DictStubServer::Mode>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("validJson");

    QTest::newRow("slow") << DictStubServer::Mode::Slow << 200 << true;
    QTest::newRow("error status") << DictStubServer::Mode::ErrorStatus << 500 << false;
    QTest::newRow("broken body") << DictStubServer::Mode::BrokenBody << 200 << false;
    QTest::newRow("silent") << DictStubServer::Mode::Silent << 0 << false;
}

void TestDictStub::modes()
{
    QFETCH(DictStubServer::Mode, mode);
    QFETCH(int, status);
    QFETCH(bool, validJson);

    // The 250 ms argument is the delay; get waits only 1000 ms, so Silent ends with complete false
    // and status 0.
    server.setMode(mode, 250);
    QElapsedTimer timer;
    timer.start();
    const Response r = get("/openapi.do?q=apple", 1000);
    QCOMPARE(server.requestLines().size(), 1);
    QCOMPARE(r.complete, status != 0);
    QCOMPARE(r.status, status);
    // Allows 10 ms of slack below the 250 ms delay.
    if (mode == DictStubServer::Mode::Slow)
        QVERIFY(timer.elapsed() >= 240);
    if (mode == DictStubServer::Mode::ErrorStatus)
        QVERIFY(r.body.startsWith("<html>"));
    if (mode == DictStubServer::Mode::BrokenBody)
        QVERIFY(r.body.startsWith("{\"basic\":"));
    QJsonParseError error;
    // An empty body, as in Silent, fails to parse, which matches validJson false.
    QJsonDocument::fromJson(r.body, &error);
    QCOMPARE(error.error == QJsonParseError::NoError, validJson);
}

void TestDictStub::bareEntries()
{
    // Only the known word changes: its explanations list is empty while its phonetic stays.
    server.setMode(DictStubServer::Mode::BareEntry);
    QCOMPARE(get("/openapi.do?q=apple").body,
             QByteArray(R"({"basic":{"explains":[],"phonetic":"ˈæpl"},"errorCode":0,"query":"apple"})"));
    // Not a word, and sentences: as ever.
    QCOMPARE(get("/openapi.do?q=AT%26T").body,
             QByteArray(R"({"errorCode":0,"query":"AT&T","translation":["〔stand-in〕AT&T"]})"));
    QCOMPARE(get("/translate?i=Good%20Morning").body,
             QByteArray(R"({"errorCode":0,"translateResult":[[{"src":"Good Morning","tgt":"早上好"}]]})"));
}

void TestDictStub::voiceLength_data()
{
    QTest::addColumn<int>("set"); // 0: left as it is
    QTest::addColumn<int>("samples");
    // 0.3 s at 16 kHz is 4800 samples; 12000 ms gives 192000.
    QTest::newRow("default, 0.3 s") << 0 << 4800;
    QTest::newRow("12 s, longer than a pronunciation may take to start") << 12000 << 192000;
}

void TestDictStub::voiceLength()
{
    QFETCH(int, set);
    QFETCH(int, samples);

    if (set)
        server.setVoiceLength(set);
    const Response r = get("/dictvoice?audio=apple");
    QCOMPARE(r.status, 200);
    // 16 kHz mono 16-bit PCM: the "data" chunk's length says how long it plays.
    QCOMPARE(r.body.mid(36, 4), QByteArray("data"));
    // Offset 40 holds the data chunk's byte count, two bytes a sample for 16-bit mono: 4800
    // samples give 9600.
    QCOMPARE(qFromLittleEndian<quint32>(r.body.constData() + 40), quint32(samples * 2));
    // The body is the 44-byte header plus the data, e.g. 44 + 9600 = 9644.
    QCOMPARE(r.body.size(), 44 + samples * 2);
}

void TestDictStub::cannedReplyOverridesOnePath()
{
    // The canned reply is keyed by path alone, so any query on /openapi.do gets it and other paths
    // keep their normal replies.
    server.setCannedReply(QStringLiteral("/openapi.do"), "[1,2]", 503);
    const Response canned = get("/openapi.do?q=apple");
    QCOMPARE(canned.status, 503);
    QCOMPARE(canned.body, QByteArray("[1,2]"));
    QVERIFY(get("/translate?i=x").body.contains("translateResult"));

    server.clearCannedReplies();
    QVERIFY(get("/openapi.do?q=apple").body.contains("苹果"));
}

void TestDictStub::executable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("requests.log"));
    QProcess stub;
    // With --port 0 the stub prints the port it actually bound, which is read from its first line
    // below.
    stub.start(QStringLiteral(DICTSTUB_EXECUTABLE), {"--port", "0", "--log", log, "--mode", "normal"});
    QVERIFY(stub.waitForStarted());
    QTRY_VERIFY(stub.canReadLine());
    const QByteArray first = stub.readLine();
    QVERIFY2(first.startsWith("listening on 127.0.0.1:"), first.constData());
    const quint16 port = quint16(first.trimmed().split(':').last().toUInt());

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(3000));
    socket.write("GET /openapi.do?q=%E4%B8%AD HTTP/1.1\r\n\r\n");
    QByteArray pending;
    QVERIFY(readResponse(socket, pending).body.contains("\"query\":\"中\""));
    const auto logged = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The log file gets each request line, still percent-encoded, ending in a newline.
    QTRY_COMPARE(logged(), QByteArray("GET /openapi.do?q=%E4%B8%AD HTTP/1.1\n"));
    stub.kill();
    stub.waitForFinished();

    QProcess bad;
    // An unknown --mode value makes the process exit with a non-zero code.
    bad.start(QStringLiteral(DICTSTUB_EXECUTABLE), {"--mode", "sideways"});
    QVERIFY(bad.waitForFinished());
    QVERIFY(bad.exitCode() != 0);
}

// No widgets are needed, but the event loop still runs for the sockets and for qWaitFor.
QTEST_GUILESS_MAIN(TestDictStub)
#include "tst_dictstub.moc"
