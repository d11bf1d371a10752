/*
 * Lists the user's feedback threads on a stack of four pages: loading, failed, empty and the list.
 * _reload fetches the list from FeedbackThreadService, drops a result overtaken by a newer load,
 * and hands it to _showThreads, which rebuilds the scroll area's rows with _row. A row's click
 * runs _open, which pushes the thread screen and fetches the list again once that push completes.
 * Titles are cut to two lines by twoLineTitle, against the width each row leaves them.
 */
#include "feedback/feedback_history_screen.h"

#include "feedback/feedback_thread_screen.h"
#include "feedback/feedback_thread_service.h"
#include "theme/app_theme.h"
#include "utils/guarded_step.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "widgets/app_bar.h"
#include "widgets/centred_label.h"
#include "widgets/centred_page.h"
#include "widgets/clickable_row.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/list_divider.h"
#include "widgets/navigator.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// What a row leaves its title beside the margins and the unread mark.
constexpr int rowChrome = 16 + 12 + 12 + 18;
// Keeps the title measurable on a narrow screen. For example, a width of 150 gives 150 - 58 = 92,
// which is raised to 160.
constexpr int narrowestTitle = 160;

QWidget *greyTextPage(const QString &name, const QString &text)
{
    return centredPage(
            centredLabel(text, name, QStringLiteral("color: grey; font-size: 11pt;"), nullptr));
}

// A 10-pixel square with a radius of half its side, so it paints as a red circle.
QLabel *unreadDot()
{
    auto *dot = new QLabel;
    dot->setObjectName(QStringLiteral("threadUnreadDot"));
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 5px;").arg(appTheme().red.name()));
    return dot;
}

// Shown in place of the unread dot on read threads; it is 18 wide, which matches the last term of
// rowChrome.
QLabel *chevron()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("threadChevron"));
    label->setPixmap(lineIconPixmap(LineIcon::chevronRight, appTheme().body, 18));
    label->setFixedSize(18, 18);
    return label;
}
} // namespace

