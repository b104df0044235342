/*
 * Exercises the Translator lookup against a local DictStubServer, checking the request lines the
 * server records, the signals the lookup emits and the log lines it writes. A lookup sends a word
 * request first. A found entry ends it; otherwise failedToTranslateWord is emitted and a sentence
 * request follows. Most tests go through lookUp, which runs one Translator, spins the event loop
 * until the object deletes itself, and splits the captured debug lines at the word failure. All
 * tests share the server, the message log and the DRAGDICT_* environment variables, which init and
 * cleanup reset around every test.
 */
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

#include "dictstubserver.h"
#include "endpoints.h"
#include "messagelog.h"
#include "standin.h"
#include "translator.h"

// Needed so that DictStubServer::Mode can be a QTest data column and be read back with QFETCH,
// which goes through QVariant.
Q_DECLARE_METATYPE(DictStubServer::Mode)

// Debug output of the code under test, collected so that the log lines can be
// compared exactly.
static std::unique_ptr<fakes::MessageLog> messageLog;

// The debug lines written by the lookup itself.
static QStringList lookupLines(int from = 0, int to = -1)
{
    // Keeps only the qDebug lines (category "default") written from translator.cpp, so warnings
    // and lines from the stub or Qt are left out. The range is [from, to) over all captured
    // messages; a negative `to` means up to the end.
    const QList<fakes::LoggedMessage> messages = messageLog->messages();
    QStringList lines;
    for (int i = from; i < (to < 0 ? messages.size() : to); ++i) {
        const fakes::LoggedMessage &line = messages.at(i);
        if (line.category == QLatin1String("default") && line.file.endsWith(QLatin1String("translator.cpp")))
            lines << line.text;
    }
    return lines;
}

// The exact request lines the stub records for a word lookup and a sentence lookup, up to and
// after the percent-encoded text. Tests append the encoded text and " HTTP/1.1" to compare whole
// lines.
static const QString wordPrefix =
    QStringLiteral("GET /openapi.do?keyfrom=velmotranslator&key=715240958&type=data&doctype=json&version=1.1&q=");
static const QString sentencePrefix =
    QStringLiteral("GET /translate?keyfrom=deskdict.main&dogVersion=1.0&ue=utf8&i=");
static const QString sentenceSuffix = QStringLiteral(
    "&doctype=json&type=AUTO&xmlVersion=1.6&client=deskdict&id=9be13d07c4a52f18b&vendor=unknown"
    "&in=YoudaoDict&appVer=6.2.54.2064&appZengqiang=0&abTest=&smartresult=dict&smartresult=rule");
// Appended to the pronunciation address after the encoded query, as the expected value of
// Words::voiceUrl.
static const QString voiceSuffix = QStringLiteral(
    "&keyfrom=deskdict.stroke&client=deskdict&id=c8e1f0a3b7d4917f5f0b18c3a7d2e4f96"
    "&vendor=youdao.fanyiindex&in=YoudaoDict_youdao.fanyiindex&appVer=5.4.46.5554&appZengqiang=0");

// Everything one lookup delivered, up to the end of its road.
struct Outcome {
    // One entry for each translateWordFinished emission; a found word gives exactly one.
    QList<Words> words;
    QStringList sentences;
    // How many times failedToTranslateWord fired; 1 means the lookup fell back to the sentence
    // request.
    int failures = 0;
    QStringList wordLog;     // lookup lines written before the word lookup ended
    QStringList sentenceLog; // the rest
    // True when the Translator deleted itself within lookUp's 5 s wait.
    bool released = false;
};

// Each private slot is one test case, or the data table of the case named before it; QTest calls
// them in declaration order with init and cleanup around each case.
class TestTranslator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void metaObjectOrder();
    void requestAddresses_data();
    void requestAddresses();
    void wordReplies_data();
    void wordReplies();
    void sentenceReplies_data();
    void sentenceReplies();

    void notRunSendsNothing();
    void unreachableServiceFailsLaterAndEndsSilently();
    void errorAndBrokenServiceFallBackToSentence_data();
    void errorAndBrokenServiceFallBackToSentence();
    void fallbackIsSentInsideFailureSignal();
    void concurrentLookupsAreIndependent();
    void everyRequestEnds_data();
    void everyRequestEnds();
    void hungLookupsLeaveNothing();
    void bodySizeLimit_data();
    void bodySizeLimit();
    void deletedWhileWaiting();
    void apiKeySettingIsSentAndNotLogged();
    void hostSettings_data();
    void hostSettings();
    void compressedReplies_data();
    void compressedReplies();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void errorStatusWithAResult_data();
    void errorStatusWithAResult();

private:
    // Runs one complete lookup of `text` and gathers what it emitted and logged into an Outcome.
    Outcome lookUp(const QString &text, std::chrono::milliseconds timeout = Translator::defaultTimeout);

    // One stub shared by every test; init puts it back into Normal mode with no canned replies and
    // no recorded request lines.
    DictStubServer server;
};

// The server listens on a free port, then the service is pointed at it. The API key variable is
// dropped so the built-in key from wordPrefix is sent. The message log starts capturing only after
// this setup.
void TestTranslator::initTestCase()
{
    QVERIFY(server.listen());
    fakes::pointServiceAt(server);
    qunsetenv("DRAGDICT_API_KEY");
    messageLog = std::make_unique<fakes::MessageLog>(fakes::MessageLog::PassOn::AllButDebug);
}

// Resets the shared state before each test, so requestLines and the captured messages hold only
// what this test caused.
void TestTranslator::init()
{
    server.setMode(DictStubServer::Mode::Normal);
    server.clearCannedReplies();
    server.clearRequestLines();
    messageLog->clear();
}

// Tests set DRAGDICT_WORD_HOST, DRAGDICT_SENTENCE_HOST or DRAGDICT_API_KEY; this puts the
// addresses back on the stub and drops the key so the next test is not affected.
void TestTranslator::cleanup()
{
    fakes::pointServiceAt(server);
    qunsetenv("DRAGDICT_API_KEY");
}

void TestTranslator::cleanupTestCase()
{
    messageLog.reset();
}

// Connections to the result signals are made before run, so even a result emitted during run is
// caught. The failure handler is connected after run, so it fires after the lookup's own fallback
// slot. It snapshots the lines written so far, which makes wordLog the word lookup's lines.
Outcome TestTranslator::lookUp(const QString &text, std::chrono::milliseconds timeout)
{
    Outcome outcome;
    // When this function returns, the owner deletes a Translator that never released itself, so a
    // hung lookup cannot outlive the test.
    QObject owner; // takes along a lookup that did not release itself
    // QPointer turns null once the Translator is deleted; that is how the end of the lookup is
    // detected.
    QPointer<Translator> translator = new Translator(&owner, text, timeout);
    connect(translator, &Translator::translateWordFinished, this,
            [&outcome](Words word) { outcome.words << word; });
    connect(translator, &Translator::translateSentencesFinished, this,
            [&outcome](const QString &sentence) { outcome.sentences << sentence; });
    // run is called directly instead of through QThread::start, so the lookup runs in the test's
    // own thread and its replies arrive through this thread's event loop.
    translator->run();
    connect(translator, &Translator::failedToTranslateWord, this, [&outcome] {
        ++outcome.failures;
        outcome.wordLog = lookupLines();
    });

    // Every road that gets its replies ends with the object released.
    outcome.released = QTest::qWaitFor([&] { return translator.isNull(); }, 5000);
    // With no failure, every lookup line belongs to the word request. With a failure, the lines
    // after the snapshot belong to the sentence request. Example: 2 word lines and 4 lines in all
    // give a sentenceLog of the last 2.
    if (outcome.failures == 0)
        outcome.wordLog = lookupLines();
    else
        outcome.sentenceLog = lookupLines().mid(outcome.wordLog.size());
    return outcome;
}

