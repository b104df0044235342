#pragma once

#include <QMainWindow>
#include <QPointer>

#include "words.h"


class Form;
class MyGlobalShortCut;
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

    Ui::MainWindow *ui;
    // Made without a parent; the window releases both, and with them the
    // desktop-wide mouse hook, the hotkey and its event filter.
    SelectedText *selectedText = nullptr;
    MyGlobalShortCut *shortcut = nullptr;
    // The lookup of the text captured last; only its result is shown.
    QPointer<Translator> lookup;
    QLabel *indicator = nullptr;
    int timerId;
    bool busy;
};