FeedbackHistoryScreen::FeedbackHistoryScreen(QWidget *parent)
    : QWidget(parent),
      _reloadButton(lineIconButton(QStringLiteral("historyReload"), LineIcon::update,
                                   appTheme().navy, 22, nullptr)),
      _pages(new QStackedWidget),
      _loadingPage(centredPage(new ProgressRing(appTheme().navy, 28))),
      _failedPage(greyTextPage(
              QStringLiteral("historyFailedText"),
              QStringLiteral("履歴を取得できませんでした。時間をおいて再度お試しください。"))),
      _emptyPage(greyTextPage(QStringLiteral("historyEmptyText"),
                              QStringLiteral("お問い合わせはまだありません。"))),
      _listPage(new QScrollArea)
{
    setObjectName(QStringLiteral("FeedbackHistoryScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#FeedbackHistoryScreen { background: %1; }")
                          .arg(appTheme().beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("お問い合わせ履歴"), this, this);
    _reloadButton->setToolTip(QStringLiteral("再読み込み"));
    // The button stays hidden until a list is shown, so a reload can be asked for only from the
    // list page.
    _reloadButton->hide();
    bar->addAction(_reloadButton);
    connect(_reloadButton, &QToolButton::clicked, this, [this] { runUnawaited(_reload()); });
    layout->addWidget(bar);

    _listPage->setObjectName(QStringLiteral("threadList"));
    _listPage->setWidgetResizable(true);
    _listPage->setFrameShape(QFrame::NoFrame);
    _pages->addWidget(_loadingPage);
    _pages->addWidget(_failedPage);
    _pages->addWidget(_emptyPage);
    _pages->addWidget(_listPage);
    layout->addWidget(_pages, 1);
    // The first load starts at once; the loading page, added first, is already current.
    runUnawaited(_reload());
}

QString FeedbackHistoryScreen::twoLineTitle(const QString &title, const QFontMetrics &metrics,
                                            int width)
{
    QString first = title.section(QLatin1Char('\n'), 0, 0);
    // The longest head of the first line that fits, found by halving.
    qsizetype length = first.size();
    // Only a first line that overflows is searched; with one character or none there is nothing
    // shorter to try.
    if (length > 1 && metrics.horizontalAdvance(first) > width) {
        qsizetype fits = 1;
        qsizetype over = length;
        // Invariant: first.left(fits) fits and first.left(over) does not. For a first line of 8
        // characters of which 5 fit, middle 4 fits, 6 overflows and 5 fits, and the loop stops
        // with length 5. At least one character is always kept.
        while (over - fits > 1) {
            const qsizetype middle = fits + (over - fits) / 2;
            if (metrics.horizontalAdvance(first.left(middle)) > width)
                over = middle;
            else
                fits = middle;
        }
        length = fits;
    }
    // The rest runs from the cut in the first line through all later lines, joined onto one line
    // by spaces. When the whole first line fit, the rest starts with the newline, which becomes a
    // space and is trimmed.
    const QString rest = QString(title.mid(length)).replace(QLatin1Char('\n'), QLatin1Char(' '));
    first = first.left(length);
    // A title with nothing after the cut stays one line.
    if (rest.trimmed().isEmpty())
        return first;
    return first + QLatin1Char('\n') + metrics.elidedText(rest.trimmed(), Qt::ElideRight, width);
}

QString FeedbackHistoryScreen::subtitle(const FeedbackThreadSummary &thread)
{
    if (thread.categoryLabel())
        return *thread.categoryLabel() + QStringLiteral("・") + thread.statusLabel();
    return thread.statusLabel();
}

void FeedbackHistoryScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape leaves the screen only when canPopPage allows it; otherwise the key goes on to
    // QWidget.
    if (event->key() == Qt::Key_Escape && canPopPage(this)) {
        Navigator::popPage(this);
        return;
    }
    // F5 acts only while the list page is current, like the reload button.
    if (event->key() == Qt::Key_F5 && _pages->currentWidget() == _listPage) {
        runUnawaited(_reload());
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<> FeedbackHistoryScreen::_reload()
{
    // For example, a load with generation 1 that is still running when F5 starts generation 2
    // finds 1 != 2 on return, and leaves the pages to the newer load.
    const int generation = ++_loadGeneration;
    _reloadButton->hide();
    _pages->setCurrentWidget(_loadingPage);
    const std::optional<TaskOutcome<QList<FeedbackThreadSummary>>> outcome =
            co_await guardedStep(this, outcomeOf(FeedbackThreadService::list()));
    // An empty outcome from guardedStep ends the load without touching the screen.
    if (!outcome || generation != _loadGeneration)
        co_return;
    if (outcome->failure) {
        _pages->setCurrentWidget(_failedPage);
        co_return;
    }
    _showThreads(*outcome->value);
}

QCoro::Task<> FeedbackHistoryScreen::_open(qint64 id)
{
    Navigator *navigator = Navigator::of(this);
    // Without a navigator there is nowhere to push the thread.
    if (!navigator)
        co_return;
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(new FeedbackThreadScreen(id)));
    // The list is fetched anew once the pushed thread screen completes, unless guardedStep yields
    // nothing.
    if (popped)
        co_await _reload();
}

void FeedbackHistoryScreen::_showThreads(const QList<FeedbackThreadSummary> &threads)
{
    // An empty list shows its own page and leaves the reload button hidden.
    if (threads.isEmpty()) {
        _pages->setCurrentWidget(_emptyPage);
        return;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("threadRows"));
    content->setStyleSheet(QStringLiteral("#threadRows { background: white; }"));
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < threads.size(); ++i) {
        // Dividers go only between rows, not above the first row or below the last.
        if (i > 0)
            rows->addWidget(listDivider());
        rows->addWidget(_row(threads.at(i)));
    }
    rows->addStretch(1);
    _listPage->setWidget(content); // the old rows go with the old content
    _pages->setCurrentWidget(_listPage);
    _reloadButton->show();
}

QWidget *FeedbackHistoryScreen::_row(const FeedbackThreadSummary &thread)
{
    auto *row = new ClickableRow;
    row->setObjectName(QStringLiteral("threadRow"));
    row->setProperty("threadId", thread.id());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel;
    title->setObjectName(QStringLiteral("threadTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt; font-weight: bold;")
                                 .arg(appTheme().bodyLarge.name()));
    // Polishing applies the style sheet's 11pt bold font first, so fontMetrics below measures the
    // font the title is painted in.
    title->ensurePolished();
    // Uses the screen's width at build time, less the row's margins, spacing and mark.
    const int titleWidth = qMax(narrowestTitle, width() - rowChrome);
    // Two lines show at most two lines' worth of the hub's title.
    const QString shownTitle = ShownText::cut(
            thread.title(),
            ShownText::Budget{2 * ShownText::lineBudget.cost, 2 * ShownText::lineBudget.units});
    // ShownText::cut limits the text by budget, and twoLineTitle then fits it to the pixel width;
    // the tooltip keeps the whole cut title.
    title->setText(twoLineTitle(shownTitle, title->fontMetrics(), titleWidth));
    title->setToolTip(shownTitle);
    texts->addWidget(title);
    auto *sub = new ElidedLabel(subtitle(thread));
    sub->setObjectName(QStringLiteral("threadSubtitle"));
    sub->setTextFormat(Qt::PlainText);
    sub->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt;").arg(appTheme().body.name()));
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    // Unread threads show the red dot and read ones the chevron.
    layout->addWidget(thread.unread() ? unreadDot() : chevron(), 0, Qt::AlignVCenter);
    // The id is copied so the click handler does not refer to the summary, which is only borrowed
    // for this call.
    const qint64 id = thread.id();
    connect(row, &ClickableRow::clicked, this, [this, id] { runUnawaited(_open(id)); });
    return row;
}