// Checks the base class and the exact sequence of signals and slots that Translator declares
// itself, skipping those inherited from QThread.
void TestTranslator::metaObjectOrder()
{
    // Connections by name and index depend on this order.
    const QMetaObject &meta = Translator::staticMetaObject;
    QCOMPARE(meta.superClass(), &QThread::staticMetaObject);
    QStringList methods;
    // methodOffset skips the inherited methods, so only Translator's own six are listed.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        methods << QString::fromLatin1(m.methodSignature())
                + (m.methodType() == QMetaMethod::Signal ? " signal" : " slot")
                + (m.access() == QMetaMethod::Private ? " private" : " public");
    }
    QCOMPARE(methods, QStringList({"translateWordFinished(Words) signal public",
                                   "translateSentencesFinished(QString) signal public",
                                   "failedToTranslateWord() signal public",
                                   "queryWordFinished() slot private",
                                   "translateSentences() slot private",
                                   "querySentencesFinished() slot private"}));
    // The first signal, translateWordFinished, must name its parameter "word".
    QCOMPARE(meta.method(meta.methodOffset()).parameterNames(), QList<QByteArray>{"word"});
}

// Each row gives the text looked up and how it must appear in both request lines.
void TestTranslator::requestAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("plain word") << "zebra" << "zebra";
    // Spaces become %20 and are not trimmed: " zebra  " keeps one leading and two trailing %20.
    QTest::newRow("leading and trailing spaces") << " zebra  " << "%20zebra%20%20";
    QTest::newRow("inner space") << "a b" << "a%20b";
    QTest::newRow("query delimiters") << "x+y=z&w" << "x%2By%3Dz%26w";
    QTest::newRow("percent sign") << "50% off" << "50%25%20off";
    // "-._~" stay as they are, while "*" and "!" are encoded as %2A and %21.
    QTest::newRow("unreserved and sub-delims") << "-._~*!" << "-._~%2A%21";
    // Non-ASCII text is sent as percent-encoded UTF-8 bytes: the two characters become six
    // escapes.
    QTest::newRow("chinese") << QString::fromUtf8("中文") << "%E4%B8%AD%E6%96%87";
    QTest::newRow("ampersand in a name") << "AT&T" << "AT%26T";
    QTest::newRow("fragment mark") << "#tag" << "%23tag";
    QTest::newRow("slash and question mark") << "and/or?" << "and%2For%3F";
    QTest::newRow("line break") << "two\nlines" << "two%0Alines";
    // Empty text still sends both requests, with nothing after "q=" and "i=".
    QTest::newRow("empty") << "" << "";
}

void TestTranslator::requestAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);

    const Outcome outcome = lookUp(text);

    // Every row fails the word lookup and falls back, so exactly two request lines are expected:
    // the word one, then the sentence one.
    QCOMPARE(server.requestLines(),
             QStringList({wordPrefix + encoded + " HTTP/1.1",
                          sentencePrefix + encoded + sentenceSuffix + " HTTP/1.1"}));
    // The stand-in answers unknown text with its marker and the text as it
    // decoded it, so this shows the whole text arrived intact.
    QCOMPARE(outcome.failures, 1);
    // The stub's marker followed by the text, compared with the original text rather than the
    // encoded one.
    QCOMPARE(outcome.sentences, QStringList(DictStubServer::standInMarker() + text));
    QVERIFY(outcome.released);
}

