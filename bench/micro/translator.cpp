// A lookup from run() to its result against the in-process stand-in service,
// and the reply handlers alone:
//   build/bench/micro/bench_translator
#include <QtTest>

#include <memory>

#include "dictstubserver.h"
#include "messagelog.h"
#include "standin.h"
#include "translator.h"

// Reaches the reply handlers directly, to time them without the network.
class HandlerTranslator : public Translator
{
public:
    using Translator::Translator;
    using Translator::handleSentenceReply;
    using Translator::handleWordReply;
};

// One stub server and one quiet message log serve every benchmark in the class: initTestCase
// starts both, and cleanupTestCase lets the log go.
class BenchTranslator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runToWord();
    void runToSentence();
    void wordReplyHandling();
    void sentenceReplyHandling();

private:
    // Listens for the whole run; pointServiceAt aims every Translator's requests at it, so the
    // round trips stay in-process.
    DictStubServer server;
    std::unique_ptr<fakes::MessageLog> quiet;
};

void BenchTranslator::initTestCase()
{
    QVERIFY(server.listen());
    fakes::pointServiceAt(server);
    // Every reply body is logged; printing them would dominate the figures.
    quiet = std::make_unique<fakes::MessageLog>(fakes::MessageLog::PassOn::Nothing);
}

void BenchTranslator::cleanupTestCase()
{
    // Releasing the log made in initTestCase ends its hold on messages once the benchmarks are
    // done.
    quiet.reset();
}

// From run() to the result signal, against the in-process stand-in service:
// one round trip for a word, two for a sentence.
void BenchTranslator::runToWord()
{
    int results = 0;
    // Each iteration builds a fresh Translator parented to the benchmark object, so all of them
    // live until it goes; the 5 s single shot means a lost reply costs one slow iteration rather
    // than a hang.
    QBENCHMARK {
        auto *translator = new Translator(this, QStringLiteral("apple"));
        QEventLoop loop;
        connect(translator, &Translator::translateWordFinished, &loop, [&](Words) { ++results; loop.quit(); });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        translator->run();
        loop.exec();
    }
    // A timed-out iteration never increments results, so at least one lookup must have reached its
    // signal.
    QVERIFY(results > 0);
}

void BenchTranslator::runToSentence()
{
    QStringList results;
    QBENCHMARK {
        auto *translator = new Translator(this, QStringLiteral("good morning"));
        QEventLoop loop;
        connect(translator, &Translator::translateSentencesFinished, &loop,
                [&](const QString &s) { results << s; loop.quit(); });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        translator->run();
        loop.exec();
    }
    QVERIFY(!results.isEmpty());
    // Only the last iteration's text is checked, against the stub service's answer for this
    // phrase.
    QCOMPARE(results.last(), QStringLiteral("早上好"));
}

void BenchTranslator::wordReplyHandling()
{
    const QByteArray body = QByteArrayLiteral(
        R"({"translation":["苹果"],"basic":{"us-phonetic":"ˈæpl","phonetic":"ˈæpl","uk-phonetic":"ˈæpl",)"
        R"("explains":["n. 苹果；苹果树","n. 苹果公司","n. （纽约）大苹果"]},"query":"apple","errorCode":0,)"
        R"("web":[{"value":["苹果","苹果公司"],"key":"Apple"},{"value":["苹果树"],"key":"apple tree"}]})");
    HandlerTranslator translator(nullptr, QStringLiteral("apple"));
    int entries = 0;
    connect(&translator, &Translator::translateWordFinished, this, [&entries](Words) { ++entries; });
    // The same body goes through the same translator every iteration, so only parsing and emitting
    // are timed.
    QBENCHMARK {
        translator.handleWordReply(body);
    }
    QVERIFY(entries > 0);
}

void BenchTranslator::sentenceReplyHandling()
{
    const QByteArray body = QByteArrayLiteral(
        R"({"type":"EN2ZH_CN","errorCode":0,"elapsedTime":1,"translateResult":[[)"
        R"({"src":"Select text in any window with a mouse drag,","tgt":"用鼠标拖动选择任何窗口中的文本，"},)"
        R"({"src":" and a popup shows what it means.","tgt":"弹出窗口会显示它的意思。"}]]})");
    // The source text is the two src pieces of the body joined.
    HandlerTranslator translator(nullptr, QStringLiteral("Select text in any window with a mouse drag, and a popup shows what it means."));
    int results = 0;
    connect(&translator, &Translator::translateSentencesFinished, this, [&results](const QString &) { ++results; });
    QBENCHMARK {
        translator.handleSentenceReply(body);
    }
    QVERIFY(results > 0);
}

// No GUI application object is needed, since nothing here makes a widget.
QTEST_GUILESS_MAIN(BenchTranslator)
#include "translator.moc"
