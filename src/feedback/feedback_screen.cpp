/*
 * Builds the feedback form and sends it. The form's choices sit in _state: the widgets write the
 * category and the switches into it through their signals, and _showScreenshots and _showControls
 * redraw the thumbnail strip and the enabled states from it after each change. _pickScreenshots
 * and _submit are coroutines kept single by the picking and submitting flags. _submit checks the
 * message and hands copies of the state to sendReport, which joins the registration summary, the
 * masked debug log and the newest call into one text and calls FeedbackService::submit; on success
 * the page pops.
 */
#include "feedback/feedback_screen.h"

#include "build_config.h"
#include "feedback/call_history_attachment.h"
#include "feedback/debug_log_collection.h"
#include "feedback/feedback_service.h"
#include "feedback/screenshot_picker.h"
#include "feedback/screenshot_thumb.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/call_history_repository.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "variant/app_variant.h"
#include "widgets/app_bar.h"
#include "widgets/app_message.h"
#include "widgets/busy_button.h"
#include "widgets/flow_layout.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSysInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Caps the form column's width in wide windows.
constexpr int columnWidth = 480;
// The message box grows with its text between three and eight visual lines; see _fitMessageHeight.
constexpr int maxMessageLines = 8;
constexpr int minMessageLines = 3;

struct Category
{
    // value is what the report sends as the category; label is the chip's text, decoded as UTF-8.
    const char *value;
    const char *label;
};

constexpr Category categories[] = {
        {"request", "要望"},   {"consultation", "相談"}, {"setup_support", "設定サポート依頼"},
        {"bug", "不具合報告"}, {"other", "その他"},
};

QString emptyMessageText()
{
    return QStringLiteral("メッセージを入力してください。");
}

QString sentText()
{
    return QStringLiteral("お問い合わせを送信しました。ありがとうございます。");
}

QString sendFailedFallback()
{
    return QStringLiteral("送信に失敗しました。時間をおいて再度お試しください。");
}

QString pickFailedFallback()
{
    return QStringLiteral("画像を読み込めませんでした。");
}

QString unusableScreenshotsText()
{
    return QStringLiteral("画像を読み込めませんでした。別の画像でお試しください。");
}

QString tooManyScreenshotsText()
{
    return QStringLiteral("画像は最大 3 枚までです。");
}

QLabel *textLabel(const QString &name, const QString &text, const QString &style)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QString bodyStyle(int points)
{
    return QStringLiteral("color: %1; font-size: %2pt;")
            .arg(appTheme().bodyLarge.name())
            .arg(points);
}

QString noteStyle()
{
    return QStringLiteral("color: %1; font-size: 9pt;").arg(appTheme().body.name());
}

QString chipStyle()
{
    const QString navy = appTheme().navy.name();
    return QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1;"
                          " border-radius: 14px; padding: 4px 12px; font-size: 10pt;"
                          " font-weight: normal; }"
                          "QPushButton:checked { background: %1; color: white; }"
                          "QPushButton:disabled { border-color: #B0B0B0; color: #9E9E9E; }"
                          "QPushButton:checked:disabled { background: #9E9E9E; color: white; }")
            .arg(navy);
}

// A picked file can be attached only with its bytes or with a path to read them from.
bool usable(const PickedFile &file)
{
    return file.bytes.has_value() || file.path.has_value();
}

void logPresenceRefreshSkipped(const std::exception_ptr &error)
{
    DebugLogger::instance().log(QStringLiteral("[org-status] presence refresh skipped: ")
                                + errorText(error));
}

void logUnusablePick(qsizetype count)
{
    DebugLogger::instance().log(
            QStringLiteral("feedback: 画像を選択したが bytes/path が無く添付できない count=")
            + QString::number(count));
}

void logAttached(qsizetype count)
{
    DebugLogger::instance().log(QStringLiteral("feedback: スクリーンショット ")
                                + QString::number(count) + QStringLiteral(" 枚を添付"));
}

// The endpoint of the account that is active now, or none.
std::optional<SipEndpointInfo> activeEndpoint(const QList<SipAccount> &accounts)
{
    // None when no account is stored as active, or when none of the loaded accounts has that id.
    const std::optional<QString> activeId = AccountRepository::loadActiveId();
    for (const SipAccount &account : accounts) {
        if (activeId && account.id() == *activeId)
            return SipEndpointInfo::fromAccount(account);
    }
    return std::nullopt;
}