// Each row feeds one word reply body and gives the expected word log and resulting Words. A row
// with entry false expects the fallback instead, and the last four columns are then not read.
void TestTranslator::wordReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("log"); // lookup lines of the word lookup
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QStringList>("explains");
    QTest::addColumn<QString>("phonetic");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("audio"); // the "audio" value in the pronunciation address

    // The exact debug lines the lookup writes after the body line when the body fails to parse, is
    // not an object, or reports a service error.
    const QString parseError = QStringLiteral("error.error != QJsonParseError::NoError \n");
    const QString notObject = QStringLiteral("!jsonDocument.isObject() \n");
    const QString serviceError = QStringLiteral("查询出错内容 \n");
    const QStringList twoLines{QStringLiteral("n. x"), QStringLiteral("v. y")};
    // Shared tail of the errorCode rows: an entry for "run" with two explanations.
    const QString basic = QStringLiteral(R"("query":"run","basic":{"phonetic":"rʌn","explains":["n. x","v. y"]})");

    // The expected log line is the body as qDebug prints a QString: wrapped in quotes, with inner
    // quotes escaped.
    QTest::newRow("complete entry")
        << QByteArray(R"({"errorCode":0,"query":"hello","basic":{"phonetic":"həˈləʊ","explains":["int. 喂；你好","n. 招呼"]}})")
        << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"query\":\"hello\",\"basic\":{\"phonetic\":\"həˈləʊ\",\"explains\":[\"int. 喂；你好\",\"n. 招呼\"]}}")")}
        << true << QStringList{QStringLiteral("int. 喂；你好"), QStringLiteral("n. 招呼")}
        << QStringLiteral("həˈləʊ") << "Hello" << "hello";

    // "errorCode" goes through QVariant equality with the integer 0.
    const struct {
        const char *name;
        const char *code;
        bool passes;
    } codes[] = {
        {"errorCode 0.0", "0.0", true},    {"errorCode -0", "-0", true},
        {"errorCode false", "false", true}, {"errorCode \"0\"", "\"0\"", true},
        {"errorCode 1", "1", false},        {"errorCode true", "true", false},
        {"errorCode null", "null", false},  {"errorCode \"0 \"", "\"0 \"", false},
        {"errorCode 1e-300", "1e-300", false}, {"errorCode [0]", "[0]", false},
        {"errorCode {}", "{}", false},
    };
    // Each errorCode value is spliced into the same body. Passing values give an entry; failing
    // ones add the service error line to the log and lead to the fallback.
    for (const auto &c : codes) {
        const QString json = QStringLiteral("{\"errorCode\":%1,%2}").arg(QLatin1String(c.code), basic);
        // Builds the quoted and escaped form in which qDebug prints the body.
        QString logged = json;
        logged.replace(QLatin1String("\""), QLatin1String("\\\""));
        QStringList log{QLatin1Char('"') + logged + QLatin1Char('"')};
        if (!c.passes)
            log << serviceError;
        QTest::newRow(c.name) << json.toUtf8() << log << c.passes << twoLines << QStringLiteral("rʌn") << "Run" << "run";
    }
    // A missing errorCode counts as a service error, the same as a non-zero one.
    QTest::newRow("errorCode missing")
        << QByteArray(R"({"query":"run","basic":{}})")
        << QStringList{QStringLiteral(R"("{\"query\":\"run\",\"basic\":{}}")"), serviceError}
        << false << QStringList() << QString() << QString() << QString();

    // Without a "basic" key there is no entry even though errorCode is 0; the reply is logged and
    // the lookup falls back.
    QTest::newRow("no basic")
        << QByteArray(R"({"errorCode":0,"query":"zebra","translation":["x"]})")
        << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"query\":\"zebra\",\"translation\":[\"x\"]}")")}
        << false << QStringList() << QString() << QString() << QString();

    // A "basic" key of any type is enough for an entry; a value that is not an object just leaves
    // explanations and phonetic empty.
    for (const char *value : {"null", "\"text\"", "[\"n. x\"]", "{}"}) {
        const QString json = QStringLiteral("{\"errorCode\":0,\"query\":\"run\",\"basic\":%1}").arg(QLatin1String(value));
        QString logged = json;
        logged.replace(QLatin1String("\""), QLatin1String("\\\""));
        QTest::newRow(qPrintable(QStringLiteral("basic %1").arg(QLatin1String(value))))
            << json.toUtf8() << QStringList{QLatin1Char('"') + logged + QLatin1Char('"')}
            << true << QStringList() << QString() << "Run" << "run";
    }

    // String elements are kept, numbers and true become their text, and null, arrays and objects
    // become empty strings; a numeric phonetic 7 becomes "7".
    QTest::newRow("explains of mixed types")
        << QByteArray(R"({"errorCode":0,"query":"run","basic":{"explains":["n. x",3,null,true,2.5,[1],{"a":1}],"phonetic":7}})")
        << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"query\":\"run\",\"basic\":{\"explains\":[\"n. x\",3,null,true,2.5,[1],{\"a\":1}],\"phonetic\":7}}")")}
        << true << QStringList{"n. x", "3", "", "true", "2.5", "", ""} << "7" << "Run" << "run";
    // A string in place of the explains array gives an entry with no explanations.
    QTest::newRow("explains not an array")
        << QByteArray(R"({"errorCode":0,"query":"run","basic":{"explains":"n. x"}})")
        << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"query\":\"run\",\"basic\":{\"explains\":\"n. x\"}}")")}
        << true << QStringList() << QString() << "Run" << "run";
    // Without "query" the entry keeps empty query and audio values, so the voice address ends in
    // "audio=" followed by the suffix.
    QTest::newRow("query missing")
        << QByteArray(R"({"errorCode":0,"basic":{"explains":["n. x"]}})")
        << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"basic\":{\"explains\":[\"n. x\"]}}")")}
        << true << QStringList{"n. x"} << QString() << QString() << QString();
    // The displayed query gets its first letter upper-cased, while the audio value is the original
    // query percent-encoded.
    QTest::newRow("query needing encoding")
        << QByteArray(R"({"errorCode":0,"query":"rock & roll#1","basic":{}})")
        << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"query\":\"rock & roll#1\",\"basic\":{}}")")}
        << true << QStringList() << QString() << "Rock & roll#1" << "rock%20%26%20roll%231";
    // Characters without case are left as they are; the audio value is their UTF-8 bytes
    // percent-encoded.
    QTest::newRow("chinese query")
        << QByteArray(R"({"errorCode":0,"query":"苹果","basic":{"explains":["apple"]}})")
        << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"query\":\"苹果\",\"basic\":{\"explains\":[\"apple\"]}}")")}
        << true << QStringList{"apple"} << QString() << QStringLiteral("苹果") << "%E8%8B%B9%E6%9E%9C";

    // The body is 41 bytes with a NUL after the first 29. Both the logged line and the parse stop
    // at the NUL, so the parse fails on the cut text.
    QTest::newRow("NUL byte cuts the body")
        << QByteArray(R"({"errorCode":0,"query":"run",)" "\0" R"("basic":{}})", 41)
        << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"query\":\"run\",")"), parseError}
        << false << QStringList() << QString() << QString() << QString();
    // An empty body logs as "" followed by the parse error line.
    QTest::newRow("empty body") << QByteArray() << QStringList{"\"\"", parseError}
                                << false << QStringList() << QString() << QString() << QString();
    QTest::newRow("cut json") << QByteArray(R"({"errorCode":0,"query")")
                              << QStringList{QStringLiteral(R"("{\"errorCode\":0,\"query\"")"), parseError}
                              << false << QStringList() << QString() << QString() << QString();
    // Valid JSON that is not an object gets its own error line.
    QTest::newRow("array") << QByteArray("[1,2]") << QStringList{"\"[1,2]\"", notObject}
                           << false << QStringList() << QString() << QString() << QString();
}

// Each row's canned word reply is paired with a fixed sentence reply, so a fallback emits nothing
// and writes a known sentence log.
void TestTranslator::wordReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, log);
    QFETCH(bool, entry);

    server.setCannedReply(QStringLiteral("/openapi.do"), body);
    // errorCode 0 with no translateResult emits no sentence and writes only the body line, so
    // sentences stay empty in every row.
    server.setCannedReply(QStringLiteral("/translate"), R"({"errorCode":0})");
    const Outcome outcome = lookUp(QStringLiteral("run"));

    QCOMPARE(outcome.wordLog, log);
    QVERIFY(outcome.released);
    QVERIFY(outcome.sentences.isEmpty());
    // For the failing rows, the word failure and exactly one sentence request follow, with the
    // sentence body as the only sentence line.
    if (!entry) {
        QVERIFY(outcome.words.isEmpty());
        QCOMPARE(outcome.failures, 1);
        QCOMPARE(server.requestLines().size(), 2);
        QCOMPARE(outcome.sentenceLog, QStringList{R"("{\"errorCode\":0}")"});
        return;
    }

    QFETCH(QStringList, explains);
    QFETCH(QString, phonetic);
    QFETCH(QString, query);
    QFETCH(QString, audio);
    QCOMPARE(outcome.failures, 0);
    QCOMPARE(outcome.words.size(), 1);
    const Words &word = outcome.words.first();
    QVERIFY(word.isWord);
    QCOMPARE(QStringList(word.explains.toList()), explains);
    QCOMPARE(word.phonetic, phonetic);
    QCOMPARE(word.query, query);
    // The pronunciation address is built on the stub's base URL, so it follows the configured word
    // host.
    QCOMPARE(word.voiceUrl, server.baseUrl() + "/dictvoice?audio=" + audio + voiceSuffix);
    // A found word ends the road: no sentence request follows.
    QCOMPARE(server.requestLines().size(), 1);
}

// Each row forces the word lookup to fail and feeds one sentence reply body with a given HTTP
// status. It lists the lines logged after the body line and the strings emitted.
void TestTranslator::sentenceReplies_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("log"); // lookup lines after the body line
    QTest::addColumn<QStringList>("emitted");

    // The "tgt" values of all inner elements are joined in order, across the outer groups: "Good"
    // + " morning" + "!".
    QTest::newRow("pieces joined in order")
        << QString::fromUtf8("早上好！")
        << QByteArray(R"({"errorCode":0,"translateResult":[[{"tgt":"Good"},{"tgt":" morning"}],[{"tgt":"!"}]]})")
        << 200 << QStringList{"explain : \"Good morning!\" \n"} << QStringList{"Good morning!"};
    // A translation equal to the text but for letter case is logged but not emitted.
    QTest::newRow("same text but for case")
        << "hello" << QByteArray(R"({"errorCode":0,"translateResult":[[{"tgt":"Hello"}]]})")
        << 200 << QStringList{"explain : \"Hello\" \n"} << QStringList();
    // "hello " and "Hello" differ by more than case, so the translation is emitted.
    QTest::newRow("differs by a trailing blank")
        << "hello " << QByteArray(R"({"errorCode":0,"translateResult":[[{"tgt":"Hello"}]]})")
        << 200 << QStringList{"explain : \"Hello\" \n"} << QStringList{"Hello"};
    // An empty result is still emitted as "" when the text is not empty.
    QTest::newRow("empty translateResult")
        << "zebra" << QByteArray(R"({"errorCode":0,"translateResult":[]})")
        << 200 << QStringList{"explain : \"\" \n"} << QStringList{""};
    // For empty text, the empty translation equals the text, so nothing is emitted.
    QTest::newRow("empty translateResult for empty text")
        << "" << QByteArray(R"({"errorCode":0,"translateResult":[]})")
        << 200 << QStringList{"explain : \"\" \n"} << QStringList();
    QTest::newRow("null translateResult")
        << "zebra" << QByteArray(R"({"errorCode":0,"translateResult":null})")
        << 200 << QStringList{"explain : \"\" \n"} << QStringList{""};
    // Elements that are not arrays, and inner elements without "tgt", contribute nothing; only "A"
    // is left.
    QTest::newRow("mixed elements")
        << "zebra" << QByteArray(R"({"errorCode":0,"translateResult":["s",[1,{"tgt":"A"},{"src":"x"}]]})")
        << 200 << QStringList{"explain : \"A\" \n"} << QStringList{"A"};
    // Without translateResult, only the body line is logged and nothing is emitted.
    QTest::newRow("no translateResult")
        << "zebra" << QByteArray(R"({"errorCode":0})") << 200 << QStringList() << QStringList();
    // A missing or non-zero errorCode logs the sentence error line and emits nothing, even with a
    // translateResult present.
    QTest::newRow("no errorCode")
        << "zebra" << QByteArray(R"({"translateResult":[[{"tgt":"B"}]]})")
        << 200 << QStringList{"查询句子出错 \n"} << QStringList();
    QTest::newRow("errorCode 20")
        << "zebra" << QByteArray(R"({"errorCode":20,"translateResult":[[{"tgt":"B"}]]})")
        << 200 << QStringList{"查询句子出错 \n"} << QStringList();
    QTest::newRow("array body") << "zebra" << QByteArray("[1,2]")
                                << 200 << QStringList{"!jsonDocument.isObject() \n"} << QStringList();
    // An empty sentence body is treated like an empty word body: the parse error line follows the
    // body line.
    QTest::newRow("empty body") << "zebra" << QByteArray()
                                << 200 << QStringList{"error.error != QJsonParseError::NoError \n"} << QStringList();
    // Only the body counts, not the status it came with.
    QTest::newRow("translation with an error status")
        << "zebra" << QByteArray(R"({"errorCode":0,"translateResult":[[{"tgt":"B"}]]})")
        << 500 << QStringList{"explain : \"B\" \n"} << QStringList{"B"};
}

