#include "form.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QIcon>
#include <QLabel>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

#ifdef __GLIBC__
#include <malloc.h>
#endif

QPointer<Form> Form::s_current;

namespace {
const char *const kWordStyle = "color:#094;font-family: Verdana,Geneva,sans-serif;font-size:20px;"
                               "font-weight:bold;line-height: 1.25em;";
const char *const kWindowStyle = "background-color: rgb(255, 255, 255);";
const int kMaximumWidth = 600;

// One icon for every popup. An icon loaded afresh is a new pixmap, and the
// copy the window system takes of it stays in the pixmap cache, under that
// pixmap's key, after the popup is gone.
const QIcon &popupIcon()
{
    static const QIcon icon(QStringLiteral(":/ico.png"));
    return icon;
}

// Hidden popups go on checking until the cursor leaves them, so a run of
// selections in one place keeps hundreds alive, all released together
// later. glibc keeps the pages they used, scattered between allocations
// that live on, for good: hand them back once the releases have stopped.
void trimHeapSoon()
{
#ifdef __GLIBC__
    static QPointer<QTimer> trim;
    if (!trim) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        trim = new QTimer(app);
        trim->setSingleShot(true);
        trim->setInterval(200);
        QObject::connect(trim, &QTimer::timeout, trim, [] { malloc_trim(0); });
    }
    trim->start();
#endif
}
}

Form::Form()
    : QWidget(nullptr, Qt::WindowFlags())
{
    setWindowIcon(popupIcon());
}

Form::~Form()
{
    trimHeapSoon();
}

Form *Form::newPopup()
{
    auto *popup = new Form;
    if (s_current) {
        // A shown popup keeps its timer and releases itself at the check that
        // finds the cursor away; one that was never shown has no check to do it.
        s_current->hide();
        if (!s_current->timerId)
            s_current->deleteLater();
    }
    s_current = popup;
    return popup;
}

void Form::showWithTimer()
{
    timerId = startTimer(500);
    setVisible(true);
}

void Form::timerEvent(QTimerEvent *)
{
    const QPoint cursor = QCursor::pos();
    QRect area = geometry();
    // The popup sits 20 pixels below the cursor or 11 above it, so the area
    // grows by 50 pixels on the cursor's side and the popup stays put until the
    // cursor really moves away.
    if (area.top() > cursor.y()) {
        area.setTop(area.top() - 50);
    } else {
        qDebug() << "before addjust:" << area;
        area.setBottom(area.bottom() + 50);
        qDebug() << "after addjust:" << area;
    }
    if (area.contains(cursor))
        return;
    killTimer(timerId);
    timerId = 0;
    hide();
    // Never shown again: nothing is left to keep it for.
    deleteLater();
}

void Form::setWords(Words words)
{
    this->words = words;
    layoutWord();
}

void Form::setSentence(QString sentence)
{
    this->sentence = sentence;
    layoutSentence();
}

void Form::layoutWord()
{
    auto *outer = new QVBoxLayout;
    auto *header = new QHBoxLayout;

    auto *word = new QLabel(this);
    word->setText(words.query);
    word->setStyleSheet(QString::fromLatin1(kWordStyle));

    auto *phonetic = new QLabel(this);
    phonetic->setText(QStringLiteral("[") + words.phonetic + QStringLiteral("]"));

    auto *speaker = new QPushButton(this);
    connect(speaker, &QPushButton::clicked, this, &Form::getVoice);
    speaker->setStyleSheet(QStringLiteral(
        "QPushButton {border-image: url(:/green.png);width:32px;height:32px;} "
        "QPushButton:hover { border-image: url(:/pink.png)};"));

    header->addWidget(phonetic, 0, Qt::Alignment());
    header->addWidget(speaker, 0, Qt::AlignLeft);
    phonetic->setStyleSheet(QStringLiteral(
        "font-family: 'lucida sans unicode',arial,sans-serif;font-weight: bold;"
        "font-size: 14px;color: #094;"));

    outer->addWidget(word, 0, Qt::AlignLeft);
    outer->addLayout(header, 0);

    auto *explanations = new QVBoxLayout;
    for (const QString &line : qAsConst(words.explains)) {
        auto *partOfSpeech = new QLabel(this);
        auto *meaning = new QLabel(this);
        auto *row = new QHBoxLayout;

        // Split at the first full stop only: "vt. & vi. to run" is a verb.
        const int dot = line.indexOf(QStringLiteral("."), 0, Qt::CaseSensitive);
        partOfSpeech->setText(line.left(dot + 1));
        meaning->setText(line.mid(dot + 1));

        // Horizontal flag only: the part of speech stays level with the first
        // line of a meaning that wraps.
        partOfSpeech->setAlignment(Qt::AlignLeft);
        meaning->setAlignment(Qt::AlignLeft);

        partOfSpeech->setStyleSheet(QStringLiteral(
            "font-family: Georgia,serif;font-size: 18px;font-weight: bold;color: #094;"));
        meaning->setStyleSheet(QStringLiteral(
            "font-family: Georgia,serif;font-weight: bold;font-size: 18px;color: #094;"));
        meaning->setWordWrap(true);

        row->addWidget(partOfSpeech, 0, Qt::Alignment());
        row->addWidget(meaning, 1, Qt::Alignment());
        explanations->addLayout(row, 0);
    }
    outer->addLayout(explanations, 0);

    setLayout(outer);
    setWindowOpacity(0.8);
    setMaximumWidth(kMaximumWidth);
    setStyleSheet(QString::fromLatin1(kWindowStyle));
}

void Form::layoutSentence()
{
    auto *box = new QVBoxLayout;

    auto *label = new QLabel(this);
    label->setWordWrap(true);
    label->setText(sentence);
    label->setStyleSheet(QString::fromLatin1(kWordStyle));

    box->addWidget(label, 0, Qt::AlignCenter);

    setLayout(box);
    setWindowOpacity(0.85);
    setMaximumWidth(kMaximumWidth);
    setStyleSheet(QString::fromLatin1(kWindowStyle));
}

void Form::getVoice()
{
    // No parent: a pronunciation goes on after its popup has hidden itself or
    // gone away, so the player releases itself once playback has ended or failed.
    auto *player = new QMediaPlayer(nullptr, QMediaPlayer::Flags());
    connect(player, &QMediaPlayer::mediaStatusChanged, player,
            [player](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                    player->deleteLater();
            });
    connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), player,
            &QObject::deleteLater);
    // The player starts out stopped, so a change to stopped means it has played.
    connect(player, &QMediaPlayer::stateChanged, player, [player](QMediaPlayer::State state) {
        if (state == QMediaPlayer::StoppedState)
            player->deleteLater();
    });

    const QUrl url(words.voiceUrl, QUrl::TolerantMode);
    player->setMedia(QMediaContent(url));
    player->setVolume(100);
    player->play();
}