// Brings the registration picture up to the moment of the report: the active account as it is
// selected now (the picture's own entry is written only when the phone screen starts), and the
// organisation part when nothing has evaluated it yet. A failure only costs that part of the
// summary.
QCoro::Task<> refreshRegistrationPicture()
{
    // Any exception from loading or refreshing is logged and swallowed, so the report is still
    // sent with whatever summary is there.
    try {
        const QList<SipAccount> accounts = co_await AccountRepository::loadAll();
        SipRegistrationStatus::setActive(activeEndpoint(accounts));
        SipRegistrationStatus::refreshOrgPresenceIfNeeded(accounts);
    } catch (...) {
        logPresenceRefreshSkipped(std::current_exception());
    }
}

std::optional<QString> deviceInfo(bool attachLog, bool attachCall)
{
    // Device details go only with a report that already attaches a log or a call; otherwise none
    // are sent.
    if (!attachLog && !attachCall)
        return std::nullopt;
    // QSysInfo::productVersion gives the operating system's version string, placed after the fixed
    // prefix.
    return QStringLiteral("macos ") + QSysInfo::productVersion();
}

// Everything after the check of the message: the attachments are gathered and the report
// sent. It never touches the form, which may close meanwhile.
QCoro::Task<> sendReport(QString message, QString category, bool attachLog, bool attachCall,
                         QList<PickedFile> screenshots)
{
    std::optional<QString> log;
    if (attachLog) // before the steps below, whose own log lines stay out of the report
        log = co_await collectMaskedDebugLog();
    co_await refreshRegistrationPicture();
    // The report text is built as the summary, then the log, then the call block, each separated
    // by a blank line; any part that is absent or empty is left out.
    QString text = SipRegistrationStatus::summary();
    if (log && !log->isEmpty())
        text += QStringLiteral("\n\n") + *log;
    if (attachCall) {
        // Loaded only when the call switch is on, since the block carries the other party's
        // number.
        const QList<CallHistoryEntry> entries = co_await CallHistoryRepository::loadAll();
        const std::optional<QString> block = formatLatestCallHistoryForFeedback(entries);
        if (block)
            text += QStringLiteral("\n\n") + *block;
    }
    const QString version = QString::fromLatin1(BuildConfig::version);
    const std::optional<QString> device = deviceInfo(attachLog, attachCall);
    const QString flavor = AppVariant::currentName();
    // Failures propagate from here; _submit shows them from its outcome.
    co_await FeedbackService::submit(message, category, text, device, version, flavor, screenshots);
}

} // namespace