void TestTranslator::sentenceReplies()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QStringList, log);
    QFETCH(QStringList, emitted);

    // errorCode 1 makes the word lookup fail, so each row reaches the sentence request.
    server.setCannedReply(QStringLiteral("/openapi.do"), R"({"errorCode":1})");
    server.setCannedReply(QStringLiteral("/translate"), body, status);
    const Outcome outcome = lookUp(text);

    QCOMPARE(outcome.failures, 1);
    QVERIFY(outcome.words.isEmpty());
    QCOMPARE(outcome.sentences, emitted);
    // The expected body line is the body escaped the way qDebug prints it, followed by the row's
    // own lines.
    QString bodyLine = QString::fromUtf8(body);
    bodyLine.replace(QLatin1String("\""), QLatin1String("\\\""));
    QCOMPARE(outcome.sentenceLog, QStringList(QLatin1Char('"') + bodyLine + QLatin1Char('"')) + log);
    QVERIFY(outcome.released);
}

// Without run the Translator sends nothing, logs nothing, and does not delete itself; the owner
// deletes it at the end of the test.
void TestTranslator::notRunSendsNothing()
{
    QObject owner;
    QPointer<Translator> translator = new Translator(&owner, QStringLiteral("apple"));
    QSignalSpy failed(translator.data(), &Translator::failedToTranslateWord);
    QSignalSpy sentence(translator.data(), &Translator::translateSentencesFinished);
    // Gives any queued work 100 ms of event loop to show up.
    QTest::qWait(100);
    QVERIFY(translator);
    QCOMPARE(failed.count() + sentence.count(), 0);
    QVERIFY(server.requestLines().isEmpty());
    QVERIFY(messageLog->messages().isEmpty());
}

