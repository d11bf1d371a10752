/*
 * Shows one feedback thread as chat bubbles and lets the user reply under it. The constructor
 * builds a stack of loading, failed and list pages plus the reply box, then starts _load. _load
 * fetches the thread and either shows the failed page or lets _showThread rebuild the list. The
 * reply inputs live in _reply, and _showReplyState copies them into the widgets after every
 * change. _send posts the reply with an optional masked debug log and the chosen screenshots, then
 * clears the inputs and reloads the thread.
 */
#include "feedback/feedback_thread_screen.h"

#include "feedback/debug_log_collection.h"
#include "feedback/feedback_thread_service.h"
#include "feedback/screenshot_picker.h"
#include "theme/app_theme.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "widgets/app_bar.h"
#include "widgets/app_message.h"
#include "widgets/centred_label.h"
#include "widgets/centred_page.h"
#include "widgets/line_icon.h"
#include "widgets/list_divider.h"
#include "widgets/navigator.h"
#include "widgets/progress_ring.h"
#include "widgets/wrapped_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The reply field grows with its text only up to this many lines.
constexpr int maxReplyLines = 4;

QString repliedText()
{
    return QStringLiteral("返信を送信しました");
}

QString imageButtonText(qsizetype count)
{
    // Example: 0 gives the bare label, and 2 gives the label followed by " 2".
    return count == 0 ? QStringLiteral("画像") : QStringLiteral("画像 ") + QString::number(count);
}

// The failure's text for the banner, without a leading "Exception: ".
QString bannerText(const std::exception_ptr &failure)
{
    QString text = errorText(failure);
    // Example: "Exception: timeout" becomes "timeout"; any other text passes through unchanged.
    if (text.startsWith(QLatin1String("Exception: ")))
        text = text.mid(int(qstrlen("Exception: ")));
    return text;
}

QLabel *bubbleLine(const QString &name, const QString &text, const QString &style)
{
    // Plain text format keeps message bodies from the hub from being read as rich text.
    auto *label = new WrappedLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(style);
    return label;
}

// A light tint of the navy accent, as own chat bubbles have.
QColor staffTint()
{
    return appTheme().customColors.myBubble;
}

// As wide as its longest line needs, up to the bubble's limit.
int bubbleWidthFor(const QList<QLabel *> &lines, int limit)
{
    // Each label is polished before measuring, so its stylesheet font size is in effect. Every
    // line of every label is measured.
    int widest = 0;
    for (QLabel *line : lines) {
        line->ensurePolished();
        for (const QString &part : line->text().split(QLatin1Char('\n')))
            widest = qMax(widest, line->fontMetrics().horizontalAdvance(part));
    }
    // The added 24 matches the bubble's 12px left and right margins, plus 4 more. Example: a
    // widest line of 200 gives 228, or the limit if that is smaller.
    return qMin(limit, widest + 24 + 4);
}
} // namespace

FeedbackThreadScreen::FeedbackThreadScreen(qint64 threadId, QWidget *parent)
    : QWidget(parent),
      _threadId(threadId),
      _pages(new QStackedWidget),
      _loadingPage(centredPage(new ProgressRing(appTheme().navy, 28))),
      _failedPage(centredPage(centredLabel(
              QStringLiteral(
                      "お問い合わせを取得できませんでした。時間をおいて再度お試しください。"),
              QStringLiteral("threadFailedText"), QStringLiteral("color: grey; font-size: 11pt;"),
              nullptr))),
      _listPage(new QScrollArea),
      _text(new QPlainTextEdit),
      _attachLog(new QCheckBox(QStringLiteral("デバッグログを添付"))),
      _imageButton(new QPushButton),
      _sendButton(lineIconButton(QStringLiteral("send-reply"), LineIcon::send, appTheme().navy, 24,
                                 nullptr)),
      _sendRing(new ProgressRing(appTheme().navy, 20, _sendButton))
{
    setObjectName(QStringLiteral("FeedbackThreadScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#FeedbackThreadScreen { background: %1; }")
                          .arg(appTheme().beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("お問い合わせ"), this, this));
    _listPage->setObjectName(QStringLiteral("threadMessages"));
    _listPage->setWidgetResizable(true);
    _listPage->setFrameShape(QFrame::NoFrame);
    _pages->addWidget(_loadingPage);
    _pages->addWidget(_failedPage);
    _pages->addWidget(_listPage);
    layout->addWidget(_pages, 1);
    layout->addWidget(listDivider());
    layout->addWidget(_replyBox());
    // Brings the widgets in line with the default _reply before anything is shown.
    _showReplyState();
    // Not awaited; _load itself switches to the loading page before its first await.
    runUnawaited(_load());
}

void FeedbackThreadScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape leaves only when there is a page to pop back to. Otherwise the key goes to the base
    // class.
    if (event->key() == Qt::Key_Escape && canPopPage(this)) {
        Navigator::popPage(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget *FeedbackThreadScreen::_replyBox()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("replyBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#replyBox { background: white; }"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    _text->setObjectName(QStringLiteral("replyText"));
    _text->setPlaceholderText(QStringLiteral("返信を入力"));
    _text->setTabChangesFocus(true);
    _text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border-radius: 12px;"
                                        " padding: 6px 10px; }")
                                 .arg(appTheme().beige.name()));
    // A QPlainTextEdit's document reports its height in lines. The count is clamped to 1 through
    // maxReplyLines and turned into pixels, with 24 added for room around the text. Example: six
    // lines are clamped to four.
    const auto fitHeight = [this] {
        const int lines = qBound(1, int(_text->document()->size().height()), maxReplyLines);
        _text->setFixedHeight(lines * _text->fontMetrics().lineSpacing() + 24);
    };
    connect(_text, &QPlainTextEdit::textChanged, this, fitHeight);
    // Run once so the empty field starts at a one-line height.
    fitHeight();
    layout->addWidget(_text);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _attachLog->setObjectName(QStringLiteral("attach-debug-log"));
    _attachLog->setCursor(Qt::PointingHandCursor);
    _attachLog->setStyleSheet(QStringLiteral("color: %1; font-size: 10pt;"
                                             " QCheckBox::indicator:checked { background: %2; }")
                                      .arg(appTheme().bodyLarge.name(), appTheme().navy.name()));
    // The switch writes straight into _reply, so the send uses whatever it shows.
    connect(_attachLog, &QCheckBox::toggled, this, [this](bool on) { _reply.attachDebugLog = on; });
    row->addWidget(_attachLog);
    _imageButton->setObjectName(QStringLiteral("replyImages"));
    _imageButton->setProperty("flat", true);
    _imageButton->setCursor(Qt::PointingHandCursor);
    _imageButton->setIcon(lineIcon(LineIcon::image, appTheme().navy, 18));
    _imageButton->setStyleSheet(
            QStringLiteral("QPushButton { padding: 4px 8px; font-size: 10pt; }"));
    connect(_imageButton, &QPushButton::clicked, this,
            [this] { runUnawaited(_pickScreenshots()); });
    row->addWidget(_imageButton);
    row->addStretch(1);
    _sendButton->setToolTip(QStringLiteral("送信"));
    _sendButton->setFixedSize(36, 36);
    // The ring is a child of the send button, placed over its middle and hidden until a reply is
    // being sent.
    _sendRing->move(8, 8);
    _sendRing->hide();
    connect(_sendButton, &QToolButton::clicked, this, [this] { runUnawaited(_send()); });
    row->addWidget(_sendButton);
    layout->addLayout(row);
    return box;
}

void FeedbackThreadScreen::_showReplyState()
{
    _imageButton->setText(imageButtonText(_reply.screenshots.size()));
    {
        // Blocking signals keeps setChecked from calling the toggled handler while the state is
        // written back.
        const QSignalBlocker quiet(_attachLog);
        _attachLog->setChecked(_reply.attachDebugLog);
    }
    // While sending, the button is disabled and its icon is removed so that only the ring shows.
    _sendButton->setEnabled(!_reply.sending);
    _sendButton->setIcon(_reply.sending ? QIcon() : lineIcon(LineIcon::send, appTheme().navy, 24));
    _sendRing->setVisible(_reply.sending);
}

QCoro::Task<> FeedbackThreadScreen::_load()
{
    // Each call takes a new generation. When a newer _load starts meanwhile, such as the reload
    // after a reply, this call's result is stale and dropped.
    const int generation = ++_loadGeneration;
    _pages->setCurrentWidget(_loadingPage);
    const std::optional<TaskOutcome<FeedbackThread>> outcome =
            co_await guardedStep(this, outcomeOf(FeedbackThreadService::show(_threadId)));
    // An empty optional from guardedStep means nothing is to be shown, so the pages are left
    // alone.
    if (!outcome || generation != _loadGeneration)
        co_return;
    if (outcome->failure) {
        _pages->setCurrentWidget(_failedPage);
        co_return;
    }
    _showThread(*outcome->value);
}

void FeedbackThreadScreen::_showThread(const FeedbackThread &thread)
{
    // A new content widget each time. setWidget on the scroll area replaces the previous one and
    // deletes it.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("threadBubbles"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    for (const FeedbackThreadMessage &message : thread.messages()) {
        auto *line = new QHBoxLayout;
        QWidget *bubble = _bubble(message);
        // The support team on the right, the user on the left.
        if (!message.fromUser())
            line->addStretch(1);
        line->addWidget(bubble);
        if (message.fromUser())
            line->addStretch(1);
        column->addLayout(line);
    }
    column->addStretch(1);
    _listPage->setWidget(content);
    _pages->setCurrentWidget(_listPage);
    // The newest message in view once the layout has settled.
    QPointer<QScrollArea> list = _listPage;
    QTimer::singleShot(0, this, [list] {
        if (list)
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    });
}

