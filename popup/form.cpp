#include "form.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMediaContent>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

#include <memory>
#include <utility>

#include "endpoints.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

QPointer<Form> Form::s_current;

namespace {
const char *const kWordStyle = "color:#094;font-family: Verdana,Geneva,sans-serif;font-size:20px;"
                               "font-weight:bold;line-height: 1.25em;";
const char *const kWindowStyle = "background-color: rgb(255, 255, 255);";
const int kMaximumWidth = 600;
const int kVoiceStartMs = 10000;

// One icon for every popup. An icon loaded afresh is a new pixmap, and the
// copy the window system takes of it stays in the pixmap cache, under that
// pixmap's key, after the popup is gone.
const QIcon &popupIcon()
{
    static const QIcon icon(QStringLiteral(":/ico.png"));
    return icon;
}

// A run of selections releases popups by the hundred. glibc keeps the pages
// they used, scattered between allocations that live on, for good: hand them
// back once the releases have stopped.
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

const QChar kEllipsis(0x2026);
// A zero-width space: invisible, but a place where a line may break.
const QChar kBreak(0x200B);

// The whole geometry of the screen the popup is about to be shown on: the
// one under the cursor, where the main window places it.
QRect screenUnderCursor()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, kMaximumWidth, kMaximumWidth);
}

QFontMetrics metricsOf(QLabel *label)
{
    label->ensurePolished(); // the font comes from its style sheet
    return QFontMetrics(label->font());
}

// A label that keeps to one line, cut with an ellipsis where it is too wide.
void fitLine(QLabel *label, int width)
{
    const QFontMetrics metrics = metricsOf(label);
    if (metrics.horizontalAdvance(label->text()) > width)
        label->setText(metrics.elidedText(label->text(), Qt::ElideRight, qMax(0, width)));
}

// Word wrap breaks lines at blanks only, so a run without one (a URL, a long
// word) would widen the label to its own width. Such runs get a break
// opportunity after each character. The text is cut first to what could ever
// be shown in width x height, at one pixel a character.
QString wrappable(const QString &text, const QFontMetrics &metrics, int width, int height)
{
    const int most = width * (height / qMax(1, metrics.lineSpacing()) + 1);
    const QString shown = text.size() > most ? text.left(most) : text;
    QString result;
    result.reserve(shown.size());
    int start = 0;
    while (start < shown.size()) {
        int end = start;
        while (end < shown.size() && !shown.at(end).isSpace())
            ++end;
        const QStringRef run = shown.midRef(start, end - start);
        if (run.size() > 1 && metrics.horizontalAdvance(run.toString()) > width) {
            for (int i = 0; i < run.size(); ++i) {
                result += run.at(i);
                if (!run.at(i).isHighSurrogate() && i + 1 < run.size() && !run.at(i + 1).isMark())
                    result += kBreak;
            }
        } else {
            result += run;
        }
        if (end < shown.size())
            result += shown.at(end);
        start = end + 1;
    }
    if (shown.size() < text.size())
        result += kEllipsis;
    return result;
}

// Invalidating a layout leaves the ones inside it as they were.
void invalidateAll(QLayout *layout)
{
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout *inner = layout->itemAt(i)->layout())
            invalidateAll(inner);
    }
}

// The first `count` characters of `text` and an ellipsis, never splitting a
// surrogate pair.
QString cut(const QString &text, int count)
{
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count) + kEllipsis;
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
        // Nothing shows a replaced popup again: it goes now, checks and all.
        s_current->hide();
        if (s_current->timerId) {
            s_current->killTimer(s_current->timerId);
            s_current->timerId = 0;
        }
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

QRect Form::stayArea(const QRect &geometry, QPoint cursor)
{
    // The popup sits 20 pixels below the cursor or 11 above it, so the area
    // grows by 50 pixels on the cursor's side and the popup stays put until the
    // cursor really moves away.
    QRect area = geometry;
    if (area.top() > cursor.y())
        area.setTop(area.top() - 50);
    else
        area.setBottom(area.bottom() + 50);
    return area;
}

QSize Form::largestSize(const QRect &screen)
{
    // The area a popup stays for is not widened at the sides: one column
    // beside the popup is always left for the pointer to go to, or a popup
    // nearly as tall as the screen could never be left.
    return QSize(qMin(kMaximumWidth, screen.width() - 1), screen.height());
}

