#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPair>

class MyGlobalShortCut;

// Hands the system's hotkey message for its owner's combination to the owner.
class MyWinEventFilter : public QAbstractNativeEventFilter
{
public:
    explicit MyWinEventFilter(MyGlobalShortCut *owner);
    ~MyWinEventFilter() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

    MyGlobalShortCut *owner;
};

// One system-wide hotkey, registered from a key text such as "Alt+2";
// emits activated() each time the system reports it.
class MyGlobalShortCut : public QObject
{
    Q_OBJECT

public:
    explicit MyGlobalShortCut(const QString &key);
    ~MyGlobalShortCut() override;

    void registerHotKey();
    static quint32 nativeKeycode(Qt::Key key);
    static quint32 nativeModifiers(Qt::KeyboardModifiers modifiers);
    void activateShortcut();

    // (virtual-key code, hotkey modifier flags) -> shortcut
    QHash<QPair<quint32, quint32>, MyGlobalShortCut *> shortcuts;
    MyWinEventFilter *filter;
    QKeySequence keySequence;
    Qt::Key key;
    Qt::KeyboardModifiers mods;

signals:
    void activated();
};
