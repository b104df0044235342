#include <QApplication>
#include <QFile>

#include "mainwindow.h"

int main(int argc, char *argv[])
{
    // Nothing here draws with OpenGL, and Qt's xcb GL integration would map
    // the GL driver stack (tens of MB) at start. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    QApplication a(argc, argv);
    MainWindow w;

    QFile qss(QStringLiteral(":/new/prefix1/qss.qss"));
    qss.open(QFile::ReadOnly);
    a.setStyleSheet(QString::fromUtf8(qss.readAll()));

    QApplication::setQuitOnLastWindowClosed(false);
    return a.exec();
}