FeedbackScreen::FeedbackScreen(QWidget *parent)
    : QWidget(parent),
      _categories(new QButtonGroup(this)),
      _message(new QPlainTextEdit),
      _counter(new QLabel),
      _attachmentCount(new QLabel),
      _strip(nullptr),
      _addTile(nullptr),
      _logSwitch(new QCheckBox(QStringLiteral("デバッグログを添付"))),
      _callSwitch(new QCheckBox(QStringLiteral("最新の通話履歴を1件添付"))),
      _send(new BusyButton(QStringLiteral("送信")))
{
    setObjectName(QStringLiteral("FeedbackScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
            QStringLiteral("#FeedbackScreen { background: %1; }").arg(appTheme().beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("お問い合わせ"), this, this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("feedbackScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("feedbackBody"));
    body->setStyleSheet(
            QStringLiteral("#feedbackBody { background: %1; }").arg(appTheme().beige.name()));
    auto *centring = new QHBoxLayout(body);
    centring->setContentsMargins(16, 16, 16, 24);
    auto *column = new QWidget(body);
    column->setObjectName(QStringLiteral("feedbackColumn"));
    column->setMaximumWidth(columnWidth);
    centring->addWidget(column);
    scroll->setWidget(body);

    auto *content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(textLabel(
            QStringLiteral("feedbackIntro"),
            QStringLiteral("バグ報告・ご要望などをお送りください。担当より追ってご連絡します。"),
            bodyStyle(11)));
    content->addSpacing(20);
    content->addWidget(_buildCategories());
    content->addSpacing(16);
    content->addWidget(_buildMessageField());
    content->addSpacing(20);
    // Creates _strip and _addTile, which start as null, so it must run before _showScreenshots at
    // the end of the constructor.
    content->addWidget(_buildAttachmentsSection());
    content->addSpacing(20);
    // The object name is set before _buildSwitch, which names the explanation after it.
    _logSwitch->setObjectName(QStringLiteral("attachDebugLogSwitch"));
    // The switches start from the defaults in _state and write back into it when toggled, through
    // the connections below.
    _logSwitch->setChecked(_state.attachDebugLog);
    content->addWidget(_buildSwitch(
            _logSwitch,
            QStringLiteral(
                    "不具合の解決に役立ちます。電話番号や認証情報は自動でマスクされます。")));
    content->addSpacing(12);
    _callSwitch->setObjectName(QStringLiteral("attachNewestCallSwitch"));
    _callSwitch->setChecked(_state.attachNewestCall);
    content->addWidget(_buildSwitch(
            _callSwitch,
            QStringLiteral(
                    "発信・着信の不具合調査に役立ちます。直近 1 件のみ（相手番号・日時・発着信・"
                    "通話時間）を送信します。通話相手の番号を含むため既定はオフです。")));
    content->addSpacing(24);
    _send->setObjectName(QStringLiteral("feedbackSend"));
    _send->setMinimumHeight(44);
    content->addWidget(_send);
    content->addStretch(1);

    connect(_logSwitch, &QCheckBox::toggled, this, [this](bool on) { _state.attachDebugLog = on; });
    connect(_callSwitch, &QCheckBox::toggled, this,
            [this](bool on) { _state.attachNewestCall = on; });
    connect(_send, &QPushButton::clicked, this, [this] { runUnawaited(_submit()); });
    // Fills the strip with the add tile and sets the counter and the enabled states for the first
    // time.
    _showScreenshots();
}

void FeedbackScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the form only when canPopPage allows it.
    if (event->key() == Qt::Key_Escape && canPopPage(this)) {
        Navigator::popPage(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget *FeedbackScreen::_buildCategories()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(textLabel(QStringLiteral("categoryHeading"), QStringLiteral("種別"),
                                bodyStyle(11) + QStringLiteral(" font-weight: bold;")));
    // The chips wrap onto a second line in a narrow window.
    auto *chips = new FlowLayout(8, 8);
    for (const Category &category : categories) {
        auto *chip = new QPushButton(QString::fromUtf8(category.label));
        chip->setObjectName(QStringLiteral("categoryChip"));
        chip->setProperty("value", QString::fromLatin1(category.value));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chipStyle());
        // A chip starts checked only when its value equals _state.category; with no match, none is
        // checked.
        chip->setChecked(_state.category == QLatin1String(category.value));
        _categories->addButton(chip);
        chips->addWidget(chip);
    }
    layout->addLayout(chips);
    // Exclusive, so checking one chip unchecks the rest; the clicked chip's value becomes the
    // category.
    _categories->setExclusive(true);
    connect(_categories, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *chip) {
        _state.category = chip->property("value").toString();
    });
    return box;
}

QWidget *FeedbackScreen::_buildMessageField()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    _message->setObjectName(QStringLiteral("feedbackMessage"));
    _message->setPlaceholderText(
            QStringLiteral("例: 設定画面が開けない、ボタンを押しても反応しない"));
    _message->setTabChangesFocus(true);
    _message->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 12px;"
                                           " border: 1px solid #D6CCB8; padding: 8px 10px; }"));
    layout->addWidget(_message);
    _counter->setObjectName(QStringLiteral("feedbackCounter"));
    _counter->setAlignment(Qt::AlignRight);
    _counter->setStyleSheet(noteStyle());
    layout->addWidget(_counter);
    connect(_message, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = _message->toPlainText();
        // QString::size counts UTF-16 units, so both the limit and the counter count a surrogate
        // pair as two.
        if (text.size() > maxMessageLength) {
            // Keeps the first characters, as a limited field does while typing or pasting.
            const QSignalBlocker quiet(_message);
            // The blocker stops setPlainText from firing textChanged again inside this handler.
            // The cursor is then put back at the end, since setPlainText moves it to the start.
            _message->setPlainText(text.left(maxMessageLength));
            _message->moveCursor(QTextCursor::End);
        }
        _counter->setText(QString::number(_message->toPlainText().size()) + QLatin1Char('/')
                          + QString::number(maxMessageLength));
        // Runs on every change, so the box grows and shrinks with the wrapped text.
        _fitMessageHeight();
    });
    _counter->setText(QStringLiteral("0/") + QString::number(maxMessageLength));
    // Sizes the empty box to the three-line minimum.
    _fitMessageHeight();
    return box;
}

