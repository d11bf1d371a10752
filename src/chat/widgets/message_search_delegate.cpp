/*
 * Provides a page that searches the messages of one room and hands the chosen message back to the
 * page below it. Each edit of the field starts a search through ChatApiService as a coroutine, and
 * the results replace the rows of a scroll area. The body stack switches between blank, hint,
 * waiting, failure, no-match and hit views, whose indexes follow the View enumeration. A
 * generation counter is bumped for each new search and each clearing, so an answer that arrives
 * late is thrown away. _searched holds the last query sent, so an unchanged query is not sent
 * twice.
 */
#include "chat/widgets/message_search_delegate.h"

#include "chat/services/chat_api_service.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/utf8_text.h"
#include "widgets/centred_label.h"
#include "widgets/clickable_row.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/list_divider.h"
#include "widgets/navigator.h"
#include "widgets/progress_ring.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The number of text lines each hit shows; it also scales the budget passed to ShownText::cut.
constexpr int subtitleLines = 2;

// A word-wrapped text of at most a few lines, the last cut with an ellipsis when it goes on.
class ClampedLabel : public QLabel
{
public:
    // _full keeps the whole text, while the label's own text is replaced by the clamped version on
    // every resize.
    ClampedLabel(const QString &full, int lines, QWidget *parent)
        : QLabel(parent), _full(full), _lines(lines)
    {
        setTextFormat(Qt::PlainText);
        // An Ignored width lets the row set the width, which in turn sets how many lines the text
        // needs.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
        setText(full);
    }

    QSize sizeHint() const override
    {
        // The height follows the lines of the text now shown, plus one pixel; before the first
        // resize, that is the unclamped text.
        const int height = fontMetrics().lineSpacing() * _lineCount() + 1;
        return QSize(QLabel::sizeHint().width(), height);
    }
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(_clamped(width()));
        // The clamped text can have a different line count, so the layout is told to ask for the
        // size hint again.
        updateGeometry();
    }

private:
    int _lineCount() const { return qMax(1, int(text().count(QLatin1Char('\n'))) + 1); }

    // The text broken at `width` into at most `_lines` lines joined by line breaks.
    QString _clamped(int width) const
    {
        // Before the label has a width there is nothing to wrap against, so the whole text is
        // kept.
        if (width <= 0)
            return _full;
        QString flat = _full;
        // Line separators make QTextLayout break where the text had line feeds, within its single
        // paragraph.
        flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(flat, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // On the last allowed line the layout stops, and everything from there to the end,
            // with breaks turned into spaces, is elided into that one line; with 2 lines, the
            // first is taken as wrapped and the second holds the rest.
            if (int(lines.size()) == _lines - 1) {
                const QString rest =
                        flat.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
                lines.append(fontMetrics().elidedText(rest, Qt::ElideRight, width));
                break;
            }
            // Earlier lines drop the separator that ended them and any surrounding spaces, since
            // the join below puts the breaks back as "\n".
            lines.append(flat.mid(line.textStart(), line.textLength())
                                 .remove(QChar::LineSeparator)
                                 .trimmed());
        }
        layout.endLayout();
        return lines.join(QLatin1Char('\n'));
    }

    QString _full;
    int _lines;
};

// A round, borderless icon button of the search bar.
QToolButton *barButton(const QString &name, LineIcon icon, const QString &tooltip, QWidget *parent)
{
    QToolButton *button = lineIconButton(name, icon, appTheme().navy, 22, parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    // A 40-pixel square with a 20-pixel radius makes the hover background a circle.
    button->setFixedSize(40, 40);
    button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 20px; background: none; }"
                           "QToolButton:hover { background: rgba(33, 58, 112, 20); }"));
    return button;
}

QLabel *greyCentred(const QString &content, const QString &name, QWidget *parent)
{
    return centredLabel(content, name,
                        QStringLiteral("color: %1; font-size: 14px;").arg(Palette::greyText.name()),
                        parent);
}

} // namespace

