#include "session.h"

#ifndef _WIN32

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include "desktop.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcSession, "dragdict.session")

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// [0] written by the handler, [1] read by the event loop.
int s_signalFds[2] = {-1, -1};

const char *nameOf(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// Only async-signal-safe calls here: the event loop does the rest.
void onSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_signalFds[0], &byte, 1);
    errno = saved;
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

namespace platform {

bool claimDesktop(QString *where)
{
    return Desktop::current()->claim(where);
}

void quitOnTerminationSignals()
{
    if (s_signalFds[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s_signalFds) != 0) {
        qCWarning(lcSession) << "Cannot watch for SIGTERM:" << std::strerror(errno)
                             << "- a clipboard that dragdict serves goes with it when it is ended";
        return;
    }
    auto *notifier = new QSocketNotifier(s_signalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char signal = 0;
        if (::read(s_signalFds[1], &signal, 1) != 1)
            return;
        notifier->setEnabled(false);
        // Should the orderly end hang, the next signal ends the process.
        for (const int each : kSignals) {
            struct sigaction current = {};
            sigaction(each, nullptr, &current);
            if (current.sa_handler == onSignal)
                setDisposition(each, SIG_DFL);
        }
        qCInfo(lcSession) << "Ending on" << nameOf(signal);
        QCoreApplication::quit();
    });
    for (const int signal : kSignals) {
        // As started by nohup, or in the background of a script.
        struct sigaction current = {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler != SIG_IGN)
            setDisposition(signal, onSignal);
    }
}

} // namespace platform

#else

namespace platform {

// One instance a desktop is an X11 matter; a Windows process is ended
// without signals.
bool claimDesktop(QString *)
{
    return true;
}

void quitOnTerminationSignals() {}

} // namespace platform

#endif
