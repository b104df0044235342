#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QMovie>
#include <QTimerEvent>

#include "myglobalshortcut.h"
#include "selectedtext.h"

Q_LOGGING_CATEGORY(lcApp, "dragdict.app")

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    timerId = 0;
    busy = false;

    selectedText = new SelectedText(nullptr);
    connect(selectedText, &SelectedText::newtextselected, this, &MainWindow::newselectedtext);
    // Lives, registered, for the whole run; nothing needs to reach it again.
    auto *shortcut = new MyGlobalShortCut(QStringLiteral("Alt+2"));
    connect(shortcut, &MyGlobalShortCut::activated, this, &MainWindow::activate);
    activate();
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::newselectedtext(QString str)
{
    qCDebug(lcApp) << "Captured" << str;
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
    // A toggle while the indicator shows is dropped, not deferred.
    if (busy)
        return;
    const bool wasOn = selectedText->hooked;
    showIndicator();
    if (wasOn)
        selectedText->removeHook();
    else
        selectedText->installHook();
}

// Shows, for a second, the state that the pending switch leads to.
void MainWindow::showIndicator()
{
    indicator = new QLabel;
    busy = true;
    auto *movie = new QMovie(selectedText->hooked ? QStringLiteral(":/off.gif") : QStringLiteral(":/on.gif"));
    indicator->setMovie(movie);
    indicator->setAttribute(Qt::WA_TranslucentBackground);
    indicator->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    indicator->resize(200, 200);
    indicator->show();
    movie->start();
    timerId = startTimer(1000);
}

void MainWindow::timerEvent(QTimerEvent *)
{
    if (indicator) {
        indicator->hide();
        // A hidden indicator is never shown again.
        indicator->movie()->deleteLater();
        indicator->deleteLater();
        indicator = nullptr;
    }
    killTimer(timerId);
    busy = false;
}
