// Feeds arbitrary bytes to both reply handlers of Translator, the code the
// reply slots run on a finished reply's body.
//
// Input: the first byte picks the handler (lowest bit: 0 word, 1 sentence) and
// the length of the captured text (the other seven bits); that many bytes of
// UTF-8 text follow, and the rest is the reply body.

#include "translator.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

class FuzzTranslator : public Translator
{
public:
    using Translator::Translator;
    using Translator::handleSentenceReply;
    using Translator::handleWordReply;
};

// The handlers log every body; formatting still runs, the output goes nowhere.
void discard(QtMsgType, const QMessageLogContext &, const QString &) {}

int touched = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(discard);
    qputenv("DRAGDICT_VOICE_HOST", "http://127.0.0.1:1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool sentence = data[0] & 1;
    const size_t textLength = std::min<size_t>(data[0] >> 1, size - 1);
    const auto *bytes = reinterpret_cast<const char *>(data + 1);
    const QString text = QString::fromUtf8(bytes, int(textLength));
    const QByteArray body(bytes + textLength, int(size - 1 - textLength));

    FuzzTranslator translator(nullptr, text);
    int words = 0;
    int sentences = 0;
    int failures = 0;
    QObject::connect(&translator, &Translator::translateWordFinished, [&](const Words &word) {
        ++words;
        // Read everything, so a bad string in the entry is noticed here.
        for (const QString &line : word.explains)
            touched += line.size();
        touched += word.phonetic.size() + word.query.size() + word.voiceUrl.size();
    });
    QObject::connect(&translator, &Translator::translateSentencesFinished, [&](const QString &s) {
        ++sentences;
        touched += s.size();
    });
    QObject::connect(&translator, &Translator::failedToTranslateWord, [&] { ++failures; });

    if (sentence) {
        translator.handleSentenceReply(body);
        if (words + failures != 0 || sentences > 1)
            std::abort();
    } else {
        const bool entry = translator.handleWordReply(body);
        // Every word reply ends in exactly one of the two signals.
        if (sentences != 0 || words + failures != 1 || entry != (words == 1))
            std::abort();
    }
    return 0;
}
