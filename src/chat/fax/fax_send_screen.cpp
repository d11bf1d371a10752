/*
 * Lets the user send a PDF held in memory to a fax number for a chat room. The constructor builds
 * a two-page stack, with a spinner at index 0 and the scrolling form at index 1, and starts
 * _loadSenders. That step fetches the room's sender and moves to index 1 through _showLoaded,
 * which hides the form unless the sender can send. _send checks the typed number, posts the fax
 * and, on success, pops the page and shows the confirmation below it. _pickFaxFromDirectory fills
 * the number field from a bottom sheet of directory entries that have a fax number.
 */
#include "chat/fax/fax_send_screen.h"

#include "chat/fax/fax_send_api.h"
#include "chat/fax/fax_send_exception.h"
#include "chat/widgets/icon_busy_button.h"
#include "chat/widgets/room_admin_icon.h"
#include "sip/directory/directory_repository.h"
#include "theme/app_theme.h"
#include "utils/guarded_step.h"
#include "utils/hub_refusal.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/utf8_text.h"
#include "widgets/app_bar.h"
#include "widgets/app_message.h"
#include "widgets/elided_label.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_ring.h"
#include "widgets/wrapped_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int sheetRowHeight = 60;
// Rows have a fixed height so the sheet can be sized by count: with six visible rows its scroll
// area is at least 360 pixels tall when six or more entries exist.
constexpr int sheetVisibleRows = 6;

// These are UTF-8 byte strings, turned into QString through utf8Text where they are shown.
const char *invalidNumberText = "0 から始まる電話番号を入力してください";
const char *sentText = "FAX を送信しました";
const char *cannotSendText =
        "このルームには FAX 番号が設定されていません。組織の管理者にご確認ください。";
const char *noFaxEntriesText = "連絡帳に FAX 番号が登録された連絡先がありません。";
const char *overCapText = "今月の FAX 送信ページが上限に達しているため送信できません。";
const char *quotaExceededText = "今月の送信ページ枠を超えるため送信できません。";
// The hub may have sent it: the answer never came, or a gateway answered in its place. The hub
// lists no sent faxes to read back, so the user is the one to find out.
QString faxOutcomeUnknownText()
{
    return unknownOutcomeText(QStringLiteral("FAX"))
            + QStringLiteral("送り直す前に、届いていないことを確かめてください。");
}

QString digitsOnly(const QString &number)
{
    // The pattern is static so it is compiled once. Removing every non-digit turns "03-1234-5678"
    // into "0312345678".
    static const QRegularExpression notDigit(QStringLiteral("[^0-9]"));
    QString digits = number;
    return digits.remove(notDigit);
}

QString sortKey(const DirectoryEntry &entry)
{
    // The reading comes first, so entries sort by kana where the directory has it and by name
    // otherwise.
    return entry.kana().value_or(entry.name());
}

// The entries with a fax number, by reading (or name), compared code unit by code unit.
QList<DirectoryEntry> faxEntries(const QList<DirectoryEntry> &entries)
{
    QList<DirectoryEntry> withFax;
    for (const DirectoryEntry &entry : entries) {
        // An absent fax number and one made only of spaces are both left out.
        if (!entry.fax().value_or(QString()).trimmed().isEmpty())
            withFax.append(entry);
    }
    // A stable sort, so entries with equal keys keep the directory's order.
    std::stable_sort(withFax.begin(), withFax.end(),
                     [](const DirectoryEntry &a, const DirectoryEntry &b) {
                         return sortKey(a) < sortKey(b);
                     });
    return withFax;
}

// A name or number from the hub on the lines of a wrapped label: a line's worth of it, given
// places to break.
QString wrappedLine(const QString &text)
{
    return ShownText::paragraph(text, ShownText::lineBudget);
}