void Form::timerEvent(QTimerEvent *)
{
    const QPoint cursor = QCursor::pos();
    const QRect area = stayArea(geometry(), cursor);
    if (area.bottom() != geometry().bottom()) {
        qDebug() << "before addjust:" << geometry();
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
    // Rows past the bottom of the screen are never seen; no text line is
    // under 10 pixels high.
    const int mostRows = screenUnderCursor().height() / 10;
    for (const QString &line : words.explains.mid(0, mostRows)) {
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
    fitToScreen();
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
    fitToScreen();
}

// Keeps the popup within the screen it will be shown on, whatever the text:
// narrower than that screen (and no wider than 600 pixels), no taller. Lines
// that may not wrap are cut with an ellipsis; wrapping text may break inside
// long runs, and what is still too tall is cut at the end with an ellipsis.
void Form::fitToScreen()
{
    ensurePolished();
    const QRect screen = screenUnderCursor();
    const QSize largest = largestSize(screen);
    const int width = largest.width();
    setMaximumSize(largest);
    const QMargins margins = layout()->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const int spacing = qMax(0, style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal));

    // The labels in the order they are read, with the room each has.
    struct Wrapped {
        QLabel *label;
        QLabel *partOfSpeech; // on the same row, or null
        QString text;
    };
    QVector<Wrapped> wrapped;
    const QList<QLabel *> labels = findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < labels.size(); ++i) {
        QLabel *label = labels.at(i);
        if (!label->wordWrap()) {
            // The word takes a line of its own, the phonetic shares one with
            // the 32-pixel speaker button, a part of speech leaves at least
            // half the line to its meaning.
            const bool phonetic = i == 1 && findChild<QPushButton *>();
            const bool partOfSpeech = i > 1;
            fitLine(label, partOfSpeech ? inner / 2 : phonetic ? inner - 32 - spacing : inner);
            continue;
        }
        QLabel *partOfSpeech = i > 1 && !labels.at(i - 1)->wordWrap() ? labels.at(i - 1) : nullptr;
        const int room = partOfSpeech ? inner - partOfSpeech->sizeHint().width() - spacing : inner;
        const QString text = wrappable(label->text(), metricsOf(label), qMax(1, room), screen.height());
        label->setText(text);
        wrapped.append({label, partOfSpeech, text});
    }

    // The size the popup takes for its content. Qt would give a new window
    // at most two thirds of the screen, cutting off wrapped text, and work
    // out its height for a width that it then narrows: size it here instead.
    const auto natural = [this, width] {
        invalidateAll(layout());
        QSize size = layout()->totalSizeHint();
        if (layout()->expandingDirections() & Qt::Horizontal)
            size.setWidth(qMax(size.width(), 200));
        size.setWidth(qMin(size.width(), width));
        if (layout()->hasHeightForWidth())
            size.setHeight(layout()->totalHeightForWidth(size.width()));
        return size;
    };
    const auto height = [&natural] { return natural().height(); };
    if (wrapped.isEmpty() || height() <= screen.height()) {
        resize(natural().boundedTo(maximumSize()));
        return;
    }

    // Too tall: keep as much of the text, read in order, as fits.
    int total = 0;
    for (const Wrapped &w : qAsConst(wrapped))
        total += w.text.size();
    // The label where the count runs out ends in an ellipsis; the rows after
    // it are left out.
    const auto keep = [&wrapped](int count) {
        bool cutDone = false;
        for (const Wrapped &w : qAsConst(wrapped)) {
            const bool shown = !cutDone;
            if (count >= w.text.size() && !cutDone) {
                w.label->setText(w.text);
                count -= w.text.size();
            } else if (!cutDone) {
                w.label->setText(cut(w.text, count));
                cutDone = true;
            }
            w.label->setVisible(shown);
            if (w.partOfSpeech)
                w.partOfSpeech->setVisible(shown);
        }
    };
    int fits = 0; // every count up to this one fits
    int tooMany = total;
    while (tooMany - fits > 1) {
        const int middle = fits + (tooMany - fits) / 2;
        keep(middle);
        if (height() <= screen.height())
            fits = middle;
        else
            tooMany = middle;
    }
    keep(fits);
    resize(natural().boundedTo(maximumSize()));
}

void Form::getVoice()
{
    // No parent: a pronunciation goes on after its popup has hidden itself or
    // gone away. The player releases itself once its playback has ended or
    // failed, or when it has not started within the bound; one that plays is
    // never cut short.
    auto *player = new QMediaPlayer(nullptr, QMediaPlayer::Flags());
    const QUrl url(words.voiceUrl, QUrl::TolerantMode);
    // One warning for a pronunciation that fails, however many ways the
    // player reports it.
    const auto failed = [host = Endpoints::hostOf(url), warned = std::make_shared<bool>(false)](const QString &why) {
        if (!std::exchange(*warned, true))
            qCWarning(lcDictionary).noquote().nospace() << "pronunciation at " << host << " failed: " << why;
    };
    // Told to play: from then on it ends by itself, at its end or on an error.
    const auto started = std::make_shared<bool>(false);
    connect(player, &QMediaPlayer::mediaStatusChanged, player,
            [player, failed, started](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::LoadedMedia && !std::exchange(*started, true)) {
                    // Told to play only once it has loaded. Told to play while
                    // it loads, GStreamer's player pauses and resumes on the
                    // buffering reports of the first download; on a busy
                    // machine that now and then leaves it paused for good.
                    player->play();
                }
                if (status == QMediaPlayer::InvalidMedia) {
                    // The player may say why with error() right after this;
                    // posted before the release, this runs before it and
                    // warns only if error() did not.
                    QMetaObject::invokeMethod(
                        player, [failed] { failed(QStringLiteral("the media cannot be played")); },
                        Qt::QueuedConnection);
                }
                if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                    player->deleteLater();
            });
    connect(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), player, [player, failed] {
        failed(player->errorString());
        player->deleteLater();
    });
    // The player starts out stopped, so a change to stopped means it has played.
    connect(player, &QMediaPlayer::stateChanged, player, [player](QMediaPlayer::State state) {
        if (state == QMediaPlayer::StoppedState)
            player->deleteLater();
    });

    // Like the lookups, a pronunciation that gets nowhere ends within 10 s,
    // connect included. Precise: a coarse timer of this length may fire half a
    // second early.
    auto *bound = new QTimer(player);
    bound->setObjectName(QStringLiteral("startBound")); // tests make its time pass
    bound->setSingleShot(true);
    bound->setTimerType(Qt::PreciseTimer);
    connect(bound, &QTimer::timeout, player, [player, failed, started] {
        if (*started)
            return;
        failed(QStringLiteral("not started within %1 ms").arg(kVoiceStartMs));
        player->stop();
        player->deleteLater();
    });
    bound->start(kVoiceStartMs);

    player->setMedia(QMediaContent(url));
    player->setVolume(100);
}
