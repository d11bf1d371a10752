/*
 * Shows the stored call history in a stack of three pages: a spinner while loading, an empty-state
 * message, and a scrollable list of rows. The constructor starts _load, which hands the
 * repository's entries to _show. _show picks the page and has _rebuildList rebuild every row from
 * _state.entries. Deleting one entry or all of them goes through a confirmation dialog and then
 * the repository; a failure leaves the list as it was and shows a message. Clicking a row pops the
 * page with that entry's number as the result.
 */
#include "sip/screens/call_history_screen.h"

#include "sip/call_history_repository.h"
#include "sip/format_call_duration.h"
#include "sip/sip_from_value.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/clickable_row.h"
#include "widgets/elided_label.h"
#include "widgets/icon_label.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"
#include "widgets/progress_ring.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// At most this many earlier times are listed under a grouped entry; the rest are counted in the
// total and marked with an ellipsis.
constexpr int maxShownRepeats = 4;

// An incoming call without a talk time was not answered: missed.
bool isMissed(const CallHistoryEntry &entry)
{
    return entry.direction() == CallDirection::incoming && !entry.durationSec();
}

// Missed calls are red, answered incoming calls navy and outgoing calls green; the same colour
// also tints the count badge.
QColor entryColour(const CallHistoryEntry &entry)
{
    if (isMissed(entry))
        return Palette::errorRed;
    return entry.direction() == CallDirection::incoming ? appTheme().navy : Palette::green;
}

LineIcon entryIcon(const CallHistoryEntry &entry)
{
    if (isMissed(entry))
        return LineIcon::callMissed;
    return entry.direction() == CallDirection::incoming ? LineIcon::callReceived
                                                        : LineIcon::callMade;
}

// The number as shown; a number with nothing visible in it reads "不明".
QString shownNumber(const CallHistoryEntry &entry)
{
    const QString shown = callerTextForDisplay(entry.number());
    return hasVisibleText(shown) ? shown : QStringLiteral("不明");
}

QString twoDigits(int value)
{
    // Zero-pads to two digits: 7 becomes "07", while 12 stays "12".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Built here, outside the coroutines that show them: brace-initialised lists inside coroutine
// bodies trip GCC 12.
AppDialog *deleteDialog(const QString &text)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(QStringLiteral("削除"), true, true));
    return new AppDialog(QStringLiteral("通話履歴を削除"), text, buttons);
}

AppDialog *removeDialog(const CallHistoryEntry &entry)
{
    return deleteDialog(shownNumber(entry) + QStringLiteral(" の履歴を削除しますか？"));
}

AppDialog *clearDialog()
{
    return deleteDialog(QStringLiteral("すべての通話履歴を削除しますか？"));
}

bool isYes(const QVariant &answer)
{
    // Anything but a true bool, such as an empty QVariant, counts as no.
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #E4DCCB;"));
    return line;
}

// One entry: a focusable row that Enter or Space chooses like a click.
class HistoryRow : public ClickableRow
{
public:
    explicit HistoryRow(QWidget *parent = nullptr) : ClickableRow(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("HistoryRow:focus { background: rgba(33, 58, 112, 20); }"));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Enter, Return and Space emit clicked and are consumed; every other key goes to the base
        // class.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space) {
            Q_EMIT clicked();
            return;
        }
        ClickableRow::keyPressEvent(event);
    }
};

QWidget *centredPage(QWidget *content)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // Equal stretches above and below keep the content vertically centred, and AlignHCenter
    // centres it across.
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget *emptyState()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("historyEmpty"));
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(12);
    layout->addWidget(iconLabel(LineIcon::history, appTheme().body, 56), 0, Qt::AlignHCenter);
    auto *text = new QLabel(QStringLiteral("通話履歴はありません"));
    text->setObjectName(QStringLiteral("historyEmptyText"));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    return centredPage(box);
}

} // namespace