QLabel *styledLabel(const QString &content, const QString &name, const QString &style)
{
    auto *label = new WrappedLabel(content);
    label->setObjectName(name);
    // Plain text, so markup in a name from the hub is shown as typed rather than rendered.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// One row of the directory sheet: a tap closes the sheet with the row's index.
QPushButton *sheetRow(const DirectoryEntry &entry, int index)
{
    const AppTheme &theme = appTheme();
    auto *row = new QPushButton;
    row->setObjectName(QStringLiteral("FaxDirectoryRow"));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setFixedHeight(sheetRowHeight);
    row->setAccessibleName(ShownText::line(entry.name()));
    row->setStyleSheet(QStringLiteral("QPushButton { background: white; border-radius: 0;"
                                      " padding: 0; text-align: left; }"
                                      "QPushButton:hover { background: #F2F2F2; }"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 6, 20, 6);
    layout->setSpacing(16);
    auto *icon = new QLabel;
    icon->setPixmap(roomAdminIconPixmap(RoomAdminIcon::printer, theme.navy, 24));
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // One line each in a row of fixed height, cut with an ellipsis at its width.
    const auto lineLabel = [](const QString &text, const QString &objectName,
                              const QString &style) {
        QLabel *label = new ElidedLabel(text);
        label->setObjectName(objectName);
        label->setStyleSheet(style);
        return label;
    };
    auto *name =
            lineLabel(entry.name(), QStringLiteral("FaxDirectoryName"),
                      QStringLiteral("color: %1; font-size: 15px;").arg(theme.bodyLarge.name()));
    auto *fax = lineLabel(QStringLiteral("FAX: ") + entry.fax().value_or(QString()),
                          QStringLiteral("FaxDirectoryNumber"),
                          QStringLiteral("color: %1; font-size: 12px;").arg(theme.body.name()));
    texts->addWidget(name);
    texts->addWidget(fax);
    layout->addLayout(texts, 1);
    // The labels let presses through, so a click anywhere on the row reaches the button.
    for (QLabel *label : {icon, name, fax})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Closes the modal with the row's index as its result. _pickFaxFromDirectory reads that index
    // back from the sheet and checks it against the same list.
    QObject::connect(row, &QPushButton::clicked, row,
                     [row, index] { OverlayHost::closeModal(row, index); });
    return row;
}

QWidget *directorySheet(const QList<DirectoryEntry> &entries)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("FaxDirectorySheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#FaxDirectorySheet { background: white;"
                                        " border-top-left-radius: 16px;"
                                        " border-top-right-radius: 16px; }"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(8);
    auto *heading = styledLabel(utf8Text("連絡帳から FAX 番号を選ぶ"),
                                QStringLiteral("FaxDirectoryHeading"),
                                QStringLiteral("color: %1; font-size: 16px; font-weight: bold;"
                                               " padding: 0 20px;")
                                        .arg(appTheme().navy.name()));
    layout->addWidget(heading);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("FaxDirectoryRows"));
    rows->setStyleSheet(QStringLiteral("#FaxDirectoryRows { background: white; }"));
    auto *rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // Each row's index is its position in `entries`, the list _pickFaxFromDirectory indexes into
    // afterwards.
    for (int i = 0; i < entries.size(); ++i)
        rowLayout->addWidget(sheetRow(entries.at(i), i));
    // The stretch keeps a short list at the top instead of spreading its rows over the sheet.
    rowLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(rows);
    // The area is as tall as the rows, up to six of them: 2 entries give 120 pixels, while 10
    // entries give 360 and scroll.
    scroll->setMinimumHeight(int(std::min<qsizetype>(entries.size(), sheetVisibleRows))
                             * sheetRowHeight);
    layout->addWidget(scroll, 1);
    return sheet;
}

} // namespace

bool FaxSendScreen::isValidCalleeNumber(const QString &text)
{
    static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("0[0-9]{9,10}")));
    // Anchored and matched against the trimmed text: a 0 followed by 9 or 10 digits. "0312345678"
    // and "09012345678" pass, while "312345678" and "03-1234-5678" fail.
    return pattern.match(text.trimmed()).hasMatch();
}

