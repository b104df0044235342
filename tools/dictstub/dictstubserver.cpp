/*
 * Serves a small HTTP/1.x server on the loopback interface. It answers word lookups and sentence
 * translations from JSON entries, and serves a synthesised WAV. Modes set by the caller can fail,
 * delay, truncate, compress, enlarge or withhold replies. acceptConnections keeps a Connection
 * buffer for each socket; each readyRead appends to that buffer and calls processPending.
 * processPending cuts out complete requests, records their request lines, and builds a Reply from
 * a canned reply or a route. It then reshapes the reply by mode and sends it. A connection's busy
 * flag holds back any later requests until the pending reply is done.
 */
#include "dictstubserver.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <QtMath>

#include <zlib.h>

static void initStubResources()
{
    // The built-in entries live in this static library's resource bundle,
    // which the linker keeps only when something refers to it.
    Q_INIT_RESOURCE(dictstub);
}

namespace {

// A request head larger than this is refused rather than buffered forever.
constexpr int maxHeadSize = 1 << 20;

// Status codes not listed here are sent with the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray contentTypeFor(const QString &path)
{
    // Only the voice path is served as WAV; every other path, canned or routed, is labelled JSON.
    return path == QLatin1String("/dictvoice") ? QByteArrayLiteral("audio/wav")
                                               : QByteArrayLiteral("application/json; charset=utf-8");
}

constexpr int defaultVoiceMs = 300;

// `ms` of a 440 Hz tone, 16-bit mono PCM, with short fades so it doesn't click.
QByteArray synthesiseWav(int ms)
{
    const int rate = 16000;
    // The qint64 product keeps rate × ms from overflowing. The default 300 ms gives 4800 samples
    // with 160-sample (10 ms) fades, for 9600 bytes of PCM.
    const int samples = int(qint64(rate) * ms / 1000);
    const int fade = rate / 100;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int n = 0; n < samples; ++n) {
        double gain = 0.4;
        if (n < fade)
            gain *= double(n) / fade;
        else if (samples - n < fade)
            gain *= double(samples - n) / fade;
        // A peak amplitude of about 0.4 × 32767 ≈ 13107, scaled by the fade gain near either end.
        const auto v = qint16(gain * 32767 * qSin(2 * M_PI * 440 * n / rate));
        qToLittleEndian(v, pcm.data() + 2 * n);
    }

    QByteArray wav;
    auto u32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    auto u16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    // The 36 counts "WAVE", the 24-byte fmt chunk and the 8-byte data chunk header. For 300 ms the
    // total is 36 + 9600 = 9636.
    u32(36 + pcm.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    // The byte rate is two bytes per mono 16-bit sample; the block alignment of 2 follows it.
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(pcm.size());
    wav.append(pcm);
    return wav;
}

// Query items of a request target, percent-decoded; the first of a repeated key wins.
QHash<QString, QString> queryItems(const QByteArray &query)
{
    QHash<QString, QString> items;
    // A pair with no '=' gives a key with an empty value. An empty query still yields one empty
    // key. fromPercentEncoding decodes only %XX, so '+' stays a literal plus sign.
    for (const QByteArray &pair : query.split('&')) {
        const int eq = pair.indexOf('=');
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq < 0 ? pair.size() : eq)));
        const QString value = eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
        if (!items.contains(key))
            items.insert(key, value);
    }
    return items;
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Raw deflate of `data` in a stream of its own, so that it refers to nothing
// before it: Z_FULL_FLUSH leaves it open and byte-aligned for more blocks to
// follow, Z_FINISH closes it with a final block.
QByteArray rawDeflate(const QByteArray &data, int flush)
{
    z_stream stream{};
    // Negative window bits select raw deflate, with no zlib or gzip wrapper; compress adds the
    // wrapper itself.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char chunk[16384];
    // deflate is called again whenever it fills the whole chunk; a chunk left partly empty means
    // all the output for this flush has been produced.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        deflate(&stream, flush);
        out.append(chunk, int(sizeof chunk - stream.avail_out));
    } while (stream.avail_out == 0);
    deflateEnd(&stream);
    return out;
}

