#include "messagelog.h"

namespace fakes {

namespace {
MessageLog *s_current = nullptr;
}

MessageLog::MessageLog(PassOn passOn)
    : m_passOn(passOn)
{
    Q_ASSERT(!s_current);
    s_current = this;
    m_previous = qInstallMessageHandler(handle);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void MessageLog::drop(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_dropped << text;
}

QList<LoggedMessage> MessageLog::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QList<LoggedMessage> MessageLog::messages(QtMsgType type, const char *category) const
{
    QList<LoggedMessage> found;
    for (const LoggedMessage &message : messages()) {
        if (message.type == type && (!category || message.category == QLatin1String(category)))
            found << message;
    }
    return found;
}

QStringList MessageLog::lines(const char *category, QtMsgType type) const
{
    QStringList texts;
    for (const LoggedMessage &message : messages(type, category))
        texts << message.text;
    return texts;
}

void MessageLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

void MessageLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    MessageLog *self = s_current;
    {
        QMutexLocker lock(&self->m_mutex);
        if (self->m_dropped.contains(text))
            return;
        self->m_messages.append({type, QString::fromLatin1(context.category), QString::fromUtf8(context.file),
                                 context.line, QString::fromUtf8(context.function), text});
    }
    const bool passOn = self->m_passOn == PassOn::All
                        || (self->m_passOn == PassOn::AllButDebug && type != QtDebugMsg);
    if (passOn || type == QtFatalMsg)
        self->m_previous(type, context, text);
}

} // namespace fakes