FaxSendScreen::FaxSendScreen(qint64 roomId, QByteArray pdfBytes, QString documentName,
                             QWidget *parent)
    : QWidget(parent),
      _roomId(roomId),
      _pdfBytes(std::move(pdfBytes)),
      _documentName(std::move(documentName)),
      _body(new QStackedWidget(this)),
      _noticeLabel(nullptr),
      _form(nullptr),
      _senderNumber(nullptr),
      _directoryButton(nullptr),
      _numberField(nullptr),
      _sendButton(nullptr)
{
    setObjectName(QStringLiteral("FaxSendScreen"));
    const AppTheme &theme = appTheme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(utf8Text("FAX で送信"), this, this));
    layout->addWidget(_body, 1);

    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new ProgressRing(theme.navy, 32);
    spinner->setObjectName(QStringLiteral("FaxSenderLoading"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // Index 0 holds the spinner shown while the sender loads.
    _body->addWidget(loading);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("FaxSendScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *column = new QWidget;
    auto *content = new QVBoxLayout(column);
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(16);
    content->addWidget(styledLabel(
            utf8Text("原稿: ") + wrappedLine(_documentName), QStringLiteral("FaxDocumentName"),
            QStringLiteral("color: %1; font-size: 15px;").arg(theme.bodyLarge.name())));
    _noticeLabel = styledLabel(QString(), QStringLiteral("FaxNotice"),
                               QStringLiteral("color: %1; font-size: 14px;").arg(theme.red.name()));
    // Hidden until _showLoaded has a notice to put in it.
    _noticeLabel->hide();
    content->addWidget(_noticeLabel);
    // The form is built now so that _setSending and _showLoaded find its widgets. It stays hidden
    // until a sender that can send is known.
    _form = _buildForm();
    _form->hide();
    content->addWidget(_form);
    content->addStretch(1);
    scroll->setWidget(column);
    // Index 1 is the page _showLoaded switches to.
    _body->addWidget(scroll);

    // Started only after every widget is built, since _showLoaded writes to them.
    runUnawaited(_loadSenders());
}

QWidget *FaxSendScreen::_buildForm()
{
    const AppTheme &theme = appTheme();
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("FaxSendForm"));
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QString labelStyle =
            QStringLiteral("color: %1; font-size: 13px; font-weight: bold;").arg(theme.navy.name());
    layout->addWidget(
            styledLabel(utf8Text("発信元番号"), QStringLiteral("FaxSenderHeading"), labelStyle));
    _senderNumber =
            styledLabel(QString(), QStringLiteral("FaxSenderNumber"),
                        QStringLiteral("color: %1; font-size: 18px;").arg(theme.bodyLarge.name()));
    layout->addWidget(_senderNumber);
    layout->addSpacing(12);

    auto *calleeRow = new QHBoxLayout;
    calleeRow->addWidget(styledLabel(utf8Text("送信先 FAX 番号"),
                                     QStringLiteral("FaxCalleeHeading"), labelStyle),
                         1);
    _directoryButton = new QToolButton;
    _directoryButton->setObjectName(QStringLiteral("FaxDirectoryButton"));
    _directoryButton->setText(utf8Text("連絡帳から選ぶ"));
    _directoryButton->setIcon(roomAdminIcon(RoomAdminIcon::contacts, theme.navy, 18));
    _directoryButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _directoryButton->setAutoRaise(true);
    _directoryButton->setCursor(Qt::PointingHandCursor);
    _directoryButton->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; font-size: 13px; }"
                           "QToolButton:disabled { color: #A0A0A0; }")
                    .arg(theme.navy.name()));
    connect(_directoryButton, &QToolButton::clicked, this,
            [this] { runUnawaited(_pickFaxFromDirectory()); });
    calleeRow->addWidget(_directoryButton);
    layout->addLayout(calleeRow);

    _numberField = new QLineEdit;
    _numberField->setObjectName(QStringLiteral("FaxNumberField"));
    _numberField->setPlaceholderText(QStringLiteral("0XXXXXXXXXX"));
    _numberField->setAccessibleName(utf8Text("送信先 FAX 番号"));
    _numberField->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhDigitsOnly);
    // The validator admits digits only, so separators cannot be typed. isValidCalleeNumber still
    // checks the leading 0 and the length when sending.
    _numberField->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]*")), _numberField));
    _numberField->setMinimumHeight(48);
    _numberField->setStyleSheet(
            QStringLiteral("QLineEdit { border: 1px solid #B8B8B8; border-radius: 8px;"
                           " padding: 8px 12px; font-size: 16px; }"
                           "QLineEdit:focus { border: 2px solid %1; }"
                           "QLineEdit:disabled { color: #A0A0A0; background: #F4F4F4; }")
                    .arg(theme.navy.name()));
    layout->addWidget(_numberField);
    layout->addSpacing(16);

    _sendButton = new IconBusyButton(roomAdminIconPixmap(RoomAdminIcon::send, Qt::white, 18),
                                     utf8Text("FAX を送信"));
    _sendButton->setObjectName(QStringLiteral("FaxSendButton"));
    // Each click starts a new _send, and the _sending check at its start drops clicks while one is
    // running.
    connect(_sendButton, &QPushButton::clicked, this, [this] { runUnawaited(_send()); });
    layout->addWidget(_sendButton);
    return form;
}

