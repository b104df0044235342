#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "words.h"

class QTimerEvent;

// The result popup: one word entry or one translated sentence next to the
// cursor. It hides itself once the cursor has moved away from it, and only the
// popup created last is ever visible.
class Form : public QWidget
{
    Q_OBJECT

public:
    Form();
    ~Form() override;

    // Creates the next popup and hides the one created before.
    static Form *newPopup();

    void showWithTimer();
    void setWords(Words words);
    void setSentence(QString sentence);

    // Where the cursor may be for a popup at `geometry` to stay at its next
    // check, the cursor being at `cursor` now.
    static QRect stayArea(const QRect &geometry, QPoint cursor);
    // The most room a popup takes on `screen`, whatever it shows.
    static QSize largestSize(const QRect &screen);

public slots:
    void getVoice();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void layoutWord();
    void layoutSentence();
    void fitToScreen();

    Words words;
    QString sentence;
    int timerId = 0;

    // The popup created last. A popup goes once hidden, so this must not
    // outlive it.
    static QPointer<Form> s_current;
};