void FeedbackScreen::_fitMessageHeight()
{
    const int lineHeight = _message->fontMetrics().lineSpacing();
    int lines = 0;
    // Counts visual lines: each paragraph block adds its wrapped line count, and at least one even
    // when it is not laid out yet. For example, a one-line paragraph and one wrapped onto four
    // give five lines; ten lines are capped at eight, and one is raised to three.
    for (QTextBlock block = _message->document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = qBound(minMessageLines, lines, maxMessageLines);
    const QMargins margins = _message->contentsMargins();
    // The height is the line count times the line spacing, plus the contents margins and 24 more
    // pixels.
    _message->setFixedHeight(lines * lineHeight + margins.top() + margins.bottom() + 24);
}

QWidget *FeedbackScreen::_buildAttachmentsSection()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("attachmentsSection"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *heading = new QHBoxLayout;
    heading->addWidget(textLabel(QStringLiteral("attachmentsHeading"),
                                 QStringLiteral("スクリーンショットを添付"),
                                 bodyStyle(11) + QStringLiteral(" font-weight: bold;")),
                       1);
    _attachmentCount->setObjectName(QStringLiteral("attachmentsCount"));
    _attachmentCount->setStyleSheet(noteStyle());
    heading->addWidget(_attachmentCount);
    layout->addLayout(heading);
    layout->addWidget(
            textLabel(QStringLiteral("attachmentsNote"),
                      QStringLiteral("不具合が発生した画面の画像を最大 3 枚まで添付できます。"),
                      noteStyle()));
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("screenshotStrip"));
    // The strip is one thumbnail high, so its height stays the same as thumbnails come and go.
    strip->setFixedHeight(ScreenshotThumb::side);
    _strip = new QHBoxLayout(strip);
    _strip->setContentsMargins(0, 0, 0, 0);
    _strip->setSpacing(8);
    // The add tile is created here, but _showScreenshots places it in the strip after the
    // thumbnails.
    _addTile = _buildAddTile();
    layout->addSpacing(4);
    layout->addWidget(strip);
    return box;
}

QToolButton *FeedbackScreen::_buildAddTile()
{
    QToolButton *tile = lineIconButton(QStringLiteral("addScreenshotTile"), LineIcon::addPhoto,
                                       appTheme().navy, 32, nullptr);
    tile->setAutoRaise(false);
    tile->setToolTip(QStringLiteral("スクリーンショットを追加"));
    tile->setFixedSize(ScreenshotThumb::side, ScreenshotThumb::side);
    tile->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px dashed %1;"
                                       " border-radius: 8px; }"
                                       "QToolButton:disabled { border-color: #C8C8C8; }")
                                .arg(appTheme().navy.name()));
    connect(tile, &QToolButton::clicked, this, [this] { runUnawaited(_pickScreenshots()); });
    return tile;
}

QWidget *FeedbackScreen::_buildSwitch(QCheckBox *toggle, const QString &explanation)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setStyleSheet(bodyStyle(11)
                          + QStringLiteral(" QCheckBox::indicator:checked { background: %1;"
                                           " border-radius: 3px; }")
                                    .arg(appTheme().navy.name()));
    layout->addWidget(toggle);
    QLabel *note =
            textLabel(toggle->objectName() + QStringLiteral("Note"), explanation, noteStyle());
    // Indents the explanation 26 pixels from the checkbox's left edge.
    note->setContentsMargins(26, 0, 0, 0);
    layout->addWidget(note);
    return box;
}

