#pragma once

#include <QLoggingCategory>
#include <QString>

class QUrl;

Q_DECLARE_LOGGING_CATEGORY(lcDictionary)

// Where the dictionary service is reached, and the key it is asked with.
// Each value is read from the environment whenever a request is built, so the
// demo and the tests can point the client at a stand-in service.
//
// A host setting is a scheme and a host with an optional port,
// "http(s)://host[:port]"; surrounding blanks and trailing slashes are
// dropped. An unset or empty variable gives the default; any other value that
// is not of that form is reported once (per value) and the default is used,
// so a typo never sends the text somewhere unexpected.
namespace Endpoints {

QString wordHost();     // DRAGDICT_WORD_HOST, default "http://fanyi.youdao.com"
QString sentenceHost(); // DRAGDICT_SENTENCE_HOST, default "http://fanyi.youdao.com"
QString voiceHost();    // DRAGDICT_VOICE_HOST, default "http://dict.youdao.com"

// DRAGDICT_API_KEY, default the client's own key; unset or empty gives the
// default. Percent-encoded as a query value, so it can't add query items.
QString apiKey();

// UTF-8 bytes of the text, every byte but A-Z a-z 0-9 - . _ ~ written as %XX.
QString percentEncoded(const QString &text);

// The scheme, host and port of an address, as a host setting gives them: what
// a log line may name, without the path and query, which hold the key.
QString hostOf(const QUrl &address);

} // namespace Endpoints