// A host with nothing listening makes both requests fail with a refused connection.
void TestTranslator::unreachableServiceFailsLaterAndEndsSilently()
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Listening on a free port and closing it right away yields a port that is very likely unused
    // for the rest of the test.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QByteArray closed = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();
    // These variables override the stub addresses from initTestCase; cleanup puts them back.
    qputenv("DRAGDICT_WORD_HOST", closed);
    qputenv("DRAGDICT_SENTENCE_HOST", closed);

    QObject owner;
    QPointer<Translator> translator = new Translator(&owner, QStringLiteral("apple"));
    QSignalSpy failed(translator.data(), &Translator::failedToTranslateWord);
    QSignalSpy sentence(translator.data(), &Translator::translateSentencesFinished);
    int words = 0;
    connect(translator, &Translator::translateWordFinished, this, [&words] { ++words; });
    translator->run();
    QCOMPARE(failed.count(), 0); // the failure comes from the event loop, never from run

    QVERIFY(QTest::qWaitFor([&] { return translator.isNull(); }, 5000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(sentence.count() + words, 0);
    // A refused request is logged like an empty reply: an empty body line and the parse error
    // line, once for each request.
    QCOMPARE(lookupLines(), QStringList({"\"\"", "error.error != QJsonParseError::NoError \n",
                                         "\"\"", "error.error != QJsonParseError::NoError \n"}));
}

// Two server faults that both leave the word lookup with a body that does not parse as JSON.
void TestTranslator::errorAndBrokenServiceFallBackToSentence_data()
{
    QTest::addColumn<DictStubServer::Mode>("mode");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("HTTP 500 with an HTML page")
        << DictStubServer::Mode::ErrorStatus << "error.error != QJsonParseError::NoError \n";
    QTest::newRow("truncated body")
        << DictStubServer::Mode::BrokenBody << "error.error != QJsonParseError::NoError \n";
}

// A broken word reply falls back to the sentence request, which meets the same fault. Both logs
// end in the parse error line, and nothing is emitted.
void TestTranslator::errorAndBrokenServiceFallBackToSentence()
{
    QFETCH(DictStubServer::Mode, mode);
    QFETCH(QString, lastLine);

    server.setMode(mode);
    const Outcome outcome = lookUp(QStringLiteral("apple"));
    QCOMPARE(outcome.failures, 1);
    QCOMPARE(server.requestLines().size(), 2);
    QCOMPARE(outcome.words.size() + outcome.sentences.size(), 0);
    // The word log holds just two lines: the body line and the parse error line.
    QCOMPARE(outcome.wordLog.size(), 2);
    QCOMPARE(outcome.wordLog.last(), lastLine);
    QCOMPARE(outcome.sentenceLog.last(), lastLine);
    QVERIFY(outcome.released);
}

// Checks that the fallback request is already sent by the time handlers connected after run see
// the failure signal.
void TestTranslator::fallbackIsSentInsideFailureSignal()
{
    // errorCode 0 without "basic" is no entry, so the word lookup fails.
    server.setCannedReply(QStringLiteral("/openapi.do"), R"({"errorCode":0})");
    QObject owner;
    QPointer<Translator> translator = new Translator(&owner, QStringLiteral("zebra"));
    QString sentence;
    connect(translator, &Translator::translateSentencesFinished, this, [&sentence](const QString &s) { sentence = s; });
    translator->run();
    // Connected after run, so this runs after the fallback slot. Pointing the
    // sentence host nowhere now only matters if the request was not sent yet.
    connect(translator, &Translator::failedToTranslateWord, this,
            [] { qputenv("DRAGDICT_SENTENCE_HOST", "http://127.0.0.1:1"); });

    // Two request lines and the stub's answer show that the sentence request went to the stub,
    // before the address was changed.
    QVERIFY(QTest::qWaitFor([&] { return translator.isNull(); }, 5000));
    QCOMPARE(server.requestLines().size(), 2);
    QCOMPARE(sentence, DictStubServer::standInMarker() + "zebra");
}

// Two lookups run side by side from one owner. Each object's signals must carry only its own
// result, which the "wrong" entries would reveal.
void TestTranslator::concurrentLookupsAreIndependent()
{
    QObject owner;
    QPointer<Translator> sentenceLookup = new Translator(&owner, QStringLiteral("good morning"));
    QPointer<Translator> wordLookup = new Translator(&owner, QStringLiteral("apple"));
    QStringList results;
    connect(sentenceLookup, &Translator::translateSentencesFinished, this,
            [&results](const QString &s) { results << "sentence " + s; });
    connect(sentenceLookup, &Translator::translateWordFinished, this,
            [&results](Words w) { results << "wrong word " + w.query; });
    connect(wordLookup, &Translator::translateWordFinished, this,
            [&results](Words w) { results << "word " + w.query; });
    connect(wordLookup, &Translator::translateSentencesFinished, this,
            [&results](const QString &s) { results << "wrong sentence " + s; });
    // Both are started before either reply arrives, so their requests overlap.
    sentenceLookup->run();
    wordLookup->run();

    QVERIFY(QTest::qWaitFor([&] { return sentenceLookup.isNull() && wordLookup.isNull(); }, 5000));
    // Replies may come in either order, so the list is sorted before it is compared.
    results.sort();
    QCOMPARE(results, QStringList({QStringLiteral("sentence 早上好"), QStringLiteral("word Apple")}));
}

// The warnings of the lookup's own category: the lines about requests that
// were given up.
static QStringList givenUp()
{
    // Collects every message logged in the "dragdict.dictionary" category, whatever its level.
    QStringList lines;
    for (const fakes::LoggedMessage &line : messageLog->messages()) {
        if (line.category == QLatin1String("dragdict.dictionary"))
            lines << line.text;
    }
    return lines;
}

// Open descriptors and threads are counted in Linux's /proc; elsewhere that
// part of the check is left out.
#ifdef __linux__
#define CHECK_PROCESS_COUNTS
static int countIn(const char *folder)
{
    // Counts every entry in the folder, of any kind, without "." and "..".
    return QDir(QString::fromLatin1(folder)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}
#endif

// Two ways for the word host to stay late: no reply at all, or a reply sent too slowly to finish.
void TestTranslator::everyRequestEnds_data()
{
    QTest::addColumn<DictStubServer::Mode>("mode");
    QTest::newRow("never answers") << DictStubServer::Mode::Silent;
    // The whole reply would take some 15 s.
    QTest::newRow("trickles") << DictStubServer::Mode::Trickle;
}

// With a 1000 ms budget for the whole lookup, a late word host uses up all of it. The sentence
// request is then given up as well, although the stub would answer it after 200 ms.
void TestTranslator::everyRequestEnds()
{
    QFETCH(DictStubServer::Mode, mode);
    // Only the word lookup is late; the sentence would be answered in 200 ms.
    DictStubServer late;
    // A second server serves only the word host; the sentence host stays the shared server.
    QVERIFY(late.listen());
    late.setMode(mode, 50);
    qputenv("DRAGDICT_WORD_HOST", late.baseUrl().toLatin1());
    server.setMode(DictStubServer::Mode::Slow, 200);

    QElapsedTimer clock;
    clock.start();
    QObject owner;
    QPointer<Translator> translator = new Translator(&owner, QStringLiteral("apple"), std::chrono::milliseconds(1000));
    QSignalSpy failed(translator.data(), &Translator::failedToTranslateWord);
    int results = 0;
    connect(translator, &Translator::translateWordFinished, this, [&results] { ++results; });
    connect(translator, &Translator::translateSentencesFinished, this, [&results] { ++results; });
    translator->run();

    // A late word lookup fails like any other: on to the sentence. One
    // time-out counts for the whole lookup, not one for each request, so the
    // sentence request has no time left, and the road ends without a result
    // although the service would answer it. (The stand-in's 200 ms start
    // after the lookup's time is up, and timers of one thread fire in turn.)
    QVERIFY(QTest::qWaitFor([&] { return translator.isNull(); }, 10000));
    // Coarse timers may fire up to 5% early.
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    // The late word request still counts as a failed word lookup and triggers the fallback.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(results, 0);
    // The late server saw the word request only once.
    QCOMPARE(late.requestLines().size(), 1);
    // Each given-up request writes one warning naming its host and the time budget.
    QCOMPARE(givenUp(), QStringList({"word lookup at " + late.baseUrl() + " failed: no complete reply within 1000 ms",
                                     "sentence translation at " + server.baseUrl() + " failed: no complete reply within 1000 ms"}));
    // Timed-out requests write no body or parse lines.
    QVERIFY(lookupLines().isEmpty());
}

// Forty lookups are left hanging against a silent server. The test checks that each holds
// resources while waiting and gives them all back once its time is up.
void TestTranslator::hungLookupsLeaveNothing()
{
    // One lookup first: what Qt keeps for good once it has made a request
    // belongs to the baseline.
    lookUp(QStringLiteral("apple"));
#ifdef CHECK_PROCESS_COUNTS
    // The baseline is taken after one completed lookup, so resources Qt keeps after its first
    // request are not counted as leaked.
    const int descriptors = countIn("/proc/self/fd");
    const int threads = countIn("/proc/self/task");
#endif

    server.setMode(DictStubServer::Mode::Silent);
    QObject owner;
    QList<QPointer<Translator>> lookups;
    // All forty start at once, each with a 1500 ms budget for the whole lookup.
    for (int n = 0; n < 40; ++n) {
        lookups << new Translator(&owner, QStringLiteral("apple"), std::chrono::milliseconds(1500));
        lookups.last()->run();
    }
    // 41 lines means the one earlier lookup plus all forty word requests have arrived.
    QTRY_VERIFY(server.requestLines().size() >= 41);
#ifdef CHECK_PROCESS_COUNTS
    // Each waiting lookup holds a connection and a thread of its own...
    QVERIFY(countIn("/proc/self/fd") > descriptors + 40);
    QVERIFY(countIn("/proc/self/task") > threads + 10);
#endif

    // ...until its requests end.
    QVERIFY(QTest::qWaitFor([&] { return std::all_of(lookups.cbegin(), lookups.cend(), [](const auto &t) { return t.isNull(); }); }, 5000));
#ifdef CHECK_PROCESS_COUNTS
    // QTRY_VERIFY retries for a while, since descriptors and threads may be released a little
    // after the objects are gone.
    QTRY_VERIFY(countIn("/proc/self/fd") <= descriptors);
    QTRY_VERIFY(countIn("/proc/self/task") <= threads);
#endif
    // Two warnings for each hung lookup, 40 × 2 = 80: the word request, then the sentence request
    // with no time left.
    QCOMPARE(givenUp().size(), 80);
}

// Replies of exactly `size` bytes around Translator::maxBodySize. Each size is sent once with a
// Content-Length header and once as a body ended by closing the connection.
void TestTranslator::bodySizeLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("lengthGiven"); // Content-Length, or the body up to the end of the connection
    QTest::addColumn<bool>("taken");

    // The warnings below give the limit as 1048576, the value these rows sit around.
    const int limit = int(Translator::maxBodySize);
    QTest::newRow("one byte under") << limit - 1 << true << true;
    QTest::newRow("at the limit") << limit << true << true;
    QTest::newRow("one byte over") << limit + 1 << true << false;
    // Without a length, the limit is checked against the bytes actually read: at the limit passes,
    // one over fails.
    QTest::newRow("no length, at the limit") << limit << false << true;
    QTest::newRow("no length, one byte over") << limit + 1 << false << false;
}

void TestTranslator::bodySizeLimit()
{
    QFETCH(int, size);
    QFETCH(bool, lengthGiven);
    QFETCH(bool, taken);

    // A valid entry of exactly `size` bytes, and a sentence reply of the same size.
    server.setMode(DictStubServer::Mode::HugeBody);
    // The stub builds its HugeBody replies at this size; it is set back to 0 after the lookup.
    server.setSize(size);
    // Declared outside the if block so it still listens while lookUp runs.
    QTcpServer plain; // sends what the stand-in sent, without a length, then closes
    if (!lengthGiven) {
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        connect(&plain, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = plain.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Reads the whole request at once; the request line is expected to arrive in one
                // read.
                const QByteArray request = socket->readAll();
                // The second space-separated word of "GET /path?query HTTP/1.1" is the target that
                // gets forwarded.
                const QByteArray target = request.split(' ').value(1);
                QTcpSocket upstream;
                upstream.connectToHost(QHostAddress::LocalHost, server.port());
                // Connection: close makes the stub end the connection after its reply, which is
                // how the loop below knows the reply is complete.
                upstream.write("GET " + target + " HTTP/1.1\r\nConnection: close\r\n\r\n");
                QByteArray reply;
                (void)QTest::qWaitFor([&] { reply += upstream.readAll(); return upstream.state() == QAbstractSocket::UnconnectedState; }, 10000);
                reply += upstream.readAll();
                // Everything after the first blank line is the body; the stub's own headers,
                // Content-Length among them, are dropped.
                const int headEnd = reply.indexOf("\r\n\r\n");
                // Sends a new head with no Content-Length, so the client can find the body's end
                // only by the connection closing.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                socket->write(reply.mid(headEnd + 4));
                socket->disconnectFromHost();
            });
        });
        // Both requests go through the relay, so the sentence reply reaches the lookup without a
        // length too.
        const QByteArray host = "http://127.0.0.1:" + QByteArray::number(plain.serverPort());
        qputenv("DRAGDICT_WORD_HOST", host);
        qputenv("DRAGDICT_SENTENCE_HOST", host);
    }
    const Outcome outcome = lookUp(QStringLiteral("zebra"));
    server.setSize(0);

    QVERIFY(outcome.released);
    QVERIFY(outcome.sentences.isEmpty());
    // A body within the limit gives a word whose first explanation holds almost the whole body,
    // with at most 100 bytes of JSON around it.
    if (taken) {
        QCOMPARE(outcome.words.size(), 1);
        QVERIFY(outcome.words.first().explains.first().size() > size - 100);
        // The body line stays for a body within the limit.
        QCOMPARE(outcome.wordLog.size(), 1);
        // The logged body line is longer than the body itself because of the added quotes and
        // escapes.
        QVERIFY(outcome.wordLog.first().size() > size);
        QVERIFY(givenUp().isEmpty());
        return;
    }
    QVERIFY(outcome.words.isEmpty());
    QCOMPARE(outcome.failures, 1);
    // The warning names the host the request went to: the stub itself, or the relay.
    const QString host = lengthGiven ? server.baseUrl() : "http://127.0.0.1:" + QString::number(plain.serverPort());
    QCOMPARE(givenUp(), QStringList({"word lookup at " + host + " failed: reply body over 1048576 bytes",
                                     "sentence translation at " + host + " failed: reply body over 1048576 bytes"}));
    // Nothing of the body reaches the log.
    QVERIFY(outcome.wordLog.isEmpty());
    QVERIFY(outcome.sentenceLog.isEmpty());
}

