#pragma once

#include "words.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;
class ReplyBody;

// Carries one captured text through the dictionary service: a word lookup
// first, and a sentence translation when the word lookup fails. Derived from
// QThread for its run(), which the creator calls directly; no thread is ever
// started, and the replies arrive on the creator's event loop.
//
// Each lookup owns its network access manager. The next lookup's is made
// ready while this one waits, already connected to the service, so that
// neither its network thread nor its connection is started on the user's
// time. The object releases itself (with its manager and replies) once its
// road has ended: after a result signal, or after the sentence reply was handled
// without one. Every lookup ends within its time-out, counted from the word
// request on (connects included): a request still running then, or one whose
// body grows past maxBodySize once inflated, or whose compressed body does not
// inflate, is aborted and counts as failed. Deleting the object aborts what is
// under way. Each failed request leaves one warning that names its host and why;
// one whose body gives what is shown although its HTTP status is an error
// leaves one that says it answered with that status.
class Translator : public QThread
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};
    // Far above any real entry; the reading (and inflating) stops here,
    // nothing past it is kept.
    static constexpr qint64 maxBodySize = 1 << 20;

    Translator(QObject *parent, QString text, std::chrono::milliseconds timeout = defaultTimeout);
    ~Translator() override;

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
    // can be fed to it. Each returns true when it emitted its result.
    bool handleWordReply(const QByteArray &bytes);
    bool handleSentenceReply(const QByteArray &bytes);

private:
    enum class Failure { None, TimedOut, TooLarge, BadEncoding };

    void queryWord();
    // Sends a GET and watches it: its time, and the size of its body.
    QNetworkReply *send(const QString &address);
    // Reads what has come of the body; false when that failed it.
    bool collect(QNetworkReply *reply);
    void giveUp(QNetworkReply *reply, Failure why);
    // Ends the watch of the pending reply: its body, read whole, or nothing
    // when the request failed. Either way a failure has been logged.
    std::optional<QByteArray> endRequest(QNetworkReply *reply);
    void warnFailed(QNetworkReply *reply, const QString &why) const;
    void warn(QNetworkReply *reply, const QString &what) const;
    // The warning for a body that came with an unusual HTTP status, once it
    // is known whether the body gave what the user is shown.
    void reportStatus(bool shown);
    std::optional<Words> wordEntry(const QByteArray &bytes);
    // The translation, unless there is none to show.
    std::optional<QString> translationToShow(const QByteArray &bytes);
    // Keeps and logs the body; the reply as a map when it is a JSON object.
    std::optional<QVariantMap> decodeBody(const QByteArray &bytes);

    // The manager made ready for the next lookup, or a new one.
    static std::unique_ptr<QNetworkAccessManager> takeManager();
    static void prepareManager();

    QString text;
    std::unique_ptr<QNetworkAccessManager> ownManager;
    QNetworkAccessManager &manager;
    QNetworkReply *wordReply = nullptr;
    QNetworkReply *sentenceReply = nullptr;
    QString body;

    std::chrono::milliseconds timeout;
    QDeadlineTimer lookupDeadline{QDeadlineTimer::Forever}; // from the first request on
    QTimer deadline;
    QNetworkReply *pending = nullptr;   // the request being watched
    std::unique_ptr<ReplyBody> received; // its body so far
    Failure failure = Failure::None;
    QNetworkReply *statusOf = nullptr; // whose unusual status is still to be reported
    QString unusualStatus;
};
