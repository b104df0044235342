#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace fakes {

// One message as Qt's message handler received it.
struct LoggedMessage
{
    QtMsgType type;
    QString category;
    QString file;
    int line;
    QString function;
    QString text; // as the stream wrote it, blanks and line breaks included
};

// Collects every message of the process while it lives, in place of a test's
// own message handler. One at a time.
class MessageLog
{
public:
    // What still reaches the handler installed before: everything, all but the
    // debug lines (which the code under test may write by the thousand), or
    // nothing at all.
    enum class PassOn { All, AllButDebug, Nothing };

    explicit MessageLog(PassOn passOn = PassOn::All);
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // Neither kept nor passed on: noise of the test's surroundings, such as a
    // warning the platform writes for every window.
    void drop(const QString &text);

    QList<LoggedMessage> messages() const;
    // The messages of one type, of one category or (null) of any.
    QList<LoggedMessage> messages(QtMsgType type, const char *category = nullptr) const;
    // Their texts.
    QStringList lines(const char *category, QtMsgType type = QtDebugMsg) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    const PassOn m_passOn;
    QtMessageHandler m_previous;
    mutable QMutex m_mutex; // Qt's own threads may write too
    QList<LoggedMessage> m_messages;
    QStringList m_dropped;
};

} // namespace fakes
