#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#ifndef _WIN32
#include "desktop.h"
#endif

namespace platform {

namespace {

// A copy of every format Qt offers for the clipboard. Formats Qt cannot name
// come through as its platform-specific types and go back the same way.
class QtClipboardSnapshot : public ClipboardSnapshot
{
public:
    QtClipboardSnapshot()
    {
        const QMimeData *current = QGuiApplication::clipboard()->mimeData();
        if (current && !current->formats().isEmpty())
            m_data = copyOf(*current);
    }

    void restore() override
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *now = clipboard->mimeData();
        const bool empty = !now || now->formats().isEmpty();
        if (!m_data) {
            if (!empty)
                clipboard->clear();
            return;
        }
        if (!empty && sameAs(*now))
            return;
        // The clipboard takes the copy it is given.
        clipboard->setMimeData(copyOf(*m_data).release());
    }

private:
    static std::unique_ptr<QMimeData> copyOf(const QMimeData &data)
    {
        auto copy = std::make_unique<QMimeData>();
        for (const QString &format : data.formats())
            copy->setData(format, data.data(format));
        return copy;
    }

    bool sameAs(const QMimeData &now) const
    {
        const QStringList formats = m_data->formats();
        if (now.formats() != formats)
            return false;
        for (const QString &format : formats) {
            if (now.data(format) != m_data->data(format))
                return false;
        }
        return true;
    }

    std::unique_ptr<QMimeData> m_data; // null: the clipboard was empty
};

#ifdef _WIN32
// Before Ctrl+C: the process of the clipboard's owner tells the window's
// copy from another program's, the user's own; our own is what we put back.
// A clipboard written without an owner window tells nothing.
class KeystrokeSnapshot final : public QtClipboardSnapshot
{
public:
    ClipboardChange change(HWND window) override
    {
        DWORD owner = 0;
        DWORD target = 0;
        if (const HWND ownerWindow = GetClipboardOwner())
            GetWindowThreadProcessId(ownerWindow, &owner);
        GetWindowThreadProcessId(window, &target);
        if (!owner || !target)
            return ClipboardChange::Unknown;
        if (owner == target)
            return ClipboardChange::Window;
        return owner == GetCurrentProcessId() ? ClipboardChange::Nothing : ClipboardChange::Other;
    }
};
#endif

} // namespace

ClipboardSnapshot::~ClipboardSnapshot() = default;

ClipboardChange ClipboardSnapshot::change(HWND)
{
    return ClipboardChange::Unknown;
}

QString qtClipboardText()
{
    return QGuiApplication::clipboard()->text();
}

std::unique_ptr<ClipboardSnapshot> saveQtClipboard()
{
    return std::make_unique<QtClipboardSnapshot>();
}

#ifdef _WIN32

QString clipboardText()
{
    return qtClipboardText();
}

std::unique_ptr<ClipboardSnapshot> saveClipboard(ClipboardWriter writer)
{
    // Both the copy message and Ctrl+C write the system clipboard here.
    if (writer == ClipboardWriter::Keystrokes)
        return std::make_unique<KeystrokeSnapshot>();
    return saveQtClipboard();
}

#else

QString clipboardText()
{
    return Desktop::current()->clipboardText();
}

std::unique_ptr<ClipboardSnapshot> saveClipboard(ClipboardWriter writer)
{
    return Desktop::current()->saveClipboard(writer);
}

#endif

} // namespace platform