MessageSearchDelegate::MessageSearchDelegate(qint64 roomId, QWidget *parent)
    : QWidget(parent), _roomId(roomId)
{
    setObjectName(QStringLiteral("MessageSearchPage"));
    // WA_StyledBackground lets the style sheet's background paint on this plain QWidget.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MessageSearchPage { background: %1; }")
                          .arg(appTheme().surface.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#searchBar { background: %1; border-bottom: 1px solid "
                                      "#E4DCCB; }")
                               .arg(appTheme().beige.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 6, 8, 6);
    row->setSpacing(4);
    row->addWidget(_buildLeading());
    _field = new QLineEdit(bar);
    _field->setObjectName(QStringLiteral("searchField"));
    _field->setPlaceholderText(QStringLiteral("検索"));
    _field->setFrame(false);
    _field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 16px;"
                                         " color: %1; padding: 6px 4px; }")
                                  .arg(appTheme().bodyLarge.name()));
    row->addWidget(_field, 1);
    row->addWidget(_buildActions());
    column->addWidget(bar);
    column->addWidget(_buildBody(), 1);

    // textEdited fires only for the user's edits, so clearing the field from code does not start a
    // search by itself.
    connect(_field, &QLineEdit::textEdited, this, &MessageSearchDelegate::_onQueryEdited);
    connect(_field, &QLineEdit::returnPressed, this, &MessageSearchDelegate::_onSubmitted);
    setFocusProxy(_field);
    // With the field still empty, this shows the hint view at the start.
    _buildSuggestions();
}

void MessageSearchDelegate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page opens ready to type: when it takes the place of a page that had the keyboard,
    // the focus would otherwise fall to the first button of this one.
    _field->setFocus(Qt::OtherFocusReason);
}

QString MessageSearchDelegate::shortTime(const std::optional<QString> &createdAt)
{
    if (!createdAt)
        return QString();
    // A missing or unparsable time gives an empty label; a valid one is shown in local time as
    // month/day hour:minute.
    const QDateTime time = QDateTime::fromString(*createdAt, Qt::ISODateWithMs);
    if (!time.isValid())
        return QString();
    return time.toLocalTime().toString(QStringLiteral("MM/dd HH:mm"));
}

QWidget *MessageSearchDelegate::_buildLeading()
{
    QToolButton *back =
            barButton(QStringLiteral("searchBack"), LineIcon::arrowBack, utf8Text("戻る"), this);
    // Pops without a value, whereas a click on a hit passes the message.
    connect(back, &QToolButton::clicked, this, [this] { Navigator::popPage(this); });
    return back;
}

QWidget *MessageSearchDelegate::_buildActions()
{
    _clear = barButton(QStringLiteral("searchClear"), LineIcon::close, utf8Text("クリア"), this);
    _clear->hide();
    connect(_clear, &QToolButton::clicked, this, [this] {
        _field->clear();
        _field->setFocus();
        // clear() from code emits no textEdited, so the handler is called directly to hide this
        // button and reset the view.
        _onQueryEdited();
    });
    return _clear;
}

QWidget *MessageSearchDelegate::_buildBody()
{
    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("searchBody"));
    _nothingView = new QWidget(_body);
    _nothingView->setObjectName(QStringLiteral("searchNothing"));
    _hintView = greyCentred(utf8Text("キーワードを入力してください"), QStringLiteral("searchHint"),
                            _body);
    _waitingView = new QWidget(_body);
    _waitingView->setObjectName(QStringLiteral("searchWaiting"));
    auto *waiting = new QVBoxLayout(_waitingView);
    waiting->addStretch(1);
    waiting->addWidget(new ProgressRing(appTheme().navy, 28, _waitingView), 0, Qt::AlignHCenter);
    waiting->addStretch(1);
    _failedView = centredLabel(QString(), QStringLiteral("searchFailed"),
                               QStringLiteral("color: %1; font-size: 14px; padding: 24px;")
                                       .arg(appTheme().body.name()),
                               _body);
    _emptyView = greyCentred(utf8Text("一致するメッセージはありません"),
                             QStringLiteral("searchEmpty"), _body);

    auto *scroll = new QScrollArea(_body);
    scroll->setObjectName(QStringLiteral("searchHits"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("searchHitList"));
    _hitRows = new QVBoxLayout(content);
    _hitRows->setContentsMargins(0, 0, 0, 0);
    _hitRows->setSpacing(0);
    // The trailing stretch keeps the rows at the top; _showHits inserts rows before it and removes
    // everything but it.
    _hitRows->addStretch(1);
    scroll->setWidget(content);
    _hitsView = scroll;

    // In the order of View.
    for (QWidget *view : {_nothingView, _hintView, _waitingView,
                          static_cast<QWidget *>(_failedView), _emptyView, _hitsView})
        _body->addWidget(view);
    return _body;
}