constexpr int blankBlock = 1 << 20;

const QByteArray &blanks()
{
    // Built on first use and shared for the life of the process.
    static const QByteArray block(blankBlock, ' ');
    return block;
}

// One mebibyte of blanks, compressed once.
const QByteArray &deflatedBlanks()
{
    // Every whole mebibyte of padding in compress reuses this one compressed block.
    static const QByteArray block = rawDeflate(blanks(), Z_FULL_FLUSH);
    return block;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    char b[4];
    qToBigEndian(value, b);
    out.append(b, 4);
}

void appendLittleEndian(QByteArray &out, quint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    out.append(b, 4);
}

} // namespace

struct DictStubServer::Connection {
    QByteArray buffer;
    // Bytes received but not yet consumed as complete requests.
    bool busy = false; // a reply is pending; later requests wait behind it
};

DictStubServer::DictStubServer(QObject *parent)
    : QObject(parent), server(new QTcpServer(this)), wav(synthesiseWav(defaultVoiceMs))
{
    initStubResources();
    QFile builtIn(QStringLiteral(":/dictstub/data.json"));
    if (!builtIn.open(QIODevice::ReadOnly) || !loadData(builtIn.readAll()))
        qWarning("dictstub: the built-in entries could not be loaded");
    connect(server, &QTcpServer::newConnection, this, &DictStubServer::acceptConnections);
}

DictStubServer::~DictStubServer()
{
    // Deletes the per-connection records; the sockets are not deleted here.
    qDeleteAll(connections);
}

bool DictStubServer::listen(quint16 port)
{
    return server->listen(QHostAddress::LocalHost, port);
}

quint16 DictStubServer::port() const
{
    return server->serverPort();
}

QString DictStubServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

bool DictStubServer::loadData(const QByteArray &data)
{
    QJsonParseError error;
    // Loading is all or nothing. New tables are built aside, and any entry with an empty word or
    // src rejects the whole document, which keeps the previous tables. Keys are lowercased, so a
    // repeated word keeps its last entry. A document missing "words" or "sentences" empties that
    // table.
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;

    QHash<QString, Entry> newWords;
    for (const QJsonValue &value : doc.object().value(QLatin1String("words")).toArray()) {
        const QJsonObject o = value.toObject();
        const QString word = o.value(QLatin1String("word")).toString();
        if (word.isEmpty())
            return false;
        Entry entry;
        entry.phonetic = o.value(QLatin1String("phonetic")).toString();
        for (const QJsonValue &line : o.value(QLatin1String("explains")).toArray())
            entry.explains << line.toString();
        newWords.insert(word.toLower(), entry);
    }
    QHash<QString, QString> newSentences;
    for (const QJsonValue &value : doc.object().value(QLatin1String("sentences")).toArray()) {
        const QJsonObject o = value.toObject();
        const QString src = o.value(QLatin1String("src")).toString().trimmed();
        if (src.isEmpty())
            return false;
        newSentences.insert(src.toLower(), o.value(QLatin1String("tgt")).toString());
    }
    words = newWords;
    sentences = newSentences;
    return true;
}

void DictStubServer::setMode(Mode newMode, int newDelayMs)
{
    mode = newMode;
    delayMs = newDelayMs;
}

void DictStubServer::setSize(int newSize)
{
    size = newSize;
}

// A length of zero or less falls back to the 300 ms default.
void DictStubServer::setVoiceLength(int ms)
{
    wav = synthesiseWav(ms > 0 ? ms : defaultVoiceMs);
}

void DictStubServer::setCannedReply(const QString &path, const QByteArray &body, int status,
                                    const QByteArray &contentEncoding)
{
    // Canned replies are looked up by exact decoded path, whatever the query. A non-empty
    // contentEncoding marks the body as already encoded, so the Gzip and Deflate modes leave it
    // alone.
    canned.insert(path, Reply{status, contentTypeFor(path), body, contentEncoding});
}

