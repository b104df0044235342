#pragma once

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QVector>

// Qt announces every QObject's construction and destruction through the hook
// table that debugging tools use. Tests read it to find objects that nobody
// holds a pointer to (a playing QMediaPlayer) and to prove nothing is left over.
extern Q_DECL_IMPORT quintptr qtHookData[];

class ObjectTracker
{
public:
    ObjectTracker()
    {
        s_live.clear();
        qtHookData[AddQObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(&removed);
    }
    ~ObjectTracker()
    {
        qtHookData[AddQObject] = 0;
        qtHookData[RemoveQObject] = 0;
    }

    int count() const
    {
        QMutexLocker lock(&s_mutex);
        return s_live.size();
    }

    // Only call from outside constructors: an object in the set is complete.
    template<typename T>
    QVector<T *> find() const
    {
        QMutexLocker lock(&s_mutex);
        QVector<T *> found;
        for (QObject *o : qAsConst(s_live)) {
            if (auto *t = qobject_cast<T *>(o))
                found.append(t);
        }
        return found;
    }

private:
    // Slots of Qt's hook table (QHooks in Qt's private headers), stable in Qt 5.
    enum { AddQObject = 3, RemoveQObject = 4 };

    static void added(QObject *o)
    {
        QMutexLocker lock(&s_mutex);
        s_live.insert(o);
    }
    static void removed(QObject *o)
    {
        QMutexLocker lock(&s_mutex);
        s_live.remove(o);
    }

    static inline QMutex s_mutex;
    static inline QSet<QObject *> s_live;
};
