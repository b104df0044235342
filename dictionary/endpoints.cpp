/*
 * Resolves where dictionary requests go. Each host is read from its environment variable on every
 * call, trimmed, checked against a scheme-host-port pattern, and replaced by its default when
 * unset or malformed. The key is read the same way and percent-encoded, and hostOf cuts an address
 * down to what a log line may name.
 */
#include "endpoints.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTextCodec>
#include <QUrl>

Q_LOGGING_CATEGORY(lcDictionary, "dragdict.dictionary")

namespace {

QString hostSetting(const char *variable, const QString &fallback)
{
    const QString raw = qEnvironmentVariable(variable);
    QString value = raw.trimmed();
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    // A value that is empty after trimming, such as "  // ", falls back silently, without a
    // warning.
    if (value.isEmpty())
        return fallback;

    static const QRegularExpression form(
        QStringLiteral("^https?://(?:[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])"
                       "(?::([0-9]{1,5}))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(value);
    const uint port = match.captured(1).toUInt();
    if (match.hasMatch() && (match.captured(1).isEmpty() || (port > 0 && port < 65536)))
        return value;

    // The setting is read for every request; say so once, not on every lookup.
    static QMutex mutex;
    static QHash<QByteArray, QString> reported;
    QMutexLocker lock(&mutex);
    // Keyed by variable and compared with the raw value, so changing to a different bad value
    // warns again.
    if (reported.value(variable) != raw) {
        reported.insert(variable, raw);
        qCWarning(lcDictionary) << variable << "is not of the form http(s)://host[:port]:" << raw
                                << "- using" << fallback;
    }
    return fallback;
}

} // namespace

namespace Endpoints {

QString wordHost()
{
    return hostSetting("DRAGDICT_WORD_HOST", QStringLiteral("http://fanyi.youdao.com"));
}

QString sentenceHost()
{
    return hostSetting("DRAGDICT_SENTENCE_HOST", QStringLiteral("http://fanyi.youdao.com"));
}

QString voiceHost()
{
    return hostSetting("DRAGDICT_VOICE_HOST", QStringLiteral("http://dict.youdao.com"));
}

QString apiKey()
{
    const QString key = qEnvironmentVariable("DRAGDICT_API_KEY");
    return percentEncoded(key.isEmpty() ? QStringLiteral("715240958") : key);
}

QString percentEncoded(const QString &text)
{
    static QTextCodec *const utf8 = QTextCodec::codecForName("utf-8");
    // Empty exclude and include sets leave only the unreserved characters bare, so "a b" becomes
    // "a%20b".
    return QString::fromLatin1(utf8->fromUnicode(text).toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

QString hostOf(const QUrl &address)
{
    return address.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

} // namespace Endpoints
