#include "dictstubserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dictstub"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in dictionary service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0 = any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Write every request line to FILE (default: standard output)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("normal, slow, error, broken, silent, trickle, huge, long, bare, gzip or deflate."),
                                        QStringLiteral("MODE"), QStringLiteral("normal"));
    const QCommandLineOption delayOption(QStringLiteral("delay"),
                                         QStringLiteral("Delay of the slow mode, or between the bytes of the trickle mode, in milliseconds."),
                                         QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        QStringLiteral("Body size of the huge mode in bytes (default 60000000), meaning length of the long mode (default 300), "
                                                       "inflated body size of the gzip and deflate modes (default: unpadded)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption voiceOption(QStringLiteral("voice-ms"), QStringLiteral("Length of the pronunciation's tone in milliseconds."),
                                         QStringLiteral("MS"), QStringLiteral("300"));
    const QCommandLineOption logTimesOption(
        QStringLiteral("log-times"),
        QStringLiteral("Begin every logged line with the monotonic clock, in microseconds, as the request was read."));
    parser.addOptions({portOption, logOption, logTimesOption, modeOption, delayOption, sizeOption, voiceOption});
    parser.process(app);

    QTextStream err(stderr);
    bool ok = false;
    // toUInt rejects signs and non-digits, so only 65535 needs a separate range check. Port 0 lets
    // the system pick a port, and the port actually bound is printed further down.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "dictstub: bad --port " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    const int delay = parser.value(delayOption).toInt(&ok);
    if (!ok || delay < 0) {
        err << "dictstub: bad --delay " << parser.value(delayOption) << Qt::endl;
        return 2;
    }
    // Zero passes through to setSize, where it restores the per-mode defaults named in the
    // option's help text.
    const int size = parser.value(sizeOption).toInt(&ok);
    if (!ok || size < 0) {
        err << "dictstub: bad --size " << parser.value(sizeOption) << Qt::endl;
        return 2;
    }
    // The tone is held in memory: ten minutes (19 MB) at most.
    const int voiceMs = parser.value(voiceOption).toInt(&ok);
    // The lower bound of 1 differs from setVoiceLength, where 0 restores the 300 ms default; here
    // zero is refused.
    if (!ok || voiceMs < 1 || voiceMs > 600 * 1000) {
        err << "dictstub: bad --voice-ms " << parser.value(voiceOption) << Qt::endl;
        return 2;
    }
    // The lookup is exact and case-sensitive, so "Gzip" or "SLOW" is rejected as a bad mode.
    const QHash<QString, DictStubServer::Mode> modes{
        {QStringLiteral("normal"), DictStubServer::Mode::Normal},
        {QStringLiteral("slow"), DictStubServer::Mode::Slow},
        {QStringLiteral("error"), DictStubServer::Mode::ErrorStatus},
        {QStringLiteral("broken"), DictStubServer::Mode::BrokenBody},
        {QStringLiteral("silent"), DictStubServer::Mode::Silent},
        {QStringLiteral("trickle"), DictStubServer::Mode::Trickle},
        {QStringLiteral("huge"), DictStubServer::Mode::HugeBody},
        {QStringLiteral("long"), DictStubServer::Mode::LongMeaning},
        {QStringLiteral("bare"), DictStubServer::Mode::BareEntry},
        {QStringLiteral("gzip"), DictStubServer::Mode::Gzip},
        {QStringLiteral("deflate"), DictStubServer::Mode::Deflate},
    };
    const QString modeName = parser.value(modeOption);
    if (!modes.contains(modeName)) {
        err << "dictstub: bad --mode " << modeName << Qt::endl;
        return 2;
    }

    DictStubServer server;
    // The delay is passed in every mode, but only the slow and trickle modes use it. An explicit
    // --delay 0 reaches setMode as 0, which those modes treat as one second.
    server.setMode(modes.value(modeName), delay);
    server.setSize(size);
    server.setVoiceLength(voiceMs);

    QFile logFile;
    if (parser.isSet(logOption)) {
        logFile.setFileName(parser.value(logOption));
        // Append keeps earlier runs' lines when the same file is reused.
        if (!logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            err << "dictstub: cannot open " << logFile.fileName() << Qt::endl;
            return 1;
        }
    } else {
        logFile.open(stdout, QIODevice::WriteOnly | QIODevice::Text);
    }
    // The stream lives on main's stack and the lambda captures it by reference, which holds
    // because app.exec() returns before main ends.
    QTextStream log(&logFile);
    log.setCodec("UTF-8");
    const bool logTimes = parser.isSet(logTimesOption);
    // Tying the connection to the server as context drops the lambda together with the server.
    QObject::connect(&server, &DictStubServer::requestReceived, &server, [&log, logTimes](const QString &line) {
        // Benchmarks read the same clock (CLOCK_MONOTONIC on Linux) on their side.
        if (logTimes) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            // A request read at 5000123 µs on the clock is logged as "5000123 GET /translate?...
            // HTTP/1.1". Qt::endl flushes each line, so a reader sees it at once.
            log << qint64(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) << ' ';
        }
        log << line << Qt::endl;
    });

    // The signal is connected before listening so that no early request escapes the log.
    if (!server.listen(quint16(port))) {
        err << "dictstub: cannot listen on 127.0.0.1:" << port << Qt::endl;
        return 1;
    }
    // Whoever started us reads the port from this line, so it goes out at once.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);

    return app.exec();
}