QByteArray DictStubServer::compress(const QByteArray &body, const QByteArray &encoding, qint64 size)
{
    // The result decompresses to body followed by blanks, padded to size bytes when size is
    // larger. For a 100-byte body and size 2621440, padding is 2621340: two whole 1 MiB blocks
    // plus 524188 blanks in rest.
    const bool gzip = encoding == "gzip";
    const qint64 padding = qMax<qint64>(0, size - body.size());
    const qint64 wholeBlocks = padding / blankBlock;
    const QByteArray rest = blanks().left(int(padding % blankBlock));

    // Streams that each refer to nothing before them can follow one another.
    QByteArray deflated = rawDeflate(body, Z_FULL_FLUSH);
    deflated.reserve(int(deflated.size() + wholeBlocks * deflatedBlanks().size() + 64));
    for (qint64 n = 0; n < wholeBlocks; ++n)
        deflated += deflatedBlanks();
    deflated += rawDeflate(rest, Z_FINISH);

    const auto bytes = [](const QByteArray &a) { return reinterpret_cast<const Bytef *>(a.constData()); };
    // The checksum of the whole decompressed data is combined piece by piece, so the mebibyte of
    // blanks is hashed once rather than once per copy. CRC-32 starts from 0 and Adler-32 from 1.
    uLong check = gzip ? crc32(0, bytes(body), uInt(body.size())) : adler32(1, bytes(body), uInt(body.size()));
    const uLong blockCheck = gzip ? crc32(0, bytes(blanks()), blankBlock) : adler32(1, bytes(blanks()), blankBlock);
    for (qint64 n = 0; n < wholeBlocks; ++n)
        check = gzip ? crc32_combine(check, blockCheck, blankBlock) : adler32_combine(check, blockCheck, blankBlock);
    const uLong restCheck = gzip ? crc32(0, bytes(rest), uInt(rest.size())) : adler32(1, bytes(rest), uInt(rest.size()));
    check = gzip ? crc32_combine(check, restCheck, rest.size()) : adler32_combine(check, restCheck, rest.size());

    QByteArray out;
    if (gzip) {
        // Magic, deflate, no flags, no time, best compression, unknown system.
        out = QByteArray::fromHex("1f8b0800000000000203") + deflated;
        appendLittleEndian(out, quint32(check));
        // The gzip trailer stores the uncompressed length modulo 2^32.
        appendLittleEndian(out, quint32(quint64(body.size() + padding) & 0xffffffffu));
    } else {
        out = QByteArray::fromHex("78da") + deflated; // 32 KiB window, best compression
        appendBigEndian(out, quint32(check));
    }
    return out;
}

void DictStubServer::clearCannedReplies()
{
    canned.clear();
}

QStringList DictStubServer::requestLines() const
{
    return lines;
}

void DictStubServer::clearRequestLines()
{
    lines.clear();
}

QString DictStubServer::standInMarker()
{
    return QStringLiteral("〔stand-in〕");
}

void DictStubServer::acceptConnections()
{
    // Takes every pending connection in one call, giving each a fresh Connection record.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            connections.value(socket)->buffer += socket->readAll();
            processPending(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removing the record here makes the Slow timer's contains() check skip connections
            // that have gone.
            delete connections.take(socket);
            socket->deleteLater();
        });
    }
}

