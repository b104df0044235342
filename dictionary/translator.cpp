#include "translator.h"

#include <QCoreApplication>
#include <QPointer>

#include "endpoints.h"
#include "replybody.h"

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
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    // The encodings Qt would ask for itself. Set here, they turn off Qt's own
    // inflating, which would inflate the whole body before any limit applies.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    QNetworkReply *reply = manager.get(request);
    reply->setReadBufferSize(readChunk);
    pending = reply;
    received = std::make_unique<ReplyBody>(maxBodySize);
    failure = Failure::None;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply != pending || received->started())
            return;
        received->start(reply->rawHeader("Content-Encoding"));
        if (received->state() != ReplyBody::State::Reading) {
            giveUp(reply, Failure::BadEncoding);
            return;
        }
        // Refused on its word, before any of the body is read. A compressed
        // body's length says nothing of its size once inflated.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!received->compressed() && length.isValid() && length.toLongLong() > maxBodySize)
            giveUp(reply, Failure::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == pending && !collect(reply))
            giveUp(reply, received->state() == ReplyBody::State::TooLarge ? Failure::TooLarge
                                                                          : Failure::BadEncoding);
    });
    // One time-out for the whole lookup, which ends within it: a word request
    // that ran out of time leaves none for the sentence request.
    if (lookupDeadline.isForever())
        lookupDeadline = QDeadlineTimer(timeout);
    deadline.start(int(lookupDeadline.remainingTime()));
    return reply;
}

bool Translator::collect(QNetworkReply *reply)
{
    if (!received->started())
        received->start(reply->rawHeader("Content-Encoding"));
    // A piece at a time, so that each inflates within the limit.
    while (reply->bytesAvailable() > 0) {
        if (!received->add(reply->read(readChunk)))
            return false;
    }
    return received->state() == ReplyBody::State::Reading;
}

void Translator::giveUp(QNetworkReply *reply, Failure why)
{
    if (!reply || reply != pending)
        return;
    failure = why;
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

std::optional<QByteArray> Translator::endRequest(QNetworkReply *reply)
{
    pending = nullptr;
    deadline.stop();
    disconnect(reply, nullptr, this, nullptr);
    if (failure == Failure::None) {
        // Whatever came with finished(); a compressed body must have ended
        // too, unless the transfer broke off, which is its own failure.
        if (!collect(reply) || (reply->error() == QNetworkReply::NoError && !received->finish()))
            failure = received->state() == ReplyBody::State::TooLarge ? Failure::TooLarge : Failure::BadEncoding;
    }
    const std::unique_ptr<ReplyBody> body = std::move(received);

    switch (failure) {
    case Failure::None: {
        // The body goes on to be read whatever the status, as it always has;
        // whether it gave a result decides what the warning says.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            unusualStatus = QStringLiteral("HTTP %1 %2").arg(status.toInt()).arg(
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
            statusOf = reply;
        } else if (reply->error() != QNetworkReply::NoError) {
            // Qt's text may hold the whole address, and so the key.
            QString why = reply->errorString();
            for (const QString &address : {reply->url().toString(), QString::fromUtf8(reply->url().toEncoded())})
                why.replace(address, reply->url().host());
            warnFailed(reply, why);
        }
        return body->take();
    }
    case Failure::TimedOut:
        warnFailed(reply, QStringLiteral("no complete reply within %1 ms").arg(timeout.count()));
        break;
    case Failure::TooLarge:
        warnFailed(reply, QStringLiteral("reply body over %1 bytes%2")
                              .arg(maxBodySize)
                              .arg(body->compressed() ? QStringLiteral(" once inflated") : QString()));
        break;
    case Failure::BadEncoding:
        warnFailed(reply, body->error());
        break;
    }
    return std::nullopt;
}

void Translator::warnFailed(QNetworkReply *reply, const QString &why) const
{
    warn(reply, QStringLiteral("failed: ") + why);
}

void Translator::warn(QNetworkReply *reply, const QString &what) const
{
    qCWarning(lcDictionary).noquote().nospace() << (reply == wordReply ? "word lookup" : "sentence translation")
                                                << " at " << Endpoints::hostOf(reply->url()) << ' ' << what;
}

void Translator::reportStatus(bool shown)
{
    if (QNetworkReply *reply = std::exchange(statusOf, nullptr))
        warn(reply, (shown ? QStringLiteral("answered ") : QStringLiteral("failed: ")) + unusualStatus);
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
    const std::optional<QByteArray> bytes = endRequest(wordReply);
    if (!bytes) {
        emit failedToTranslateWord();
        return;
    }
    if (handleWordReply(*bytes))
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
    std::optional<Words> entry = wordEntry(bytes);
    reportStatus(entry.has_value());
    if (!entry) {
        emit failedToTranslateWord();
        return false;
    }
    emit translateWordFinished(*entry);
    return true;
}

std::optional<Words> Translator::wordEntry(const QByteArray &bytes)
{
    const std::optional<QVariantMap> decoded = decodeBody(bytes);
    if (!decoded)
        return std::nullopt;
    const QVariantMap &result = *decoded;
    // QVariant equality on purpose: 0, 0.0, -0, false and "0" all pass.
    if (result[QStringLiteral("errorCode")] != QVariant(0)) {
        qDebug() << "查询出错内容" << Qt::endl;
        return std::nullopt;
    }
    if (!result.contains(QStringLiteral("basic")))
        return std::nullopt;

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
    return Words(true, explains, phonetic, query, voiceUrl);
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
    if (const std::optional<QByteArray> bytes = endRequest(sentenceReply))
        handleSentenceReply(*bytes);
    deleteLater(); // with or without a translation, this was the last step
}

bool Translator::handleSentenceReply(const QByteArray &bytes)
{
    const std::optional<QString> translation = translationToShow(bytes);
    reportStatus(translation.has_value());
    if (!translation)
        return false;
    emit translateSentencesFinished(*translation);
    return true;
}

std::optional<QString> Translator::translationToShow(const QByteArray &bytes)
{
    const std::optional<QVariantMap> decoded = decodeBody(bytes);
    if (!decoded)
        return std::nullopt;
    const QVariantMap &result = *decoded;
    if (result[QStringLiteral("errorCode")] != QVariant(0)) {
        qDebug() << "查询句子出错" << Qt::endl;
        return std::nullopt;
    }
    if (!result.contains(QStringLiteral("translateResult")))
        return std::nullopt;

    QString translation;
    for (const QVariant &part : result[QStringLiteral("translateResult")].toList()) {
        for (const QVariant &piece : part.toList())
            translation += piece.toMap()[QStringLiteral("tgt")].toString();
    }
    qDebug() << "explain :" << translation << Qt::endl;
    // A "translation" that only differs in case is the text itself.
    if (text.toLower() == translation.toLower())
        return std::nullopt;
    return translation;
}
