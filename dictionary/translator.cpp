#include "translator.h"

#include "endpoints.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

#include <utility>

Translator::Translator(QObject *parent, QString text)
    : QThread(parent), text(std::move(text))
{
}

void Translator::run()
{
    queryWord();
    // Made after the request on purpose: a reply is only ever delivered from
    // the event loop, so the failure signal cannot come before this exists.
    connect(this, &Translator::failedToTranslateWord, this, &Translator::translateSentences);
}

void Translator::queryWord()
{
    const QString address = Endpoints::wordHost()
        + QLatin1String("/openapi.do?keyfrom=velmotranslator&key=") + Endpoints::apiKey()
        + QLatin1String("&type=data&doctype=json&version=1.1&q=") + Endpoints::percentEncoded(text);
    wordReply = manager.get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    connect(wordReply, &QNetworkReply::finished, this, &Translator::queryWordFinished);
}

void Translator::queryWordFinished()
{
    if (handleWordReply(wordReply->readAll()))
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
    sentenceReply = manager.get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    connect(sentenceReply, &QNetworkReply::finished, this, &Translator::querySentencesFinished);
}

void Translator::querySentencesFinished()
{
    handleSentenceReply(sentenceReply->readAll());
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
