#pragma once

#include "words.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <optional>

class QNetworkReply;

// Carries one captured text through the dictionary service: a word lookup
// first, and a sentence translation when the word lookup fails. Derived from
// QThread for its run(), which the creator calls directly; no thread is ever
// started, and the replies arrive on the creator's event loop.
//
// The object releases itself (with its manager and replies) once its road has
// ended: after a result signal, or after the sentence reply was handled
// without one. While a reply is outstanding it stays.
class Translator : public QThread
{
    Q_OBJECT
public:
    Translator(QObject *parent, QString text);

    void run() override;

signals:
    void translateWordFinished(Words word);
    void translateSentencesFinished(QString);
    void failedToTranslateWord();

private slots:
    void queryWordFinished();
    void translateSentences();
    void querySentencesFinished();

protected:
    // The reply handling proper, apart from the network, so that any body
    // can be fed to it. handleWordReply returns true when it emitted an entry.
    bool handleWordReply(const QByteArray &bytes);
    void handleSentenceReply(const QByteArray &bytes);

private:
    void queryWord();
    // Keeps and logs the body; the reply as a map when it is a JSON object.
    std::optional<QVariantMap> decodeBody(const QByteArray &bytes);

    QString text;
    QNetworkAccessManager manager;
    QNetworkReply *wordReply = nullptr;
    QNetworkReply *sentenceReply = nullptr;
    QString body;
};