void FaxSendScreen::_showLoaded(const std::optional<FaxSenderNumber> &sender,
                                const std::optional<QString> &notice)
{
    _sender = sender;
    _loadingSender = false;
    _notice = notice;
    _noticeLabel->setText(ShownText::paragraph(notice.value_or(QString())));
    // The text is set before visibility, so a hidden label never keeps the text of an earlier
    // notice.
    _noticeLabel->setVisible(notice.has_value());
    // The form appears only for a sender that can send. With no sender, or one that cannot send,
    // only the notice is shown.
    const bool canSend = _sender && _sender->canSend();
    if (canSend)
        _senderNumber->setText(wrappedLine(_sender->phoneNumber().value_or(QString())));
    _form->setVisible(canSend);
    // The page leaves the spinner in every case, failures included.
    _body->setCurrentIndex(1);
}

void FaxSendScreen::_setSending(bool sending)
{
    _sending = sending;
    _sendButton->setBusy(sending, utf8Text("送信中…"));
    // The number field and the directory button are locked during a request, so the number being
    // sent stays on screen as it was.
    _numberField->setEnabled(!sending);
    _directoryButton->setEnabled(!sending);
}

QString FaxSendScreen::_messageFor(const FaxSendException &failure)
{
    const QString &message = failure.message();
    // The hub's own message wins unless it is empty or only the generic send-failed text. Only
    // then is the code read: "over_cap" and "quota_exceeded" get their own texts, and any other
    // code keeps the message.
    if (!message.isEmpty() && message != utf8Text(FaxSendApi::sendFailedText))
        return message;
    if (failure.code() == QStringLiteral("over_cap"))
        return utf8Text(overCapText);
    if (failure.code() == QStringLiteral("quota_exceeded"))
        return utf8Text(quotaExceededText);
    return message;
}

QCoro::Task<> FaxSendScreen::_loadSenders()
{
    const std::optional<TaskOutcome<FaxSenderNumber>> loaded =
            co_await guardedStep(this, outcomeOf(FaxSendApi::fetchRoomSender(_roomId)));
    // With no result from guardedStep, the coroutine ends without touching the page.
    if (!loaded)
        co_return;
    const std::optional<FaxSenderNumber> sender = loaded->value;
    std::optional<QString> notice;
    if (loaded->failure) {
        try {
            // The failure is rethrown only to sort it by type: a FaxSendException shows its own
            // message, and anything else goes through userFacingError.
            std::rethrow_exception(loaded->failure);
        } catch (const FaxSendException &failure) {
            notice = failure.message();
        } catch (...) {
            notice = userFacingError(std::current_exception());
        }
    }
    // A sender that cannot send replaces any earlier notice with the fixed text, since the form
    // stays hidden for it.
    if (sender && !sender->canSend())
        notice = utf8Text(cannotSendText);
    _showLoaded(sender, notice);
}

