// Shows the result popups on a real X display the way the main window does
// and saves what the screen shows: a word entry, the same with the pointer
// resting on the speaker button, and a long sentence. Run by screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "form.h"
#include "placement.h"

namespace {

bool save(Form *popup, const QString &path)
{
    QTest::qWait(400);
    const QRect area = popup->frameGeometry().adjusted(-16, -36, 16, 16);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x(), area.y(), area.width(), area.height());
    const bool ok = shot.save(path);
    qInfo("%s %s (%dx%d)", ok ? "saved" : "FAILED", qPrintable(path), shot.width(), shot.height());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = true;

    QPoint cursor(420, 200);
    QCursor::setPos(cursor);
    Form *word = Form::newPopup();
    word->setWords(Words(true,
                         {QStringLiteral("n. 苹果；苹果树"), QStringLiteral("n. (Apple) 苹果公司"),
                          QStringLiteral("n. a round fruit with red, yellow or green skin and "
                                         "firm white flesh；一种圆形水果，果皮红色、黄色或绿色，"
                                         "果肉白而脆")},
                         QStringLiteral("ˈæpl"), QStringLiteral("apple"),
                         QStringLiteral("http://127.0.0.1:9/dictvoice?audio=apple")));
    showNearCursor(word, cursor);
    ok &= QTest::qWaitForWindowExposed(word);
    ok &= save(word, out.filePath(QStringLiteral("word.png")));

    // The real pointer moves onto the button, so the hover image comes from X's
    // own enter event.
    auto *speaker = word->findChild<QPushButton *>();
    QCursor::setPos(speaker->mapToGlobal(speaker->rect().center()));
    QTest::qWait(300);
    if (!speaker->underMouse()) {
        qWarning("the pointer is not over the speaker button");
        ok = false;
    }
    ok &= save(word, out.filePath(QStringLiteral("word-hover.png")));

    cursor = QPoint(420, 640);
    QCursor::setPos(cursor);
    Form *sentence = Form::newPopup();
    sentence->setSentence(QStringLiteral(
        "每天一个苹果，医生远离我。An apple a day keeps the doctor away, or so the old "
        "saying goes, though the doctor may well disagree."));
    showNearCursor(sentence, cursor);
    ok &= QTest::qWaitForWindowExposed(sentence);
    ok &= save(sentence, out.filePath(QStringLiteral("sentence.png")));

    return ok ? 0 : 1;
}
