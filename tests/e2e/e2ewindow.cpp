// Windows for the end-to-end tests, one per kind of program dragdict meets:
//   field TEXT   a Qt text field, which publishes a mouse selection as PRIMARY
//   editor TEXT  a Qt text editor, the same, with TEXT on its first line and
//                numbered lines below, so that it has a scroll bar
//   ctrlc TEXT   a window that knows no PRIMARY and copies TEXT to CLIPBOARD
//                on Ctrl+C
//   silent TEXT  like ctrlc, but takes PRIMARY as a drag starts and never
//                answers anyone who asks for it
//   late TEXT    like ctrlc, but the copy lands 1.5 s after the Ctrl+C, as in
//                a busy program
// Each shows TEXT in a large font at +X+Y (a third argument, default
// +260+40), 500x60 (the editor 600x300), with the title
// "dragdict-e2e-<kind>"; those that copy on Ctrl+C write "Ctrl+C" to their
// standard output when it reaches them, and "copied" when they copy.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

class TextWindow : public QWidget
{
public:
    TextWindow(QString text, bool silentPrimary, int copyDelayMs)
        : m_text(std::move(text)), m_silentPrimary(silentPrimary), m_copyDelayMs(copyDelayMs)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.drawText(rect().adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!event->matches(QKeySequence::Copy))
            return;
        std::printf("Ctrl+C\n");
        std::fflush(stdout);
        const QString text = m_text;
        QTimer::singleShot(m_copyDelayMs, this, [text] {
            QGuiApplication::clipboard()->setText(text);
            std::printf("copied\n");
            std::fflush(stdout);
        });
    }

    void mousePressEvent(QMouseEvent *) override
    {
        if (!m_silentPrimary)
            return;
        // A connection whose events nobody reads: requests for PRIMARY go
        // unanswered for as long as we live.
        if (!m_silent) {
            m_silent = xcb_connect(nullptr, nullptr);
            m_owner = xcb_generate_id(m_silent);
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_silent)).data;
            xcb_create_window(m_silent, XCB_COPY_FROM_PARENT, m_owner, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            const char name[] = "dragdict-e2e-silent-owner";
            xcb_change_property(m_silent, XCB_PROP_MODE_REPLACE, m_owner, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                sizeof name - 1, name);
            std::printf("silent owner 0x%x\n", m_owner);
            std::fflush(stdout);
        }
        xcb_set_selection_owner(m_silent, m_owner, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        xcb_flush(m_silent);
    }

private:
    QString m_text;
    bool m_silentPrimary;
    int m_copyDelayMs;
    xcb_connection_t *m_silent = nullptr;
    xcb_window_t m_owner = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QRegularExpression position(QStringLiteral("^\\+(\\d+)\\+(\\d+)$"));
    const QRegularExpressionMatch at = position.match(args.value(3, QStringLiteral("+260+40")));
    if (args.size() < 3 || args.size() > 4
        || !QStringList{"field", "editor", "ctrlc", "silent", "late"}.contains(args.at(1)) || !at.hasMatch()) {
        std::fprintf(stderr, "usage: e2ewindow field|editor|ctrlc|silent|late TEXT [+X+Y]\n");
        return 2;
    }
    const QString kind = args.at(1);
    const QString text = args.at(2);

    QWidget *window = nullptr;
    QSize size(500, 60);
    if (kind == QLatin1String("field")) {
        window = new QLineEdit(text);
    } else if (kind == QLatin1String("editor")) {
        QStringList lines{text};
        for (int i = 2; i <= 100; ++i)
            lines << QString::number(i);
        auto *editor = new QPlainTextEdit(lines.join(QLatin1Char('\n')));
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        window = editor;
        size = QSize(600, 300);
    } else {
        window = new TextWindow(text, kind == QLatin1String("silent"), kind == QLatin1String("late") ? 1500 : 0);
    }
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(24);
    window->setFont(font);
    window->setWindowTitle(QStringLiteral("dragdict-e2e-") + kind);
    window->setGeometry(QRect(QPoint(at.captured(1).toInt(), at.captured(2).toInt()), size));
    window->show();
    return app.exec();
}