QWidget *MessageSearchDelegate::_buildHitRow(const Message &hit)
{
    auto *row = new ClickableRow;
    row->setObjectName(QStringLiteral("searchHit"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(14);
    auto *icon = new QLabel(row);
    icon->setPixmap(lineIconPixmap(LineIcon::chatBubble, appTheme().body, 22));
    icon->setFixedSize(22, 22);
    line->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *sender = new ElidedLabel(hit.sender(), row);
    sender->setObjectName(QStringLiteral("searchHitSender"));
    sender->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: %1;")
                                  .arg(appTheme().bodyLarge.name()));
    texts->addWidget(sender);
    // Two lines never show more than two lines' worth of the text.
    const QString content = hit.content().isEmpty()
            ? utf8Text("📎 添付ファイル")
            : ShownText::cut(hit.content(),
                             ShownText::Budget{subtitleLines * ShownText::lineBudget.cost,
                                               subtitleLines * ShownText::lineBudget.units});
    auto *subtitle = new ClampedLabel(content, subtitleLines, row);
    subtitle->setObjectName(QStringLiteral("searchHitText"));
    subtitle->setAccessibleName(content);
    subtitle->setStyleSheet(
            QStringLiteral("font-size: 14px; color: %1;").arg(appTheme().body.name()));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);

    auto *time = new QLabel(shortTime(hit.createdAt()), row);
    time->setObjectName(QStringLiteral("searchHitTime"));
    time->setStyleSheet(
            QStringLiteral("font-size: 12px; color: %1;").arg(Palette::greyText.name()));
    line->addWidget(time, 0, Qt::AlignVCenter);

    // The row keeps its own copy of the message for the click, which pops the page with it as an
    // optional Message.
    connect(row, &ClickableRow::clicked, this, [this, hit] {
        Navigator::popPage(this, QVariant::fromValue(std::optional<Message>(hit)));
    });
    return row;
}

void MessageSearchDelegate::_onQueryEdited()
{
    _clear->setVisible(!_field->text().isEmpty());
    // Each edit goes straight on to a search or to the hint, without waiting for typing to pause.
    _buildSuggestions();
}

void MessageSearchDelegate::_onSubmitted()
{
    _buildResults();
}

void MessageSearchDelegate::_buildSuggestions()
{
    if (_field->text().trimmed().isEmpty()) {
        // Whatever is still under way is no longer wanted.
        ++_generation;
        _searched.reset();
        _show(View::hint);
        return;
    }
    _buildResults();
}

void MessageSearchDelegate::_buildResults()
{
    const QString query = _field->text().trimmed();
    // Enter after typing, or a blank added at an end, asks nothing more for the query whose
    // answer is on its way or shown; after a failure it asks again.
    if (!query.isEmpty() && _searched == query && _body->currentIndex() != int(View::failed))
        return;
    // The counter is bumped before the empty check, so Enter on a blank field also drops any
    // search still under way; "abc" followed by "abc " trims to the same query and returns above
    // without a bump.
    const int generation = ++_generation;
    if (query.isEmpty()) {
        _searched.reset();
        // Enter on a blank field shows the blank view, not the hint that editing down to blank
        // shows.
        _show(View::nothing);
        return;
    }
    _searched = query;
    _show(View::waiting);
    // The coroutine runs on its own; this method returns at once, leaving the waiting view shown.
    runUnawaited(_search(generation, _roomId, query));
}

// roomId and query are taken by value, so the coroutine frame holds its own copies across the
// suspension.
QCoro::Task<> MessageSearchDelegate::_search(int generation, qint64 roomId, QString query)
{
    // The QPointer tells whether the page was destroyed while the request was awaited; it is
    // checked before any member is touched.
    QPointer<MessageSearchDelegate> self(this);
    const TaskOutcome<QList<Message>> outcome =
            co_await outcomeOf(ChatApiService::searchMessages(roomId, query));
    // An answer for a query that has been replaced, or that arrives after the field was cleared,
    // is dropped so it cannot overwrite newer views.
    if (!self || generation != _generation)
        co_return;
    if (outcome.failure)
        _showFailure(outcome.failure);
    else
        _showHits(*outcome.value);
}

void MessageSearchDelegate::_showHits(const QList<Message> &hits)
{
    // Old rows and dividers are deleted, keeping only the last layout item, which is the stretch.
    while (_hitRows->count() > 1) {
        QLayoutItem *item = _hitRows->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (hits.isEmpty()) {
        _show(View::empty);
        return;
    }
    int at = 0;
    for (const Message &hit : hits) {
        // Dividers go between rows, never before the first: three hits give row, divider, row,
        // divider, row at indexes 0..4, followed by the stretch.
        if (at > 0)
            _hitRows->insertWidget(at++, listDivider());
        _hitRows->insertWidget(at++, _buildHitRow(hit));
    }
    _show(View::hits);
}

void MessageSearchDelegate::_showFailure(const std::exception_ptr &failure)
{
    // The text shown is the fixed prefix followed by what userFacingError gives for the exception.
    _failedView->setText(utf8Text("検索に失敗しました: ") + userFacingError(failure));
    _show(View::failed);
}

void MessageSearchDelegate::_show(View view)
{
    // The views stand in the stack in the order of the enumeration.
    _body->setCurrentIndex(int(view));
}