void TestTranslator::deletedWhileWaiting()
{
    server.setMode(DictStubServer::Mode::Silent);
    // No owner here, so deleting it by hand is the only way it goes away.
    auto *translator = new Translator(nullptr, QStringLiteral("apple"));
    QSignalSpy failed(translator, &Translator::failedToTranslateWord);
    translator->run();
    QTRY_COMPARE(server.requestLines().size(), 1);
    delete translator; // aborts its request, and nothing calls back into it
    // Waits long enough for any late callback, warning or fallback request to show up.
    QTest::qWait(200);
    QVERIFY(givenUp().isEmpty());
    // No fallback request was sent after the deletion.
    QCOMPARE(server.requestLines().size(), 1);
}

// The key from DRAGDICT_API_KEY replaces the built-in one in the word request and appears in no
// log line.
void TestTranslator::apiKeySettingIsSentAndNotLogged()
{
    qputenv("DRAGDICT_API_KEY", "s3cr&t=key");
    const Outcome outcome = lookUp(QStringLiteral("zebra"));

    // The key is percent-encoded like the text: "&" becomes %26 and "=" becomes %3D.
    QCOMPARE(server.requestLines().first(),
             QStringLiteral("GET /openapi.do?keyfrom=velmotranslator&key=s3cr%26t%3Dkey"
                            "&type=data&doctype=json&version=1.1&q=zebra HTTP/1.1"));
    // The sentence request carries no key.
    QVERIFY(!server.requestLines().last().contains(QLatin1String("s3cr")));
    QVERIFY(outcome.released);
    const QList<fakes::LoggedMessage> lines = messageLog->messages();
    // The loop below must check at least one line, so an empty log would fail the test.
    QVERIFY(!lines.isEmpty());
    for (const fakes::LoggedMessage &line : lines) {
        QVERIFY2(!line.text.contains(QLatin1String("s3cr")), qPrintable(line.text));
        // The built-in key from wordPrefix must not be logged either.
        QVERIFY2(!line.text.contains(QLatin1String("715240958")), qPrintable(line.text));
    }
}

// Each row gives a value of DRAGDICT_WORD_HOST, the base address Endpoints::wordHost should
// return, and whether a warning about the variable is expected.
void TestTranslator::hostSettings_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("used");
    QTest::addColumn<bool>("warned");

    const QString fallback = QStringLiteral("http://fanyi.youdao.com");
    QTest::newRow("host and port") << QByteArray("http://127.0.0.1:8080") << "http://127.0.0.1:8080" << false;
    QTest::newRow("https name") << QByteArray("https://dict.example.org") << "https://dict.example.org" << false;
    QTest::newRow("ipv6") << QByteArray("http://[::1]:81") << "http://[::1]:81" << false;
    // Blanks around the value and trailing slashes are dropped before the value is checked.
    QTest::newRow("trailing slashes and blanks") << QByteArray(" http://h.example:81// ") << "http://h.example:81" << false;
    QTest::newRow("unset") << QByteArray() << fallback << false;
    // An unset or blank variable silently gives the default address.
    QTest::newRow("blank") << QByteArray("   ") << fallback << false;
    // Values without an http or https scheme, with anything after host and port, with user info,
    // or with a port outside 1 to 65535 are rejected with a warning.
    QTest::newRow("no scheme") << QByteArray("127.0.0.1:8080") << fallback << true;
    QTest::newRow("other scheme") << QByteArray("ftp://h.example") << fallback << true;
    QTest::newRow("with a path") << QByteArray("http://h.example/api") << fallback << true;
    QTest::newRow("with a query") << QByteArray("http://h.example?q=") << fallback << true;
    QTest::newRow("with user info") << QByteArray("http://u@h.example") << fallback << true;
    QTest::newRow("port out of range") << QByteArray("http://h.example:70000") << fallback << true;
    QTest::newRow("port zero") << QByteArray("http://h.example:0") << fallback << true;
}