void DictStubServer::processPending(QTcpSocket *socket)
{
    Connection *c = connections.value(socket);
    // One request is handled per pass. The loop stops when no complete request is buffered, when a
    // reply is pending, or after a closing reply.
    while (c && !c->busy) {
        const int headEnd = c->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            // Without a blank line within 1 MiB, the buffer is dropped and a 431 reply closes the
            // connection; send then marks it busy.
            if (c->buffer.size() > maxHeadSize) {
                c->buffer.clear();
                send(socket, Reply{431, "text/plain", "request head too large\n"}, false);
            }
            return;
        }
        // Lines are split on '\n' and trimmed, so both CRLF and bare LF line ends are accepted.
        const QList<QByteArray> headLines = c->buffer.left(headEnd).split('\n');
        const QByteArray requestLine = headLines.first().trimmed();
        qint64 bodyLength = 0;
        QByteArray connectionHeader;
        for (int i = 1; i < headLines.size(); ++i) {
            const QByteArray line = headLines.at(i);
            const int colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A negative or non-numeric length counts as 0. When a header repeats, the last value
            // wins.
            if (name == "content-length")
                bodyLength = qMax(0LL, value.toLongLong());
            else if (name == "connection")
                connectionHeader = value.toLower();
        }
        // The body is waited for only so it can be skipped; it is never read.
        if (c->buffer.size() < headEnd + 4 + bodyLength)
            return; // the request body is still on its way
        c->buffer.remove(0, int(headEnd + 4 + bodyLength));

        // Every complete request is recorded and signalled before validation, including malformed
        // ones.
        lines << QString::fromLatin1(requestLine);
        emit requestReceived(lines.last());

        const QList<QByteArray> parts = requestLine.split(' ');
        if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.")) {
            send(socket, Reply{400, "text/plain", "bad request line\n"}, false);
            return;
        }
        const QByteArray method = parts.at(0);
        // HTTP/1.0 stays open only with an explicit "keep-alive"; HTTP/1.1 stays open unless the
        // client sends "close".
        const bool keepAlive = parts.at(2) == "HTTP/1.0" ? connectionHeader == "keep-alive"
                                                         : connectionHeader != "close";

        Reply reply;
        // Precedence: a non-GET method gets 405 first, then ErrorStatus mode answers everything
        // else with 500, and only then are canned replies and routes consulted.
        if (method != "GET")
            reply = Reply{405, "text/plain", "only GET\n"};
        else if (mode == Mode::ErrorStatus)
            reply = Reply{500, "text/html; charset=utf-8",
                          "<html><head><title>500 Internal Server Error</title></head>"
                          "<body><h1>Internal Server Error</h1></body></html>\n"};
        else
            reply = cannedOrRouted(parts.at(1));
        // The body is cut to half its length, e.g. from 101 bytes to 50, and head() reports the
        // shortened length.
        if (mode == Mode::BrokenBody && reply.status == 200)
            reply.body.truncate(reply.body.size() / 2);
        if ((mode == Mode::HugeBody || mode == Mode::LongMeaning || mode == Mode::BareEntry)
            && reply.status == 200)
            reply = misshapen(parts.at(1), reply);
        // Compression pads the decompressed data to size bytes, as in compress.
        if ((mode == Mode::Gzip || mode == Mode::Deflate) && reply.status == 200
            && reply.contentEncoding.isEmpty()) {
            reply.contentEncoding = mode == Mode::Gzip ? "gzip" : "deflate";
            reply.body = compress(reply.body, reply.contentEncoding, size);
        }

        // The request is recorded and the reply built, but nothing is sent. Later requests on this
        // connection stay buffered and are never handled.
        if (mode == Mode::Silent) {
            c->busy = true; // never cleared: this connection stays unanswered
            return;
        }
        if (mode == Mode::Trickle) {
            c->busy = true; // one reply a connection: the trickle ends it
            trickle(socket, reply);
            return;
        }
        if (mode == Mode::Slow) {
            c->busy = true;
            // The guard becomes null if the socket is deleted, and the contains() check catches
            // connections whose record is gone. The reply and keepAlive are captured by value.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(delayMs > 0 ? delayMs : 1000, this, [=] {
                if (!guard || !connections.contains(guard))
                    return;
                send(guard, reply, keepAlive);
                // The busy flag is cleared here so that any requests buffered during the delay are
                // then handled.
                if (Connection *again = connections.value(guard)) {
                    again->busy = false;
                    processPending(guard);
                }
            });
            return;
        }
        // On a kept-alive connection the loop goes on to the next request already in the buffer.
        send(socket, reply, keepAlive);
        if (!keepAlive)
            return;
    }
}

