#pragma once

#include <QObject>
#include <QString>

#include "clipboard.h"
#include "copywatch.h"
#include "win32.h"

class QClipboard;

// Turns a finished left-button drag anywhere on the desktop into the selected
// text, copied through the clipboard: first with the copy message, then, when
// that copies nothing, with a synthetic Ctrl+C into the window. The clipboard
// is only borrowed: whatever it held before a capture is put back, and a copy
// the user makes meanwhile is left alone.
class SelectedText : public QObject
{
    Q_OBJECT

public:
    explicit SelectedText(QObject *parent = nullptr);
    ~SelectedText() override;

    void installHook();
    void removeHook();

    static LRESULT CALLBACK mouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);
    void checkSelectedText();

    bool moved;
    POINT releasePoint{};
    QClipboard *clipboard;
    // The clipboard's text before the last copy message, where the platform
    // cannot tell who writes the clipboard.
    QString lastText;
    bool hooked;
    HWND target = nullptr;
    HHOOK hook;

    // The hook procedure is a plain function; this is its way to the object.
    static SelectedText *s_instance;

signals:
    void newtextselected(QString str);

private slots:
    void textCopyFinished();

private:
    bool isCopy(platform::ClipboardChange change, const QString &text) const;
    void stopWaitingForCopy();

    // The Ctrl+C's of the keystroke path that may still copy, and the
    // user's clipboard they borrowed.
    CopyWatch copies;
};
