#include "translator.h"

#include <QCoreApplication>
#include <QPointer>

#include "endpoints.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

#include <utility>

namespace {
// What the reply may hold in its own buffer before we have read it; small, so
// that a reply over the limit is stopped before much of it is in memory.
constexpr qint64 readChunk = 64 * 1024;
}

namespace {
QPointer<QNetworkAccessManager> s_readyManager;
}

std::unique_ptr<QNetworkAccessManager> Translator::takeManager()
{
    if (QNetworkAccessManager *ready = s_readyManager.data()) {
        s_readyManager.clear();
        ready->setParent(nullptr);
        return std::unique_ptr<QNetworkAccessManager>(ready);
    }
    return std::make_unique<QNetworkAccessManager>();
}

void Translator::prepareManager()
{
    if (s_readyManager)
        return;
    // Owned by the application until a lookup takes it.
    s_readyManager = new QNetworkAccessManager(QCoreApplication::instance());
    const QUrl service(Endpoints::wordHost());
    if (service.scheme() == QLatin1String("http"))
        s_readyManager->connectToHost(service.host(), quint16(service.port(80)));
}

Translator::Translator(QObject *parent, QString text, std::chrono::milliseconds timeout)
    : QThread(parent), text(std::move(text)), ownManager(takeManager()), manager(*ownManager), timeout(timeout)
{
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] { giveUp(pending, Failure::TimedOut); });
}

Translator::~Translator()
{
    // The replies go with the manager, after this body: none may call back
    // into a lookup that is half gone.
    for (QNetworkReply *reply : {wordReply, sentenceReply}) {
        if (reply)
            disconnect(reply, nullptr, this, nullptr);
    }
    if (pending)
        pending->abort();
}

QNetworkReply *Translator::send(const QString &address)
{
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    reply->setReadBufferSize(readChunk);
    pending = reply;
    received.clear();
    failure = Failure::None;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // Refused on its word, before any of the body is read.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBodySize)
            giveUp(reply, Failure::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { collect(reply); });
    // One time-out for the whole lookup, which ends within it: a word request
    // that ran out of time leaves none for the sentence request.
    if (lookupDeadline.isForever())
        lookupDeadline = QDeadlineTimer(timeout);
    deadline.start(int(lookupDeadline.remainingTime()));
    return reply;
}

void Translator::collect(QNetworkReply *reply)
{
    if (reply != pending)
        return;
    // One byte over the limit is enough to know.
    received += reply->read(maxBodySize + 1 - received.size());
    if (received.size() > maxBodySize)
        giveUp(reply, Failure::TooLarge);
}

void Translator::giveUp(QNetworkReply *reply, Failure why)
{
    if (!reply || reply != pending)
        return;
    failure = why;
    received = QByteArray();
    // abort() reports finished() at once, which ends the request through its
    // slot; should it not, end it here.
    reply->abort();
    if (pending == reply) {
        if (reply == wordReply)
            queryWordFinished();
        else
            querySentencesFinished();
    }
}

bool Translator::endRequest(QNetworkReply *reply)
{
    pending = nullptr;
    deadline.stop();
    disconnect(reply, nullptr, this, nullptr);
    if (failure == Failure::None) {
        // Whatever came with finished(), again no more than one byte over.
        received += reply->read(maxBodySize + 1 - received.size());
        if (received.size() > maxBodySize)
            failure = Failure::TooLarge;
        else
            return true;
    }

    const char *what = reply == wordReply ? "word lookup" : "sentence translation";
    if (failure == Failure::TimedOut)
        qCWarning(lcDictionary).nospace() << what << ": no complete reply within " << timeout.count()
                                          << " ms; taken as failed";
    else
        qCWarning(lcDictionary).nospace() << what << ": reply body over " << maxBodySize
                                          << " bytes; taken as failed";
    received = QByteArray();
    return false;
}

void Translator::run()
{
    queryWord();
    // Once the request is out, not before: it is what the user waits for.
    QTimer::singleShot(0, QCoreApplication::instance(), &Translator::prepareManager);
    // Made after the request on purpose: a reply is only ever delivered from
    // the event loop, so the failure signal cannot come before this exists.
    connect(this, &Translator::failedToTranslateWord, this, &Translator::translateSentences);
}

void Translator::queryWord()
{
    const QString address = Endpoints::wordHost()
        + QLatin1String("/openapi.do?keyfrom=velmotranslator&key=") + Endpoints::apiKey()
        + QLatin1String("&type=data&doctype=json&version=1.1&q=") + Endpoints::percentEncoded(text);
    wordReply = send(address);
    connect(wordReply, &QNetworkReply::finished, this, &Translator::queryWordFinished);
}