QWidget *FeedbackThreadScreen::_bubble(const FeedbackThreadMessage &message)
{
    auto *bubble = new QWidget;
    bubble->setObjectName(message.fromUser() ? QStringLiteral("userBubble")
                                             : QStringLiteral("staffBubble"));
    bubble->setAttribute(Qt::WA_StyledBackground);
    // User bubbles get a fixed light grey. HexArgb carries any alpha of the theme tint into the
    // stylesheet.
    const QColor background = message.fromUser() ? QColor(0xEE, 0xEE, 0xEE) : staffTint();
    bubble->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                                  .arg(bubble->objectName(), background.name(QColor::HexArgb)));
    auto *layout = new QVBoxLayout(bubble);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);
    const QString bodyStyle =
            QStringLiteral("color: %1; font-size: 11pt;").arg(appTheme().bodyLarge.name());
    const QString noteStyle =
            QStringLiteral("color: %1; font-size: 9pt;").arg(appTheme().body.name());
    // As much of the text as a chat row shows.
    layout->addWidget(bubbleLine(QStringLiteral("bubbleBody"),
                                 ShownText::breakable(ShownText::shownMessage(message.body())),
                                 bodyStyle));
    if (message.hasDebugLog())
        layout->addWidget(bubbleLine(QStringLiteral("bubbleDebugLog"),
                                     QStringLiteral("デバッグログを添付しました"), noteStyle));
    if (!message.screenshots().isEmpty())
        layout->addWidget(bubbleLine(QStringLiteral("bubbleScreenshots"),
                                     QStringLiteral("画像 ")
                                             + QString::number(message.screenshots().size())
                                             + QStringLiteral(" 枚を添付しました"),
                                     noteStyle));
    QLabel *sender =
            bubbleLine(QStringLiteral("bubbleSender"),
                       message.fromUser() ? QStringLiteral("あなた") : QStringLiteral("運営"),
                       noteStyle + QStringLiteral(" font-weight: bold;"));
    layout->addWidget(sender);
    // A wrapping label asks for a narrow width of its own; the bubble is as wide as its longest
    // line, up to the bubble width.
    bubble->setFixedWidth(bubbleWidthFor(bubble->findChildren<QLabel *>(), bubbleWidth));
    return bubble;
}

QCoro::Task<> FeedbackThreadScreen::_pickScreenshots()
{
    // A failing picker is left to the application's error guard.
    std::optional<QList<PickedFile>> picked = co_await guardedStep(
            this, pickScreenshots(FeedbackThreadService::maxScreenshots, this));
    // Cancelling or picking nothing keeps the earlier choice. A non-empty pick replaces the list
    // rather than adding to it.
    if (!picked || picked->isEmpty())
        co_return;
    _reply.screenshots = std::move(*picked);
    _showReplyState();
}

QCoro::Task<> FeedbackThreadScreen::_send()
{
    const QString text = _text->toPlainText().trimmed();
    // Whitespace-only text is never sent, and a click while a reply is already sending is ignored.
    if (text.isEmpty() || _reply.sending)
        co_return;
    _reply.sending = true;
    _showReplyState();
    // Copied before the await, so changing the switch or screenshots during the send does not
    // alter this reply.
    const bool withLog = _reply.attachDebugLog;
    const QList<PickedFile> screenshots = _reply.screenshots;
    const std::optional<TaskOutcome<void>> outcome =
            co_await guardedStep(this,
                                 outcomeOf([](qint64 id, QString body, bool attachLog,
                                              QList<PickedFile> files) -> QCoro::Task<> {
                                     std::optional<QString> log;
                                     if (attachLog)
                                         log = co_await collectMaskedDebugLog();
                                     co_await FeedbackThreadService::reply(id, body, log, files);
                                 }(_threadId, text, withLog, screenshots)));
    if (!outcome)
        co_return;
    _reply.sending = false;
    // On failure the text, switch and screenshots stay as they were so the user can send again;
    // the banner shows the error.
    if (outcome->failure) {
        _showReplyState();
        showAppMessage(this, bannerText(outcome->failure));
        co_return;
    }
    // After success every input resets, including the log switch back to off. The thread then
    // reloads so the new reply appears in the list.
    _text->clear();
    _reply.attachDebugLog = false;
    _reply.screenshots.clear();
    _showReplyState();
    runUnawaited(_load());
    showAppMessage(this, repliedText());
}