// _rows stays null until the first list is built.
CallHistoryScreen::CallHistoryScreen(QWidget *parent)
    : QWidget(parent),
      _clearButton(lineIconButton(QStringLiteral("historyClear"), LineIcon::bin, appTheme().navy,
                                  22, nullptr)),
      _pages(new QStackedWidget),
      _loadingPage(centredPage(new ProgressRing(appTheme().navy, 28))),
      _emptyPage(emptyState()),
      _listPage(new QScrollArea),
      _rows(nullptr)
{
    setObjectName(QStringLiteral("CallHistoryScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
            QStringLiteral("#CallHistoryScreen { background: %1; }").arg(appTheme().beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("通話履歴"), this, this);
    _clearButton->setToolTip(QStringLiteral("履歴を削除"));
    // Hidden until _show finds entries, so there is nothing to clear on the loading or empty page.
    _clearButton->hide();
    bar->addAction(_clearButton);
    connect(_clearButton, &QToolButton::clicked, this, [this] { runUnawaited(_confirmClear()); });
    layout->addWidget(bar);

    auto *scroll = static_cast<QScrollArea *>(_listPage);
    scroll->setObjectName(QStringLiteral("historyList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    // A banner (a missed call told as the page opens) does not hide the newest calls.
    makesRoomForAppMessages(_pages);
    // The loading page is added first, so QStackedWidget shows it until _show switches to another
    // page.
    _pages->addWidget(_loadingPage);
    _pages->addWidget(_emptyPage);
    _pages->addWidget(_listPage);
    layout->addWidget(_pages, 1);

    // Loading starts at construction and is not awaited, so the screen appears with the spinner
    // first.
    runUnawaited(_load());
}

QString CallHistoryScreen::timeText(const QDateTime &time, const QDateTime &now)
{
    const QDateTime local = time.toLocalTime();
    const QString clock =
            twoDigits(local.time().hour()) + QLatin1Char(':') + twoDigits(local.time().minute());
    // A call on today's local date shows just the clock; a call on any other day gets the year,
    // zero-padded month and day, then the clock. For example, 9:05 today reads "09:05".
    if (local.date() == now.toLocalTime().date())
        return clock;
    const QDate date = local.date();
    return QString::number(date.year()) + QLatin1Char('/') + twoDigits(date.month())
            + QLatin1Char('/') + twoDigits(date.day()) + QLatin1Char(' ') + clock;
}

QString CallHistoryScreen::repeatText(const CallHistoryEntry &entry, const QDateTime &now)
{
    // A single call has no repeat line, so the row adds no third label.
    if (entry.count() <= 1)
        return QString();
    // The first timestamp is skipped, then at most maxShownRepeats earlier ones follow.
    const QList<QDateTime> earlier = entry.timestamps().mid(1, maxShownRepeats);
    QStringList times;
    for (const QDateTime &time : earlier)
        times.append(timeText(time, now));
    // Example: count 7 gives others = 6 and four listed times, so 4 < 6 appends " …"; count 3 with
    // three timestamps lists two times and no ellipsis.
    const int others = entry.count() - 1;
    const QString kind = entry.direction() == CallDirection::incoming ? QStringLiteral("着信")
                                                                      : QStringLiteral("発信");
    return QStringLiteral("他 ") + QString::number(others) + QStringLiteral(" 件の") + kind
            + QStringLiteral("（") + times.join(QStringLiteral("、"))
            + (times.size() < others ? QStringLiteral(" …") : QString()) + QStringLiteral("）");
}

void CallHistoryScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape leaves the page only when there is a page to return to; otherwise it is handled as
    // usual.
    if (event->key() == Qt::Key_Escape && canPopPage(this)) {
        Navigator::popPage(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<> CallHistoryScreen::_load()
{
    // An empty optional ends the load with loading still set and the spinner page still current.
    std::optional<QList<CallHistoryEntry>> entries =
            co_await guardedStep(this, CallHistoryRepository::loadAll());
    if (!entries)
        co_return;
    _state.loading = false;
    _show(std::move(*entries));
}

QCoro::Task<> CallHistoryScreen::_confirmRemove(CallHistoryEntry entry)
{
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, removeDialog(entry)));
    // Nothing is removed unless the dialog answers a true bool.
    if (!answer || !isYes(*answer))
        co_return;
    std::optional<TaskOutcome<QList<CallHistoryEntry>>> removed =
            co_await guardedStep(this, outcomeOf(CallHistoryRepository::remove(entry)));
    if (!removed)
        co_return;
    // On failure the shown list is kept; on success the list that the repository returns replaces
    // it wholesale.
    if (removed->failure) {
        _showDeletionFailure(removed->failure);
        co_return;
    }
    _show(std::move(*removed->value));
}

QCoro::Task<> CallHistoryScreen::_confirmClear()
{
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, clearDialog()));
    if (!answer || !isYes(*answer))
        co_return;
    const std::optional<TaskOutcome<void>> cleared =
            co_await guardedStep(this, outcomeOf(CallHistoryRepository::clear()));
    if (!cleared)
        co_return;
    if (cleared->failure) {
        _showDeletionFailure(cleared->failure);
        co_return;
    }
    // clear returns nothing, so the empty list is set here, which also hides the clear button and
    // shows the empty page.
    _show(QList<CallHistoryEntry>());
}

// The log gets the full error text, while the message shown to the user uses the user-facing
// wording.
void CallHistoryScreen::_showDeletionFailure(const std::exception_ptr &failure)
{
    DebugLogger::instance().log(QStringLiteral("CallHistoryScreen: 通話履歴を削除できませんでした"),
                                errorText(failure));
    showAppMessage(this,
                   QStringLiteral("通話履歴を削除できませんでした: ") + userFacingError(failure));
}

void CallHistoryScreen::_show(QList<CallHistoryEntry> entries)
{
    _state.entries = std::move(entries);
    _clearButton->setVisible(!_state.entries.isEmpty());
    // An empty list switches pages without rebuilding, so the old rows stay in the hidden scroll
    // area until entries come back.
    if (_state.entries.isEmpty()) {
        _pages->setCurrentWidget(_emptyPage);
        return;
    }
    _rebuildList();
    _pages->setCurrentWidget(_listPage);
}

void CallHistoryScreen::_rebuildList()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("historyRows"));
    content->setStyleSheet(QStringLiteral("#historyRows { background: white; }"));
    _rows = new QVBoxLayout(content);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    // One now serves all rows, so every row judges "today" against the same moment, even across
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = 0; i < _state.entries.size(); ++i) {
        // Dividers go between rows only, never above the first.
        if (i > 0)
            _rows->addWidget(divider());
        _rows->addWidget(_row(_state.entries.at(i), now));
    }
    // The trailing stretch keeps a short list at the top instead of spreading its rows over the
    // page.
    _rows->addStretch(1);
    // The old rows go with the old content.
    static_cast<QScrollArea *>(_listPage)->setWidget(content);
}

