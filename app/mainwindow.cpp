#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QStyle>
#include <QTimerEvent>

#include "form.h"
#include "myglobalshortcut.h"
#include "newwindow.h"
#include "overlay.h"
#include "placement.h"
#include "selectedtext.h"
#include "translator.h"
#include "translucency.h"

namespace {

// Cuts the label's window to the opaque pixels of its movie's current frame,
// where the label draws it (as QLabel and QStyle::drawItemPixmap place it).
void shapeToFrame(QLabel *label)
{
    const QPixmap frame = label->movie()->currentPixmap();
    if (frame.isNull())
        return;
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const Qt::Alignment alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    const QRect drawn = QStyle::alignedRect(QGuiApplication::layoutDirection(), alignment, frame.size(), room);
    const QBitmap opaque = frame.mask();
    const QRegion shape = opaque.isNull() ? QRegion(frame.rect()) : QRegion(opaque);
    label->setMask(shape.translated(drawn.topLeft()));
}

} // namespace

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
    if (platform::translucentWindows()) {
        indicator->setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // Transparent pixels would be black here: the window takes the
        // outline of each frame instead.
        QLabel *label = indicator;
        connect(movie, &QMovie::frameChanged, label, [label] { shapeToFrame(label); });
    }
    makeOverlay(indicator);
    indicator->resize(200, 200);
    if (const std::optional<QPoint> at = platform::newWindowPosition(indicator->size()))
        indicator->move(*at);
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