DictStubServer::Reply DictStubServer::cannedOrRouted(const QByteArray &target) const
{
    const int question = target.indexOf('?');
    // The path is percent-decoded before the canned lookup and routing, so "/open%61pi.do" matches
    // "/openapi.do".
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(target.left(question < 0 ? target.size() : question)));
    const auto cannedReply = canned.constFind(path);
    if (cannedReply != canned.constEnd())
        return *cannedReply;
    const QHash<QString, QString> items = queryItems(question < 0 ? QByteArray() : target.mid(question + 1));
    if (path == QLatin1String("/openapi.do"))
        return wordReply(items.value(QStringLiteral("q")));
    if (path == QLatin1String("/translate"))
        return sentenceReply(items.value(QStringLiteral("i")));
    if (path == QLatin1String("/dictvoice"))
        return Reply{200, contentTypeFor(path), wav};
    return Reply{404, "text/plain", "not found\n"};
}

DictStubServer::Reply DictStubServer::wordReply(const QString &q) const
{
    // The query value is echoed back as given. The lookup trims and lowercases it, so " Hello "
    // finds the entry stored for "hello".
    QJsonObject reply{{QStringLiteral("errorCode"), 0}, {QStringLiteral("query"), q}};
    const auto entry = words.constFind(q.trimmed().toLower());
    if (entry != words.constEnd()) {
        reply.insert(QStringLiteral("basic"),
                     QJsonObject{{QStringLiteral("phonetic"), entry->phonetic},
                                 {QStringLiteral("explains"), QJsonArray::fromStringList(entry->explains)}});
    } else {
        // A query with no entry is answered with standInMarker() followed by the query. An empty q
        // always ends up here, because loadData never stores an empty key.
        reply.insert(QStringLiteral("translation"), QJsonArray{standInMarker() + q});
    }
    return Reply{200, contentTypeFor(QStringLiteral("/openapi.do")), json(reply)};
}

DictStubServer::Reply DictStubServer::sentenceReply(const QString &i) const
{
    // Lookup trims and lowercases as loadData did. The result nests one array of src/tgt pairs
    // inside another.
    const QString tgt = sentences.value(i.trimmed().toLower(), standInMarker() + i);
    const QJsonArray result{QJsonArray{QJsonObject{{QStringLiteral("src"), i}, {QStringLiteral("tgt"), tgt}}}};
    return Reply{200, contentTypeFor(QStringLiteral("/translate")),
                 json(QJsonObject{{QStringLiteral("errorCode"), 0}, {QStringLiteral("translateResult"), result}})};
}