QWidget *CallHistoryScreen::_row(const CallHistoryEntry &entry, const QDateTime &now)
{
    auto *row = new HistoryRow;
    row->setObjectName(QStringLiteral("historyRow"));
    // The row stores the raw number and the missed flag as properties, without the display
    // formatting of shownNumber.
    row->setProperty("number", entry.number());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(14);
    row->setProperty("missed", isMissed(entry));
    const QColor colour = entryColour(entry);
    layout->addWidget(iconLabel(entryIcon(entry), colour, 24));

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *number = new ElidedLabel(shownNumber(entry));
    number->setObjectName(QStringLiteral("historyNumber"));
    number->setStyleSheet(QStringLiteral("color: %1; font-size: 12pt; font-weight: bold;")
                                  .arg(appTheme().bodyLarge.name()));
    titleLine->addWidget(number);
    // The ×N badge appears only for grouped entries, in the entry colour over that colour at alpha
    // 30.
    if (entry.count() > 1) {
        auto *badge = new QLabel(QStringLiteral("×") + QString::number(entry.count()));
        badge->setObjectName(QStringLiteral("historyCount"));
        QColor tint = colour;
        tint.setAlpha(30);
        badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;"
                                            " padding: 1px 7px; font-size: 9pt; font-weight: bold;")
                                     .arg(colour.name(), tint.name(QColor::HexArgb)));
        titleLine->addWidget(badge);
    }
    titleLine->addStretch(1);
    text->addLayout(titleLine);

    QString when = timeText(entry.timestamp(), now);
    // A talk time follows the time when formatCallDuration gives one; with no text from it, only a
    // missed call gets the missed label, and any other call shows just the time.
    if (const std::optional<QString> duration = formatCallDuration(entry.durationSec()))
        when += QStringLiteral(" · ") + *duration;
    else if (isMissed(entry))
        when += QStringLiteral(" · 不在着信");
    auto *whenLabel = new ElidedLabel(when);
    whenLabel->setObjectName(QStringLiteral("historyWhen"));
    whenLabel->setStyleSheet(
            QStringLiteral("color: %1; font-size: 10pt;").arg(appTheme().body.name()));
    text->addWidget(whenLabel);
    const QString repeats = repeatText(entry, now);
    if (!repeats.isEmpty()) {
        auto *repeatLabel = new ElidedLabel(repeats);
        repeatLabel->setObjectName(QStringLiteral("historyRepeats"));
        repeatLabel->setStyleSheet(
                QStringLiteral("color: %1; font-size: 9pt;").arg(appTheme().body.name()));
        text->addWidget(repeatLabel);
    }
    layout->addLayout(text, 1);

    QToolButton *remove = lineIconButton(QStringLiteral("historyRemove"), LineIcon::bin,
                                         appTheme().body, 20, row);
    remove->setToolTip(QStringLiteral("この履歴を削除"));
    layout->addWidget(remove);

    // The entry is captured by value, and _confirmRemove also takes it by value, so the coroutine
    // keeps its own copy even when a later rebuild deletes this row.
    connect(remove, &QToolButton::clicked, this,
            [this, entry] { runUnawaited(_confirmRemove(entry)); });
    const QString chosen = entry.number();
    // Choosing a row pops the page with the stored number, not the shown text, as the page's
    // result.
    connect(row, &ClickableRow::clicked, this,
            [this, chosen] { Navigator::popPage(this, chosen); });
    return row;
}
