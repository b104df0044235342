#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "mainwindow.h"
#include "session.h"

namespace {

// Qt ends the process with abort() and a hint to reinstall when it cannot
// reach the display. Until the application object exists, its messages are
// held back: on that failure one line says what happened and the exit status
// is 1; otherwise they go out as usual.
bool starting = true;
QtMessageHandler qtHandler = nullptr;
struct Message {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<Message> heldBack;
QByteArray displayName;

void startupMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (!starting) {
        qtHandler(type, context, text);
        return;
    }
    if (type != QtFatalMsg) {
        heldBack.append({type, context.category, text});
        return;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        std::fprintf(stderr, "dragdict: cannot start the Qt platform \"%s\"\n", platform.constData());
    else if (displayName.isEmpty())
        std::fprintf(stderr, "dragdict: no X display to connect to: DISPLAY is not set\n");
    else
        std::fprintf(stderr, "dragdict: cannot connect to the X display \"%s\"\n", displayName.constData());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    // Nothing here draws with OpenGL, and Qt's xcb GL integration would map
    // the GL driver stack (tens of MB) at start. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // From the first lookup on, Qt's network bearer thread would list the
    // network interfaces every 10 s for good; lookups do not use what it finds.
    // Its longest interval (24.8 days) rather than -1, which turns the poll off
    // but makes Qt warn that a timer cannot have a negative interval.
    if (!qEnvironmentVariableIsSet("QT_BEARER_POLL_TIMEOUT"))
        qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(std::numeric_limits<int>::max()));

    displayName = qgetenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-display") == 0)
            displayName = argv[i + 1];
    }
    qtHandler = qInstallMessageHandler(startupMessage);
    QApplication a(argc, argv);
    starting = false;
    for (const Message &message : qAsConst(heldBack))
        qtHandler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()), message.text);
    heldBack.clear();

    // Before the hook and the hotkey: a second dragdict would double every
    // lookup and popup.
    QString desktop;
    if (!platform::claimDesktop(&desktop)) {
        std::fprintf(stderr, "dragdict: another dragdict already runs on %s\n", qPrintable(desktop));
        return 1;
    }
    platform::quitOnTerminationSignals();

    MainWindow w;

    QFile qss(QStringLiteral(":/new/prefix1/qss.qss"));
    qss.open(QFile::ReadOnly);
    a.setStyleSheet(QString::fromUtf8(qss.readAll()));

    QApplication::setQuitOnLastWindowClosed(false);
    return a.exec();
}
