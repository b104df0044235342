#include "messagelog.h"

namespace fakes {

namespace {
MessageLog *s_current = nullptr;
}

MessageLog::MessageLog(const char *category)
    : m_category(category)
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

void MessageLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && context.category && s_current->m_category == context.category)
        s_current->lines << message.trimmed();
    s_current->m_previous(type, context, message);
}

} // namespace fakes
