#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

namespace fakes {

// Collects the debug lines of one logging category, trimmed, while it lives;
// every message still reaches the handler installed before. One at a time.
class MessageLog
{
public:
    explicit MessageLog(const char *category);
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QByteArray m_category;
    QtMessageHandler m_previous;
};

} // namespace fakes