// The word entry or translation of the huge-body, long-meaning and bare-entry
// modes, for whatever text was asked; other paths keep their reply.
DictStubServer::Reply DictStubServer::misshapen(const QByteArray &target, Reply reply) const
{
    const int question = target.indexOf('?');
    // This path is not percent-decoded, unlike the one in cannedOrRouted.
    const QByteArray path = target.left(question < 0 ? target.size() : question);
    // Bodies that are not JSON objects, such as the WAV or an empty body, parse to an empty object
    // and pass through unchanged.
    QJsonObject object = QJsonDocument::fromJson(reply.body).object();
    if (object.isEmpty() || (path != "/openapi.do" && path != "/translate"))
        return reply;

    if (mode == Mode::BareEntry) {
        // Only an entry that already has "basic" is changed; its explains list is emptied and the
        // phonetic is kept.
        if (path != "/openapi.do" || !object.contains(QLatin1String("basic")))
            return reply;
        QJsonObject basic = object.value(QLatin1String("basic")).toObject();
        basic.insert(QStringLiteral("explains"), QJsonArray());
        object.insert(QStringLiteral("basic"), basic);
        reply.body = json(object);
        return reply;
    }

    if (mode == Mode::LongMeaning) {
        if (path != "/openapi.do")
            return reply;
        // The meaning is a string of letters with no spaces, cycling through the alphabet. For
        // size 30 it is "abcdefghijklmnopqrstuvwxyzabcd". Any "translation" is dropped, so "basic"
        // always carries it.
        const int length = size > 0 ? size : 300;
        QString unbroken;
        unbroken.reserve(length);
        for (int n = 0; n < length; ++n)
            unbroken += QLatin1Char(char('a' + n % 26));
        QJsonObject basic = object.value(QLatin1String("basic")).toObject();
        QJsonArray explains = basic.value(QLatin1String("explains")).toArray();
        explains.append(QStringLiteral("n. ") + unbroken);
        basic.insert(QStringLiteral("explains"), explains);
        object.remove(QStringLiteral("translation"));
        object.insert(QStringLiteral("basic"), basic);
        reply.body = json(object);
        return reply;
    }

    // Huge: one meaning (or one translated piece) of plain words, as long as
    // it takes to make the body exactly the size asked for.
    const QString marker = QStringLiteral("@@padding@@");
    if (path == "/openapi.do") {
        object.remove(QStringLiteral("translation"));
        object.insert(QStringLiteral("basic"),
                      QJsonObject{{QStringLiteral("phonetic"), QString()},
                                  {QStringLiteral("explains"), QJsonArray{QStringLiteral("n. ") + marker}}});
    } else {
        object.insert(QStringLiteral("translateResult"),
                      QJsonArray{QJsonArray{QJsonObject{{QStringLiteral("tgt"), marker}}}});
    }
    // The marker is pure ASCII with nothing to escape, so it appears verbatim in the compact JSON
    // and indexOf finds it.
    const QByteArray skeleton = json(object);
    const int at = skeleton.indexOf(marker.toLatin1());
    // The padding equals the target size minus the skeleton without the marker, so the body comes
    // out exactly at size. For a 120-byte skeleton and size 1000, the padding is 1000 − (120 − 11)
    // = 891. A skeleton already longer than size gets no padding. The default target is 60,000,000
    // bytes.
    const int padding = qMax(0, (size > 0 ? size : 60 * 1000 * 1000) - (skeleton.size() - marker.size()));
    static const QByteArray words = "lorem ipsum dolor sit amet ";
    QByteArray pad;
    pad.reserve(padding);
    // The 27-byte phrase is repeated and then cut to the exact length. It holds no characters that
    // JSON must escape, so the body stays valid JSON.
    while (pad.size() < padding)
        pad += words;
    pad.truncate(padding);
    reply.body = skeleton.left(at) + pad + skeleton.mid(at + marker.size());
    return reply;
}

QByteArray DictStubServer::head(const Reply &reply, bool keepAlive)
{
    // Replies always claim HTTP/1.1, and Content-Length is the body as sent, which is the
    // compressed length when an encoding is set.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!reply.contentEncoding.isEmpty())
        head += "Content-Encoding: " + reply.contentEncoding + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

// The whole reply, head included, one byte at a time; the connection closes
// after it.
void DictStubServer::trickle(QTcpSocket *socket, const Reply &reply)
{
    // The timer is a child of the socket, so it is deleted with it. The lambda keeps its own copy
    // of bytes and its own counter. At the default 1000 ms interval, a 200-byte reply takes 200
    // seconds.
    const QByteArray bytes = head(reply, false) + reply.body;
    auto *timer = new QTimer(socket); // goes with the connection
    int sent = 0;
    connect(timer, &QTimer::timeout, socket, [socket, timer, bytes, sent]() mutable {
        socket->write(bytes.mid(sent++, 1));
        if (sent >= bytes.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(delayMs > 0 ? delayMs : 1000);
}

void DictStubServer::send(QTcpSocket *socket, const Reply &reply, bool keepAlive)
{
    // When closing, busy makes processPending stop and ignore any requests that arrive later. The
    // socket disconnects only after the queued reply has been written.
    socket->write(head(reply, keepAlive));
    socket->write(reply.body);
    if (!keepAlive) {
        if (Connection *c = connections.value(socket))
            c->busy = true; // ignore anything sent after a closing request
        socket->disconnectFromHost();
    }
}