void FeedbackScreen::_showScreenshots()
{
    // Empties the strip. Thumbnails are dropped; the add tile is only taken out, to be added again
    // last; spacer items are deleted with their layout item.
    while (QLayoutItem *item = _strip->takeAt(0)) {
        if (QWidget *widget = item->widget(); widget && widget != _addTile) {
            // Later: the remove badge that asked for this may still be in its click.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // The badges of the old thumbnails go with them; the list is refilled below for _showControls.
    _removeBadges.clear();
    for (qsizetype i = 0; i < _state.screenshots.size(); ++i) {
        auto *thumb = new ScreenshotThumb(_state.screenshots.at(i));
        // Each thumbnail captures its position. The strip is rebuilt after every change to the
        // list, so the positions stay in step with _state.screenshots.
        const int index = int(i);
        connect(thumb, &ScreenshotThumb::removeRequested, this,
                [this, index] { _removeScreenshot(index); });
        _removeBadges.append(thumb->removeBadge());
        _strip->addWidget(thumb);
    }
    _strip->addWidget(_addTile);
    // The tile hides once the list holds maxScreenshots pictures, as with 3 of 3.
    _addTile->setVisible(_state.screenshots.size() < maxScreenshots);
    _strip->addStretch(1);
    // For example, two of three pictures attached show "2 / 3".
    _attachmentCount->setText(QString::number(_state.screenshots.size()) + QStringLiteral(" / ")
                              + QString::number(maxScreenshots));
    _showControls();
}

void FeedbackScreen::_showControls()
{
    // While submitting, every input is disabled; while picking, only the add tile is, so the form
    // can still be edited during the file dialog.
    const bool editable = !_state.submitting;
    for (QAbstractButton *chip : _categories->buttons())
        chip->setEnabled(editable);
    // Read-only as well as disabled, so neither typing nor pasting changes the text during a
    // submit.
    _message->setReadOnly(!editable);
    _message->setEnabled(editable);
    _logSwitch->setEnabled(editable);
    _callSwitch->setEnabled(editable);
    for (QToolButton *badge : _removeBadges)
        badge->setEnabled(editable);
    _addTile->setEnabled(editable && !_state.picking);
    _send->setBusy(_state.submitting);
}

void FeedbackScreen::_removeScreenshot(int index)
{
    // Ignored during a submit, since sendReport already holds its own copy of the list, and for an
    // index that no longer exists.
    if (_state.submitting || index < 0 || index >= _state.screenshots.size())
        return;
    _state.screenshots.removeAt(index);
    _showScreenshots();
}

QCoro::Task<> FeedbackScreen::_pickScreenshots()
{
    // A second click while the dialog is open does nothing.
    if (_state.picking)
        co_return;
    if (_state.screenshots.size() >= maxScreenshots) {
        showAppMessage(this, tooManyScreenshotsText());
        co_return;
    }
    // Set before the await, so the add tile is disabled while the dialog is open.
    _state.picking = true;
    _showControls();
    // The picker is told how many more pictures fit: with one attached and a limit of three, two.
    const int room = maxScreenshots - int(_state.screenshots.size());
    std::optional<TaskOutcome<QList<PickedFile>>> outcome =
            co_await guardedStep(this, outcomeOf(pickScreenshots(room, this)));
    // An empty outcome from guardedStep ends here without touching the form, the picking flag
    // included.
    if (!outcome)
        co_return;
    _state.picking = false;
    _showControls();
    if (outcome->failure) {
        showAppMessage(this,
                       userFacingError(outcome->failure, QStringLiteral("feedback.pickScreenshots"),
                                       pickFailedFallback()));
        co_return;
    }
    const QList<PickedFile> picked = std::move(*outcome->value);
    // An empty pick changes nothing and shows no message.
    if (picked.isEmpty())
        co_return;
    QList<PickedFile> kept;
    for (const PickedFile &file : picked) {
        if (usable(file))
            kept.append(file);
    }
    // Unusable files are dropped; only when none is left is the pick logged and refused with a
    // message.
    if (kept.isEmpty()) {
        logUnusablePick(picked.size());
        showAppMessage(this, unusableScreenshotsText());
        co_return;
    }
    logAttached(kept.size());
    // A pick never holds more than the room left, so the list stays within three.
    _state.screenshots.append(kept.mid(0, maxScreenshots - _state.screenshots.size()));
    _showScreenshots();
}

QCoro::Task<> FeedbackScreen::_submit()
{
    if (_state.submitting)
        co_return;
    // Surrounding whitespace is trimmed, so a message of only spaces or newlines counts as empty
    // and is not sent.
    const QString message = _message->toPlainText().trimmed();
    if (message.isEmpty()) {
        showAppMessage(this, emptyMessageText());
        co_return;
    }
    // Set before the await: the inputs lock, and a second click on Send returns at the top.
    _state.submitting = true;
    _showControls();
    const std::optional<TaskOutcome<void>> outcome = co_await guardedStep(
            this,
            outcomeOf(sendReport(message, _state.category, _state.attachDebugLog,
                                 _state.attachNewestCall, _state.screenshots)));
    if (!outcome)
        co_return;
    // The flag is cleared before either message is shown, so a failed send leaves the form
    // editable for another try.
    _state.submitting = false;
    _showControls();
    if (outcome->failure) {
        showAppMessage(this,
                       userFacingError(outcome->failure, QStringLiteral("feedback.submit"),
                                       sendFailedFallback()));
        co_return;
    }
    // On success the confirmation is shown before the page pops.
    showAppMessage(this, sentText());
    Navigator::popPage(this);
}