void Translator::queryWordFinished()
{
    if (wordReply != pending)
        return; // ended already
    if (!endRequest(wordReply)) {
        emit failedToTranslateWord();
        return;
    }
    const QByteArray bytes = std::exchange(received, QByteArray());
    if (handleWordReply(bytes))
        deleteLater(); // the entry is delivered; nothing of this lookup is used again
}

std::optional<QVariantMap> Translator::decodeBody(const QByteArray &bytes)
{
    // The QByteArray overload stops at the first NUL byte.
    body = QString::fromUtf8(bytes);
    QJsonParseError error;
    const QJsonDocument jsonDocument = QJsonDocument::fromJson(body.toUtf8(), &error);
    qDebug() << body;
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "error.error != QJsonParseError::NoError" << Qt::endl;
        return std::nullopt;
    }
    if (!jsonDocument.isObject()) {
        qDebug() << "!jsonDocument.isObject()" << Qt::endl;
        return std::nullopt;
    }
    return jsonDocument.toVariant().toMap();
}

bool Translator::handleWordReply(const QByteArray &bytes)
{
    const std::optional<QVariantMap> decoded = decodeBody(bytes);
    if (!decoded) {
        emit failedToTranslateWord();
        return false;
    }
    const QVariantMap &result = *decoded;
    // QVariant equality on purpose: 0, 0.0, -0, false and "0" all pass.
    if (result[QStringLiteral("errorCode")] != QVariant(0)) {
        qDebug() << "查询出错内容" << Qt::endl;
        emit failedToTranslateWord();
        return false;
    }
    if (!result.contains(QStringLiteral("basic"))) {
        emit failedToTranslateWord();
        return false;
    }

    const QVariantMap basic = result[QStringLiteral("basic")].toMap();
    QVector<QString> explains;
    for (const QVariant &line : basic[QStringLiteral("explains")].toList())
        explains.append(line.toString());
    const QString phonetic = basic[QStringLiteral("phonetic")].toString();
    const QString query = result[QStringLiteral("query")].toString();
    const QString voiceUrl = Endpoints::voiceHost() + QLatin1String("/dictvoice?audio=")
        + Endpoints::percentEncoded(query)
        + QLatin1String("&keyfrom=deskdict.stroke&client=deskdict&id=c8e1f0a3b7d4917f5f0b18c3a7d2e4f96"
                        "&vendor=youdao.fanyiindex&in=YoudaoDict_youdao.fanyiindex&appVer=5.4.46.5554"
                        "&appZengqiang=0");
    emit translateWordFinished(Words(true, explains, phonetic, query, voiceUrl));
    return true;
}

void Translator::translateSentences()
{
    const QString address = Endpoints::sentenceHost()
        + QLatin1String("/translate?keyfrom=deskdict.main&dogVersion=1.0&ue=utf8&i=")
        + Endpoints::percentEncoded(text)
        + QLatin1String("&doctype=json&type=AUTO&xmlVersion=1.6&client=deskdict&id=9be13d07c4a52f18b"
                        "&vendor=unknown&in=YoudaoDict&appVer=6.2.54.2064&appZengqiang=0&abTest="
                        "&smartresult=dict&smartresult=rule");
    sentenceReply = send(address);
    connect(sentenceReply, &QNetworkReply::finished, this, &Translator::querySentencesFinished);
}

void Translator::querySentencesFinished()
{
    if (sentenceReply != pending)
        return; // ended already
    if (endRequest(sentenceReply))
        handleSentenceReply(std::exchange(received, QByteArray()));
    deleteLater(); // with or without a translation, this was the last step
}

void Translator::handleSentenceReply(const QByteArray &bytes)
{
    const std::optional<QVariantMap> decoded = decodeBody(bytes);
    if (!decoded)
        return;
    const QVariantMap &result = *decoded;
    if (result[QStringLiteral("errorCode")] != QVariant(0)) {
        qDebug() << "查询句子出错" << Qt::endl;
        return;
    }
    if (!result.contains(QStringLiteral("translateResult")))
        return;

    QString translation;
    for (const QVariant &part : result[QStringLiteral("translateResult")].toList()) {
        for (const QVariant &piece : part.toList())
            translation += piece.toMap()[QStringLiteral("tgt")].toString();
    }
    qDebug() << "explain :" << translation << Qt::endl;
    // A "translation" that only differs in case is the text itself.
    if (text.toLower() != translation.toLower())
        emit translateSentencesFinished(translation);
}
