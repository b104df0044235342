#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QTimerEvent>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    timerId = 0;
    busy = false;
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::newselectedtext(QString str)
{
    Q_UNUSED(str)
}

void MainWindow::translateWordFinished(Words word)
{
    Q_UNUSED(word)
}

void MainWindow::translateSentencesFinished(QString)
{
}

void MainWindow::activate()
{
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event)
}
