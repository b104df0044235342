#pragma once

#include <QMainWindow>
#include <QPointer>

#include "words.h"


class Form;
class QLabel;
class QTimerEvent;
class SelectedText;
class Translator;

namespace Ui {
class MainWindow;
}

// The hidden central object: receives every captured text, the hotkey and the
// lookup results, and owns the on/off indicator's state.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    void newselectedtext(QString str);
    void translateWordFinished(Words word);
    void translateSentencesFinished(QString);
    void activate();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void showIndicator();
    void showNearCursor(Form *popup);
    void placeNearCursor(QWidget *w);

    Ui::MainWindow *ui;
    SelectedText *selectedText = nullptr;
    // The lookup of the text captured last; only its result is shown.
    QPointer<Translator> lookup;
    QLabel *indicator = nullptr;
    int timerId;
    bool busy;
};