void TestTranslator::hostSettings()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, used);
    QFETCH(bool, warned);

    if (value.isNull())
        qunsetenv("DRAGDICT_WORD_HOST");
    else
        qputenv("DRAGDICT_WORD_HOST", value);
    // Asked twice so the test can see that repeated use of a bad value still warns only once.
    const QString first = Endpoints::wordHost();
    const QString second = Endpoints::wordHost();

    QCOMPARE(first, used);
    QCOMPARE(second, used);
    // One warning for a bad value, not one for every request.
    const QStringList warnings = messageLog->lines("dragdict.dictionary", QtWarningMsg)
                                     .filter(QLatin1String("DRAGDICT_WORD_HOST"));
    QCOMPARE(warnings.size(), warned ? 1 : 0);
}

// Compressed replies. Whole modes make the stub compress every reply; canned rows send one
// prepared word body with a given Content-Encoding.
void TestTranslator::compressedReplies_data()
{
    QTest::addColumn<DictStubServer::Mode>("mode");
    QTest::addColumn<int>("size");            // inflated size of every reply, 0 for the reply alone
    QTest::addColumn<QByteArray>("encoding"); // of a canned word reply: the body below, sent as it is
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("result");  // "word", "sentence" or nothing
    QTest::addColumn<QString>("failure"); // why the requests that failed did, or nothing

    using Mode = DictStubServer::Mode;
    // The size in the expected warning is this limit.
    const int limit = int(Translator::maxBodySize);
    const QString over = QStringLiteral("reply body over 1048576 bytes once inflated");
    QTest::newRow("gzip") << Mode::Gzip << 0 << QByteArray() << QByteArray() << "word" << QString();
    QTest::newRow("deflate") << Mode::Deflate << 0 << QByteArray() << QByteArray() << "word" << QString();
    // Blanks after the JSON are still a valid reply.
    QTest::newRow("gzip, at the limit once inflated") << Mode::Gzip << limit << QByteArray() << QByteArray() << "word" << QString();
    // The limit applies to the inflated size, not the size on the wire.
    QTest::newRow("gzip, one byte over once inflated") << Mode::Gzip << limit + 1 << QByteArray() << QByteArray() << QString() << over;
    // 1 << 30 bytes is 1 GiB once inflated; it must be refused on the same size check as a reply
    // one byte over.
    QTest::newRow("gzip, 1 MB inflating to 1 GiB") << Mode::Gzip << (1 << 30) << QByteArray() << QByteArray() << QString() << over;
    QTest::newRow("deflate, 1 MB inflating to 1 GiB") << Mode::Deflate << (1 << 30) << QByteArray() << QByteArray() << QString() << over;

    // A bad word reply falls back to the sentence, which the stand-in answers.
    const QByteArray entry = R"({"errorCode":0,"query":"apple","basic":{"explains":["n. x"]}})";
    // The test's own compressed copy of an entry, cut or altered below to make broken word
    // replies.
    const QByteArray gzipped = DictStubServer::compress(entry, "gzip");
    // Dropping the last 4 bytes cuts into the gzip trailer, so the stream ends early.
    QTest::newRow("gzip cut short") << Mode::Normal << 0 << QByteArray("gzip") << gzipped.left(gzipped.size() - 4)
                                    << "sentence" << "gzip body cut short";
    // Dropping the first 10 bytes removes the fixed gzip header, so inflating fails on the header
    // check.
    QTest::newRow("gzip without its header") << Mode::Normal << 0 << QByteArray("gzip") << gzipped.mid(10)
                                             << "sentence" << "gzip body does not inflate (incorrect header check)";
    QByteArray flipped = DictStubServer::compress(entry, "deflate");
    // Flipping the lowest bit of the last byte spoils the stream's closing check value, while the
    // data before it still inflates.
    flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 1);
    QTest::newRow("deflate, wrong check value") << Mode::Normal << 0 << QByteArray("deflate") << flipped
                                                << "sentence" << "deflate body does not inflate (incorrect data check)";
    // An encoding the lookup does not handle fails the word request, and the body is not read as
    // JSON.
    QTest::newRow("unknown encoding") << Mode::Normal << 0 << QByteArray("br") << entry
                                      << "sentence" << "content encoding \"br\" not supported";
}

// Checks the result, and one warning for each failed request with its reason, for every compressed
// reply.
void TestTranslator::compressedReplies()
{
    QFETCH(DictStubServer::Mode, mode);
    QFETCH(int, size);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    QFETCH(QString, failure);

    server.setMode(mode);
    server.setSize(size);
    // Only canned rows set the word reply; the sentence request still gets the stub's normal
    // answer.
    if (!encoding.isEmpty())
        server.setCannedReply(QStringLiteral("/openapi.do"), body, 200, encoding);
    const Outcome outcome = lookUp(QStringLiteral("apple"));
    // Set back so later tests get replies of normal size.
    server.setSize(0);

    QVERIFY(outcome.released);
    QStringList warnings;
    // A failure in a canned row hits only the word request; in a whole-mode row it hits the
    // sentence request as well, and nothing is shown.
    if (!failure.isEmpty()) {
        warnings << "word lookup at " + server.baseUrl() + " failed: " + failure;
        if (result.isEmpty())
            warnings << "sentence translation at " + server.baseUrl() + " failed: " + failure;
    }
    QCOMPARE(givenUp(), warnings);
    // The stub's entry for "apple" comes through decompression intact.
    if (result == QLatin1String("word")) {
        QCOMPARE(outcome.words.size(), 1);
        QCOMPARE(outcome.words.first().query, QStringLiteral("Apple"));
        QCOMPARE(QStringList(outcome.words.first().explains.toList()),
                 QStringList({QStringLiteral("n. 苹果；苹果树"), QStringLiteral("n. 苹果公司")}));
        return;
    }
    // Nothing of a body that failed reaches the log.
    QCOMPARE(outcome.failures, 1);
    // Failed bodies are not logged at all, unlike bodies that arrive but do not parse.
    QVERIFY(outcome.wordLog.isEmpty());
    QVERIFY(outcome.words.isEmpty());
    QCOMPARE(outcome.sentences.size(), result == QLatin1String("sentence") ? 1 : 0);
    // Both requests were sent in every failing row.
    QCOMPARE(server.requestLines().size(), 2);
}

