#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The body of one reply as it arrives, inflated on the way when the service
// compressed it ("Content-Encoding: gzip" or "deflate"), and never more than
// `limit` bytes of it once inflated: a reply of a megabyte may inflate to
// gigabytes, so the inflating stops one byte past the limit.
class ReplyBody
{
public:
    enum class State {
        Reading,  // all well so far
        TooLarge, // over the limit, once inflated
        Corrupt,  // a compressed body that does not inflate, or ends too soon
        Unknown   // a content encoding this reader cannot undo
    };

    explicit ReplyBody(qint64 limit);
    ~ReplyBody();
    ReplyBody(const ReplyBody &) = delete;
    ReplyBody &operator=(const ReplyBody &) = delete;

    // Starts a body sent with this Content-Encoding header (empty for none).
    void start(const QByteArray &contentEncoding);
    bool started() const { return m_started; }
    bool compressed() const;

    // Takes the next bytes as they came over the network; false once the
    // body has failed (state() says how), after which nothing more is taken.
    bool add(const QByteArray &bytes);
    // The body came to its end: a compressed one must be complete by now.
    bool finish();

    State state() const { return m_state; }
    // What failed, for the log: the encoding, or zlib's word on the stream.
    QString error() const { return m_error; }
    // The body so far, inflated; empty after a failure.
    QByteArray take();

private:
    void fail(State state, const QString &error);

    struct Inflater;
    const qint64 m_limit;
    bool m_started = false;
    State m_state = State::Reading;
    QString m_error;
    QByteArray m_encoding;
    QByteArray m_bytes;
    qint64 m_compressedBytes = 0;
    std::unique_ptr<Inflater> m_inflater; // set for a compressed body until it has ended
    bool m_ended = false;                 // the compressed stream has ended
};
