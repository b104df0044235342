#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <utility>

class QTcpServer;
class QTcpSocket;

// A stand-in for the online dictionary service: a small HTTP/1.1 server on
// 127.0.0.1 that answers the word lookup ("/openapi.do"), the sentence
// translation ("/translate") and the pronunciation ("/dictvoice") from a small
// set of entries, and records every request line so tests can check the exact
// addresses a client sent. It can be told to misbehave for failure tests.
class DictStubServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Normal,
        Slow,        // answers after the delay given to setMode
        ErrorStatus, // HTTP 500 with an HTML body, whatever was asked
        BrokenBody,  // the normal reply cut in half (a truncated JSON body)
        Silent,      // reads the request and never answers
        Trickle,     // the normal reply, one byte per delay given to setMode
        HugeBody,    // a valid entry or translation of exactly setSize bytes
        LongMeaning, // word entries gain a meaning of setSize characters without a blank
        BareEntry,   // word entries come without explanation lines
        Gzip,        // every 200 reply compressed, "Content-Encoding: gzip"; with
                     // setSize, padded with blanks to that many bytes first
        Deflate      // the same as zlib-wrapped deflate, "Content-Encoding: deflate"
    };

    explicit DictStubServer(QObject *parent = nullptr);
    ~DictStubServer() override;

    bool listen(quint16 port = 0); // 127.0.0.1 only
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT"

    // Slow and trickle modes without a delay wait one second (per reply, or
    // per byte).
    void setMode(Mode mode, int delayMs = 0);
    // The body size of HugeBody (default 60 MB), the meaning length of
    // LongMeaning (default 300), and the inflated size of Gzip and Deflate
    // (default: the reply itself, unpadded); 0 restores the default.
    void setSize(int size);
    // How long the pronunciation plays: 300 ms unless set; 0 restores that.
    void setVoiceLength(int ms);

    // Answers every request for one path ("/openapi.do", "/translate",
    // "/dictvoice") with this body and status, whatever its query says. With
    // a content encoding, the body is sent as it is under that
    // "Content-Encoding" header (see compress()).
    void setCannedReply(const QString &path, const QByteArray &body, int status = 200,
                        const QByteArray &contentEncoding = QByteArray());
    void clearCannedReplies();

    // `body` followed by blanks up to `size` bytes in all, compressed for the
    // content encoding "gzip" or "deflate" (zlib-wrapped). Blanks are cheap: a
    // body padded to 1 GiB compresses to about 1 MB within milliseconds.
    static QByteArray compress(const QByteArray &body, const QByteArray &encoding, qint64 size = 0);

    QStringList requestLines() const; // "GET /openapi.do?... HTTP/1.1", in arrival order
    void clearRequestLines();

    // The marker that starts every made-up sentence translation.
    static QString standInMarker();

signals:
    void requestReceived(const QString &requestLine);

private:
    struct Entry {
        QString phonetic;
        QStringList explains;
    };
    struct Reply {
        Reply(int status = 200, QByteArray contentType = QByteArray(), QByteArray body = QByteArray(),
              QByteArray contentEncoding = QByteArray())
            : status(status), contentType(std::move(contentType)), body(std::move(body)),
              contentEncoding(std::move(contentEncoding))
        {
        }
        int status;
        QByteArray contentType;
        QByteArray body;
        QByteArray contentEncoding; // the body is sent as it is, under this header
    };
    struct Connection;

    // The built-in entries (data.json):
    // {"words":[{"word","phonetic","explains":[...]}],"sentences":[{"src","tgt"}]}.
    bool loadData(const QByteArray &json);
    void acceptConnections();
    void processPending(QTcpSocket *socket);
    Reply wordReply(const QString &q) const;
    Reply sentenceReply(const QString &i) const;
    Reply cannedOrRouted(const QByteArray &target) const;
    Reply misshapen(const QByteArray &target, Reply reply) const;
    void trickle(QTcpSocket *socket, const Reply &reply);
    static QByteArray head(const Reply &reply, bool keepAlive);
    void send(QTcpSocket *socket, const Reply &reply, bool keepAlive);

    QTcpServer *server;
    QHash<QTcpSocket *, Connection *> connections;
    QHash<QString, Entry> words;         // keyed by the lower-cased word
    QHash<QString, QString> sentences;   // keyed by the lower-cased, trimmed source
    QHash<QString, Reply> canned;
    QStringList lines;
    Mode mode = Mode::Normal;
    int delayMs = 0;
    int size = 0;
    QByteArray wav;
};