// One row for each way a request can fail, with the exact reason its warning must give and whether
// the old body lines are still written.
void TestTranslator::failuresSayWhy_data()
{
    QTest::addColumn<QByteArray>("host"); // the service's address, empty for the stand-in
    QTest::addColumn<DictStubServer::Mode>("mode");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("bodyLogged"); // the body still goes through the lookup's own lines

    // A free port found by listening and closing again; nothing listens there afterwards.
    QTcpServer probe; // a port that was just free: nothing listens there
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QByteArray closed = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();

    using Mode = DictStubServer::Mode;
    QTest::newRow("refused") << closed << Mode::Normal << 10000 << "Connection refused" << true;
    // The .invalid top-level name is reserved, so this host never resolves.
    QTest::newRow("unknown host") << QByteArray("http://dragdict-test.invalid") << Mode::Normal << 10000
                                  << "Host dragdict-test.invalid not found" << true;
    // With a 300 ms budget and a silent server, the word request times out and the sentence
    // request gets no time.
    QTest::newRow("time-out") << QByteArray() << Mode::Silent << 300 << "no complete reply within 300 ms" << false;
    QTest::newRow("HTTP 500") << QByteArray() << Mode::ErrorStatus << 10000 << "HTTP 500 Internal Server Error" << true;
    // HugeBody replies take the size set in the test, one byte over the limit.
    QTest::newRow("too large") << QByteArray() << Mode::HugeBody << 10000 << "reply body over 1048576 bytes" << false;
}

// Both requests fail for the same reason and write one warning each.
void TestTranslator::failuresSayWhy()
{
    QFETCH(QByteArray, host);
    QFETCH(DictStubServer::Mode, mode);
    QFETCH(int, timeoutMs);
    QFETCH(QString, why);
    QFETCH(bool, bodyLogged);

    if (!host.isEmpty()) {
        qputenv("DRAGDICT_WORD_HOST", host);
        qputenv("DRAGDICT_SENTENCE_HOST", host);
    }
    server.setMode(mode);
    // Only HugeBody uses this size; the other modes ignore it.
    server.setSize(int(Translator::maxBodySize) + 1);
    const Outcome outcome = lookUp(QStringLiteral("apple"), std::chrono::milliseconds(timeoutMs));
    server.setSize(0);

    QVERIFY(outcome.released);
    QCOMPARE(outcome.failures, 1);
    QCOMPARE(outcome.words.size() + outcome.sentences.size(), 0);
    // One warning a failed request, in the lookup's own category.
    const QString at = host.isEmpty() ? server.baseUrl() : QString::fromLatin1(host);
    // Only warnings of the lookup's category are compared, so the two given-up lines must be the
    // only ones.
    QCOMPARE(messageLog->lines("dragdict.dictionary", QtWarningMsg),
             QStringList({"word lookup at " + at + " failed: " + why,
                          "sentence translation at " + at + " failed: " + why}));
    // The lines of old stay as they were: the body and why it did not parse.
    const QStringList lines = outcome.wordLog + outcome.sentenceLog;
    // Four lines: a body line and a parse error line for each of the two requests.
    QCOMPARE(lines.size(), bodyLogged ? 4 : 0);
    if (bodyLogged)
        QCOMPARE(lines.last(), QStringLiteral("error.error != QJsonParseError::NoError \n"));
    // No captured line of any category may contain the built-in key.
    for (const fakes::LoggedMessage &line : messageLog->messages())
        QVERIFY2(!line.text.contains(QLatin1String("715240958")), qPrintable(line.text)); // Qt's text may hold the address
}

// Replies with an error status but a usable body. Such a reply still gives a result and its
// warning says "answered"; a body with no usable result makes the warning say "failed".
void TestTranslator::errorStatusWithAResult_data()
{
    QTest::addColumn<int>("wordStatus");
    QTest::addColumn<QByteArray>("wordBody");
    QTest::addColumn<int>("sentenceStatus");
    QTest::addColumn<QByteArray>("sentenceBody");
    QTest::addColumn<QString>("shown"); // "word", "sentence" or nothing
    QTest::addColumn<QStringList>("warnings"); // HOST for the stand-in's address

    // A word entry, a reply that is no word, an HTML error page, a translation, and a translation
    // equal to the text "apple" but for case.
    const QByteArray entry = R"({"errorCode":0,"query":"apple","basic":{"explains":["n. x"]}})";
    const QByteArray notAWord = R"({"errorCode":1})";
    const QByteArray page = "<html><body>Internal Server Error</body></html>";
    const QByteArray translation = R"({"errorCode":0,"translateResult":[[{"tgt":"B"}]]})";
    const QByteArray sameText = R"({"errorCode":0,"translateResult":[[{"tgt":"Apple"}]]})";

    // A usable entry under HTTP 500 is shown, and no sentence request follows.
    QTest::newRow("entry under HTTP 500") << 500 << entry << 200 << translation << "word"
                                          << QStringList{"word lookup at HOST answered HTTP 500 Internal Server Error"};
    QTest::newRow("error page under HTTP 500, then a translation")
        << 500 << page << 200 << translation << "sentence"
        << QStringList{"word lookup at HOST failed: HTTP 500 Internal Server Error"};
    QTest::newRow("translation under HTTP 404") << 200 << notAWord << 404 << translation << "sentence"
                                                << QStringList{"sentence translation at HOST answered HTTP 404 Not Found"};
    // Nothing shown: the text is its own translation.
    QTest::newRow("the text itself under HTTP 500") << 200 << notAWord << 500 << sameText << QString()
                                                    << QStringList{"sentence translation at HOST failed: HTTP 500 Internal Server Error"};
    QTest::newRow("both under HTTP 500, one shown")
        << 500 << notAWord << 500 << translation << "sentence"
        << QStringList{"word lookup at HOST failed: HTTP 500 Internal Server Error",
                       "sentence translation at HOST answered HTTP 500 Internal Server Error"};
}

void TestTranslator::errorStatusWithAResult()
{
    QFETCH(int, wordStatus);
    QFETCH(QByteArray, wordBody);
    QFETCH(int, sentenceStatus);
    QFETCH(QByteArray, sentenceBody);
    QFETCH(QString, shown);
    QFETCH(QStringList, warnings);

    // Each request gets its own canned body and status.
    server.setCannedReply(QStringLiteral("/openapi.do"), wordBody, wordStatus);
    server.setCannedReply(QStringLiteral("/translate"), sentenceBody, sentenceStatus);
    const Outcome outcome = lookUp(QStringLiteral("apple"));

    QVERIFY(outcome.released);
    QCOMPARE(outcome.words.size(), shown == QLatin1String("word") ? 1 : 0);
    QCOMPARE(outcome.sentences.size(), shown == QLatin1String("sentence") ? 1 : 0);
    // replaceInStrings changes the list in place, putting the stub's address in for the HOST
    // placeholder.
    QCOMPARE(givenUp(), warnings.replaceInStrings(QStringLiteral("HOST"), server.baseUrl()));
    // The body and what became of it are logged before the warning about it.
    const QList<fakes::LoggedMessage> messages = messageLog->messages();
    // Finds the first warning of the lookup's category.
    const auto first = std::find_if(messages.cbegin(), messages.cend(), [](const fakes::LoggedMessage &m) {
        return m.category == QLatin1String("dragdict.dictionary");
    });
    QVERIFY(first != messages.cend());
    // The lines before the first warning must be all the lines of that request. A word warning
    // follows only the word log; a sentence warning follows the word and sentence logs.
    QCOMPARE(lookupLines(0, int(first - messages.cbegin())),
             warnings.first().startsWith(QLatin1String("word")) ? outcome.wordLog : outcome.wordLog + outcome.sentenceLog);
}

// Runs the tests with a QCoreApplication event loop, since no GUI is needed.
QTEST_GUILESS_MAIN(TestTranslator)
#include "tst_translator.moc"
