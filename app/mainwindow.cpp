#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QMovie>
#include <QTimerEvent>

#include "form.h"
#include "myglobalshortcut.h"
#include "placement.h"
#include "selectedtext.h"
#include "translator.h"


MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    timerId = 0;
    busy = false;

    selectedText = new SelectedText(nullptr);
    connect(selectedText, &SelectedText::newtextselected, this, &MainWindow::newselectedtext);
    shortcut = new MyGlobalShortCut(QStringLiteral("Alt+2"));
    connect(shortcut, &MyGlobalShortCut::activated, this, &MainWindow::activate);
    activate();
}

MainWindow::~MainWindow()
{
    delete shortcut;
    delete selectedText;
    delete ui;
}

void MainWindow::newselectedtext(QString str)
{
    // The newest capture wins: a result for an older text must never replace
    // what the user selected since, so that lookup goes now.
    delete lookup;

    // Copied files arrive as file: URLs; there is nothing to look up.
    if (str.startsWith(QLatin1String("file:")))
        return;

    auto *translator = new Translator(this, str);
    lookup = translator;
    connect(translator, &Translator::translateWordFinished, this, &MainWindow::translateWordFinished);
    connect(translator, &Translator::translateSentencesFinished, this,
            &MainWindow::translateSentencesFinished);
    // Sends the request and returns; the result comes from the event loop.
    translator->run();
}

void MainWindow::translateWordFinished(Words word)
{
    Form *popup = Form::newPopup();
    popup->setWords(word);
    showNearCursor(popup);
}

void MainWindow::translateSentencesFinished(QString sentence)
{
    Form *popup = Form::newPopup();
    popup->setSentence(sentence);
    showNearCursor(popup);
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