QCoro::Task<> FaxSendScreen::_send()
{
    // A second press while a send is running is ignored.
    if (_sending)
        co_return;
    // The number is trimmed once, and that same text is both checked and sent.
    const QString number = _numberField->text().trimmed();
    if (!isValidCalleeNumber(number)) {
        showAppMessage(this, utf8Text(invalidNumberText));
        co_return;
    }
    // Without a sender that can send, no request is made and nothing is shown.
    if (!_sender || !_sender->canSend())
        co_return;
    _setSending(true);
    const std::optional<TaskOutcome<void>> sent = co_await guardedStep(
            this, outcomeOf(FaxSendApi::sendFax(_roomId, number, _documentName, _pdfBytes)));
    if (!sent)
        co_return;
    std::optional<QString> failureText;
    if (sent->failure) {
        try {
            std::rethrow_exception(sent->failure);
        } catch (const FaxSendException &failure) {
            // A gateway's answer in place of the hub's (a 408, a 5xx) tells nothing of the fax.
            const bool mayHaveSent = failure.status() == 408 || failure.status() >= 500;
            // For example, a 504 from a gateway gives the unknown-outcome text, while a 422
            // carrying the hub's message shows that message through _messageFor.
            failureText = mayHaveSent ? faxOutcomeUnknownText() : _messageFor(failure);
        } catch (...) {
            // Said as it is only when the hub cannot have sent it.
            failureText = provesHubRefusal(sent->failure) ? userFacingError(sent->failure)
                                                          : faxOutcomeUnknownText();
        }
    }
    if (failureText) {
        // The controls are unlocked before the message, so the user can correct the number or try
        // again.
        _setSending(false);
        showAppMessage(this, *failureText);
        co_return;
    }
    // The page is going; the banner is shown over whatever lies below it.
    QWidget *context = Navigator::of(this);
    Navigator::popPage(this);
    showAppMessage(context, utf8Text(sentText));
}

QCoro::Task<> FaxSendScreen::_pickFaxFromDirectory()
{
    const std::optional<TaskOutcome<DirectorySyncOutcome>> refreshed =
            co_await guardedStep(this, outcomeOf(DirectoryRepository::refresh()));
    if (!refreshed)
        co_return;
    QList<DirectoryEntry> entries;
    // The cached directory below stands in for a refresh that failed.
    if (refreshed->value)
        entries = refreshed->value->entries;
    // A failed refresh and a refresh that returned no entries both fall back to the cache.
    if (entries.isEmpty())
        entries = DirectoryRepository::loadCached();
    const QList<DirectoryEntry> withFax = faxEntries(entries);
    if (withFax.isEmpty()) {
        showAppMessage(this, utf8Text(noFaxEntriesText));
        co_return;
    }
    OverlayHost *host = OverlayHost::of(this);
    // With no overlay host above this page, no sheet can be shown and the tap does nothing.
    if (!host)
        co_return;
    const std::optional<QVariant> picked =
            co_await guardedStep(this, host->showBottomSheet(directorySheet(withFax)));
    // An absent or invalid result leaves the number field unchanged.
    if (!picked || !picked->isValid())
        co_return;
    const int index = picked->toInt();
    // The index is range-checked against the same sorted list that numbered the rows.
    if (index < 0 || index >= withFax.size())
        co_return;
    // Non-digits are stripped to match the field's digit-only input, so "03-1234-5678" is entered
    // as "0312345678".
    _numberField->setText(digitsOnly(withFax.at(index).fax().value_or(QString())));
}
