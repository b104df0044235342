#include "replybody.h"

#include <zlib.h>

#include <utility>

namespace {
// Inflated bytes are made at most this many at a time, and never more than
// the limit leaves room for.
constexpr qint64 inflateStep = 64 * 1024;
}

struct ReplyBody::Inflater {
    z_stream stream{};
    bool ready = false;

    // MAX_WBITS + 32: a gzip or a zlib header, whichever the stream starts
    // with, as servers send either for "deflate".
    Inflater() { ready = inflateInit2(&stream, MAX_WBITS + 32) == Z_OK; }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

ReplyBody::ReplyBody(qint64 limit)
    : m_limit(limit)
{
}

ReplyBody::~ReplyBody() = default;

void ReplyBody::start(const QByteArray &contentEncoding)
{
    m_started = true;
    m_encoding = contentEncoding.trimmed().toLower();
    if (!compressed())
        return;
    if (m_encoding == "gzip" || m_encoding == "x-gzip" || m_encoding == "deflate") {
        m_inflater = std::make_unique<Inflater>();
        if (!m_inflater->ready)
            fail(State::Corrupt, QStringLiteral("zlib could not start inflating"));
        return;
    }
    fail(State::Unknown, QStringLiteral("content encoding \"%1\" not supported")
                             .arg(QString::fromLatin1(contentEncoding.trimmed())));
}

bool ReplyBody::compressed() const
{
    return !m_encoding.isEmpty() && m_encoding != "identity";
}

bool ReplyBody::add(const QByteArray &bytes)
{
    if (!m_started)
        start(QByteArray());
    if (m_state != State::Reading)
        return false;
    if (!compressed()) {
        // One byte over the limit is enough to know.
        m_bytes += bytes.left(int(m_limit + 1 - m_bytes.size()));
        if (m_bytes.size() > m_limit)
            fail(State::TooLarge, QString());
        return m_state == State::Reading;
    }
    // Whatever follows the end of the compressed stream is not part of it.
    if (m_ended || bytes.isEmpty())
        return true;

    m_compressedBytes += bytes.size();
    z_stream &stream = m_inflater->stream;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    for (;;) {
        const int before = m_bytes.size();
        const int step = int(qMin(inflateStep, m_limit + 1 - before));
        m_bytes.resize(before + step);
        stream.next_out = reinterpret_cast<Bytef *>(m_bytes.data() + before);
        stream.avail_out = uInt(step);
        const int result = inflate(&stream, Z_NO_FLUSH);
        m_bytes.resize(before + step - int(stream.avail_out));
        if (m_bytes.size() > m_limit) {
            fail(State::TooLarge, QString());
            return false;
        }
        if (result == Z_STREAM_END) {
            m_ended = true;
            m_inflater.reset();
            return true;
        }
        // Z_BUF_ERROR: nothing more to do until more input comes.
        if (result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0))
            return true;
        if (result != Z_OK) {
            const QString why = result == Z_NEED_DICT ? QStringLiteral("needs a preset dictionary")
                              : stream.msg ? QString::fromLatin1(stream.msg)
                                           : QStringLiteral("zlib error %1").arg(result);
            fail(State::Corrupt, QStringLiteral("%1 body does not inflate (%2)")
                                     .arg(QString::fromLatin1(m_encoding), why));
            return false;
        }
    }
}

bool ReplyBody::finish()
{
    if (!m_started)
        start(QByteArray());
    if (m_state != State::Reading)
        return false;
    // An empty body is empty in any encoding.
    if (compressed() && !m_ended && m_compressedBytes > 0) {
        fail(State::Corrupt, QStringLiteral("%1 body cut short").arg(QString::fromLatin1(m_encoding)));
        return false;
    }
    return true;
}

QByteArray ReplyBody::take()
{
    return std::exchange(m_bytes, QByteArray());
}

void ReplyBody::fail(State state, const QString &error)
{
    m_state = state;
    m_error = error;
    m_bytes = QByteArray();
    m_inflater.reset();
}
