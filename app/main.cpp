#include <QApplication>
#include <QFile>

#include "mainwindow.h"

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    MainWindow w;

    QFile qss(QStringLiteral(":/new/prefix1/qss.qss"));
    qss.open(QFile::ReadOnly);
    a.setStyleSheet(QString::fromUtf8(qss.readAll()));

    QApplication::setQuitOnLastWindowClosed(false);
    return a.exec();
}
