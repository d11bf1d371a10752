/*
 * Builds and drives a conversation's input strip: the edit and reply banners, file chips, the
 * sticker panel, the notify chips, the mention list, and the text row with its send button and
 * spinner. _build creates each widget once. After any change to the state fields (editing, reply
 * target, sending, sticker panel, notify choice, pending files), _refresh works out visibility and
 * enabled state and rebuilds the chips. The field's textChanged drives the wrap mode, the height,
 * the mention query and the discarding of an offered-back send. Keys reach the mention list and
 * the send shortcut through eventFilter.
 */
#include "chat/screens/message_composer.h"

#include "chat/services/unsettled_sends.h"
#include "utils/shown_text.h"

#include "chat/widgets/emoji_picker.h"
#include "theme/app_theme.h"
#include "utils/unawaited.h"
#include "utils/white_space.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/progress_ring.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The upper bound on the line count _fitTextHeight sizes the field for.
constexpr int maxVisibleLines = 5;
// A paragraph longer than this (in UTF-16 code units) is wrapped anywhere rather than at word
// boundaries: wrapping a paragraph without any boundary at words costs time with the square of
// its length (a quarter of a megabyte of one word takes seconds at every key), wrapping anywhere
// only with its length. Shorter paragraphs wrap at words whatever they hold.
constexpr int longParagraph = 6000;

// The length of the longest paragraph of `text`.
qsizetype longestParagraph(QStringView text)
{
    // The loop runs one step past the end, so the last paragraph, which has no separator after it,
    // is measured too. For example, "ab\ncde" gives 2 and then 3, so the result is 3; an empty
    // text gives 0.
    qsizetype longest = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // A newline and the Unicode paragraph separator both end a paragraph.
        if (i == text.size() || text.at(i) == QLatin1Char('\n')
            || text.at(i) == QChar::ParagraphSeparator) {
            longest = std::max(longest, i - start);
            start = i + 1;
        }
    }
    return longest;
}
// The emoji picker's fixed height.
constexpr int stickerPanelHeight = 320;

// An icon-only button, so its tooltip doubles as its accessible name.
QToolButton *closeButton(const QString &name, const QString &tooltip, QWidget *parent)
{
    QToolButton *button = lineIconButton(name, LineIcon::close, appTheme().body, 16, parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

// Reparents the given label and close button into a new row, so callers may create them without a
// parent.
QWidget *banner(const QString &name, LineIcon icon, QLabel *text, QToolButton *close,
                QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    // The selector names the row alone, so the tint does not reach the label and button inside it.
    row->setStyleSheet(QStringLiteral("#%1 { background: #F2F4F8; }").arg(name));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 8, 6);
    auto *iconLabel = new QLabel(row);
    iconLabel->setPixmap(lineIconPixmap(icon, appTheme().navy, 16));
    layout->addWidget(iconLabel);
    text->setParent(row);
    layout->addWidget(text, 1);
    close->setParent(row);
    layout->addWidget(close);
    return row;
}

} // namespace

// _refresh runs once after _build so the banners, panels and spinner start in the state the fields
// say. The UnsettledSends connections use this object as their context, so they end when the
// composer is destroyed.
MessageComposer::MessageComposer(Conversation conversation, QWidget *parent)
    : QWidget(parent), _conversation(std::move(conversation))
{
    setObjectName(QStringLiteral("MessageComposer"));
    _build();
    _refresh();
    // The list shows what becomes of the room's sends, also of those begun before this
    // conversation was opened.
    UnsettledSends &sends = UnsettledSends::instance();
    connect(&sends, &UnsettledSends::confirmed, this, &MessageComposer::_onSendConfirmed);
    connect(&sends, &UnsettledSends::changed, this, &MessageComposer::_onSendChanged);
    connect(&sends, &UnsettledSends::removed, this, &MessageComposer::_onSendRemoved);
}

void MessageComposer::_build()
{
    setAttribute(Qt::WA_StyledBackground);
    // MessageComposer is a QWidget subclass, so without this attribute the stylesheet's background
    // and top border are not painted.
    setStyleSheet(QStringLiteral(
            "#MessageComposer { background: white; border-top: 1px solid #E0E0E0; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);

    auto *editText = new QLabel(QStringLiteral("メッセージを編集中"));
    // Created without a parent; banner() reparents it into the edit row.
    _editCancel = closeButton(QStringLiteral("composerEditCancel"),
                              QStringLiteral("編集をキャンセル"), nullptr);
    connect(_editCancel, &QToolButton::clicked, this, &MessageComposer::cancelEditing);
    _editBanner = banner(QStringLiteral("composerEditBanner"), LineIcon::pencil, editText,
                         _editCancel, this);
    column->addWidget(_editBanner);

    _replyText = new ElidedLabel();
    _replyText->setObjectName(QStringLiteral("composerReplyText"));
    _replyCancel = closeButton(QStringLiteral("composerReplyCancel"),
                               QStringLiteral("返信をキャンセル"), nullptr);
    connect(_replyCancel, &QToolButton::clicked, this, &MessageComposer::cancelReply);
    _replyBanner = banner(QStringLiteral("composerReplyBanner"), LineIcon::undo, _replyText,
                          _replyCancel, this);
    column->addWidget(_replyBanner);

    _chips = new QWidget(this);
    _chips->setObjectName(QStringLiteral("composerChips"));
    _chipLayout = new QVBoxLayout(_chips);
    _chipLayout->setContentsMargins(12, 4, 12, 0);
    _chipLayout->setSpacing(4);
    column->addWidget(_chips);

    _stickerPanel = new EmojiPicker(this);
    _stickerPanel->setObjectName(QStringLiteral("composerStickerPanel"));
    _stickerPanel->setFixedHeight(stickerPanelHeight);
    connect(_stickerPanel, &EmojiPicker::emojiPicked, this, [this](const QString &emoji) {
        // A sticker picked while a send is running is ignored.
        if (!_sending)
            runUnawaited(_sendSticker(emoji));
    });
    column->addWidget(_stickerPanel);

    _notifyBar = new QWidget(this);
    _notifyBar->setObjectName(QStringLiteral("composerNotifyBar"));
    auto *notifyLayout = new QHBoxLayout(_notifyBar);
    notifyLayout->setContentsMargins(12, 4, 12, 0);
    _notifyNowChip = new QToolButton(_notifyBar);
    _notifyNowChip->setObjectName(QStringLiteral("composerNotifyNowChip"));
    _notifyNowChip->setText(QStringLiteral("すぐ通知"));
    _notifyNowChip->setCheckable(true);
    connect(_notifyNowChip, &QToolButton::clicked, this, &MessageComposer::_setNotifyNow);
    _notifyAtChip = new QToolButton(_notifyBar);
    _notifyAtChip->setObjectName(QStringLiteral("composerNotifyAtChip"));
    _notifyAtChip->setIcon(lineIcon(LineIcon::clock, appTheme().navy, 16));
    _notifyAtChip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(_notifyAtChip, &QToolButton::clicked, this, [this] {
        // While a time is set, the chip opens no picker; the clear button removes the time
        // instead.
        if (!_notifyAt)
            runUnawaited(_pickNotifyAt());
    });
    _notifyAtClear = closeButton(QStringLiteral("composerNotifyAtClear"),
                                 QStringLiteral("通知日時を解除"), _notifyBar);
    connect(_notifyAtClear, &QToolButton::clicked, this, [this] {
        // Clearing the time hides the bar on refresh, unless "notify now" is also on.
        _notifyAt.reset();
        _refresh();
    });
    _notifyBar->setStyleSheet(QStringLiteral(
            "QToolButton { border: 1px solid #C5CAD6; border-radius: 14px; padding: 4px 10px;"
            " background: white; color: #213A70; }"
            "QToolButton:checked { background: #213A70; color: white; border-color: #213A70; }"));
    notifyLayout->addWidget(_notifyNowChip);
    notifyLayout->addWidget(_notifyAtChip);
    notifyLayout->addWidget(_notifyAtClear);
    notifyLayout->addStretch(1);
    column->addWidget(_notifyBar);

    _mentionList = new QListWidget(this);
    _mentionList->setObjectName(QStringLiteral("composerMentionList"));
    _mentionList->setMaximumHeight(200);
    // A long name ends at the list's edge rather than making the list scroll sideways.
    _mentionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _mentionList->setTextElideMode(Qt::ElideRight);
    _mentionList->setUniformItemSizes(true);
    _mentionList->setStyleSheet(QStringLiteral(
            "#composerMentionList { border: 1px solid #E0E0E0; background: white; }"));
    // The keyboard stays in the text field; Up, Down, Enter and Escape reach the list from there.
    _mentionList->setFocusPolicy(Qt::NoFocus);
    // The clicked row goes through _pickMentionRow, which accounts for the @all row at the top.
    connect(_mentionList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { _pickMentionRow(_mentionList->row(item)); });
    _mentionList->hide();
    column->addWidget(_mentionList);

    column->addWidget(_buildInputRow());
}

QWidget *MessageComposer::_buildInputRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    _stickerButton = new QToolButton(row);
    _stickerButton->setObjectName(QStringLiteral("composerStickerButton"));
    _stickerButton->setToolTip(QStringLiteral("スタンプ"));
    _stickerButton->setAccessibleName(QStringLiteral("スタンプ"));
    _stickerButton->setAutoRaise(true);
    _stickerButton->setFixedSize(36, 36);
    connect(_stickerButton, &QToolButton::clicked, this, &MessageComposer::_toggleStickerPanel);

    _optionsButton = lineIconButton(QStringLiteral("composerOptionsButton"), LineIcon::plus,
                                    appTheme().navy, 22, row);
    _optionsButton->setToolTip(QStringLiteral("添付・通知オプション"));
    _optionsButton->setAccessibleName(QStringLiteral("添付・通知オプション"));
    _optionsButton->setFixedSize(36, 36);
    connect(_optionsButton, &QToolButton::clicked, this,
            [this] { runUnawaited(_showOptionsSheet()); });
    // The small dot that says a notify choice waits for the next message.
    _optionsDot = new QLabel(_optionsButton);
    _optionsDot->setObjectName(QStringLiteral("composerOptionsDot"));
    _optionsDot->setFixedSize(8, 8);
    _optionsDot->move(26, 4);
    _optionsDot->setStyleSheet(QStringLiteral("background: #E83929; border-radius: 4px;"));

    _text = new QPlainTextEdit(row);
    _text->setObjectName(QStringLiteral("composerText"));
    _text->setPlaceholderText(QStringLiteral("メッセージを入力"));
    _text->setAccessibleName(QStringLiteral("メッセージを入力"));
    // Tab moves focus out of the field instead of inserting a tab character.
    _text->setTabChangesFocus(true);
    _text->setStyleSheet(QStringLiteral("#composerText { background: #F5F6F8; border: 1px solid "
                                        "#E0E0E0; border-radius: 8px; padding: 0 4px; }"));
    _text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets eventFilter see the field's key presses before the editor handles them.
    _text->installEventFilter(this);
    // Slots run in the order they were connected, so the wrap mode is settled before
    // _fitTextHeight counts lines.
    connect(_text, &QPlainTextEdit::textChanged, this, [this] { _fitWrapping(); });
    connect(_text, &QPlainTextEdit::textChanged, this, &MessageComposer::_fitTextHeight);
    connect(_text, &QPlainTextEdit::textChanged, this, &MessageComposer::_updateMentionQuery);
    connect(_text, &QPlainTextEdit::textChanged, this, &MessageComposer::_discardOfferedWhenEmpty);
    // Moving the caret also re-reads the query, so leaving an @word hides the list.
    connect(_text, &QPlainTextEdit::cursorPositionChanged, this,
            &MessageComposer::_updateMentionQuery);

    _actionButton = lineIconButton(QStringLiteral("composerSendButton"), LineIcon::send,
                                   appTheme().navy, 22, row);
    _actionButton->setFixedSize(36, 36);
    connect(_actionButton, &QToolButton::clicked, this, [this] {
        // One button serves both actions: it saves while editing and sends otherwise.
        if (_editingMessage)
            runUnawaited(_saveEdit());
        else
            runUnawaited(_sendMessage());
    });
    _spinner = new ProgressRing(appTheme().navy, 20, row);
    _spinner->setObjectName(QStringLiteral("composerSpinner"));
    _spinner->setFixedSize(36, 36);

    layout->addWidget(_stickerButton, 0, Qt::AlignBottom);
    layout->addWidget(_optionsButton, 0, Qt::AlignBottom);
    layout->addWidget(_text, 1);
    layout->addWidget(_actionButton, 0, Qt::AlignBottom);
    layout->addWidget(_spinner, 0, Qt::AlignBottom);
    // Gives the empty field its one-line height from the start.
    _fitTextHeight();
    return row;
}

void MessageComposer::_fitWrapping(std::optional<qsizetype> longest)
{
    // What a key changed lies in the paragraph of the caret; the whole text shrinking back under
    // the bound means no paragraph is long any more.
    const bool anywhere = longest ? *longest > longParagraph
                                  : _text->document()->characterCount() > longParagraph
                    && (_text->wordWrapMode() == QTextOption::WrapAnywhere
                        || _text->textCursor().block().length() > longParagraph);
    const QTextOption::WrapMode mode =
            anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    // The mode is set only when it differs, since setting it lays the document out again.
    if (_text->wordWrapMode() != mode)
        _text->setWordWrapMode(mode);
}

// The field grows with its text from one to five lines, then scrolls.
void MessageComposer::_fitTextHeight()
{
    // Counts laid-out lines block by block and stops once five are reached; a block without a
    // layout counts as one. For example, blocks of 1, 3 and 2 lines give 1, 4 and then 6, which
    // clamps to 5. The height adds the document margin, the contents margins and the frame on both
    // sides.
    const QFontMetrics metrics(_text->font());
    int lines = 0;
    for (QTextBlock block = _text->document()->begin(); block.isValid() && lines < maxVisibleLines;
         block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, maxVisibleLines);
    const QMargins margins = _text->contentsMargins();
    const int frame = 2 * int(_text->document()->documentMargin()) + margins.top()
            + margins.bottom() + 2 * _text->frameWidth();
    _text->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

bool MessageComposer::_isSendShortcut(const QKeyEvent *event) const
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // The keypad bit is dropped so keypad Enter counts too. Only exactly Ctrl or Meta sends; plain
    // Enter, Shift+Enter and Ctrl+Shift+Enter go on to the editor.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    return held == Qt::ControlModifier || held == Qt::MetaModifier;
}

bool MessageComposer::eventFilter(QObject *watched, QEvent *event)
{
    // The mention keys are checked first, so Enter with the list open picks a name instead of
    // sending. Because _handleMentionKey accepts only unmodified keys, Ctrl+Enter still sends.
    if (watched == _text && event->type() == QEvent::KeyPress
        && _handleMentionKey(static_cast<QKeyEvent *>(event)))
        return true;
    if (watched == _text && event->type() == QEvent::KeyPress
        && _isSendShortcut(static_cast<QKeyEvent *>(event))) {
        if (_editingMessage)
            runUnawaited(_saveEdit());
        else
            runUnawaited(_sendMessage());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MessageComposer::_refresh()
{
    // Editing hides the reply banner, disables the sticker and options buttons, and hides the
    // notify bar.
    const bool editing = _editingMessage.has_value();
    _editBanner->setVisible(editing);
    _editCancel->setEnabled(!_sending);
    _replyBanner->setVisible(_replyTarget && !editing);
    if (_replyTarget) {
        // _replyText was created as an ElidedLabel in _build.
        static_cast<ElidedLabel *>(_replyText)
                ->setFullText(_replyTarget->sender() + QStringLiteral(" に返信: ")
                              + previewText(*_replyTarget));
    }
    _replyCancel->setEnabled(!_sending);
    _rebuildChips();

    _stickerPanel->setVisible(_stickerPanelOpen);
    _stickerButton->setText(_stickerPanelOpen ? QStringLiteral("⌨") : QStringLiteral("😊"));
    _stickerButton->setEnabled(!_sending && !editing);
    _optionsButton->setEnabled(!_sending && !editing);
    _optionsDot->setVisible(_notifyNow || _notifyAt);

    _notifyBar->setVisible(!editing && (_notifyNow || _notifyAt));
    _notifyNowChip->setChecked(_notifyNow);
    _notifyAtChip->setText(_notifyAt ? formatNotifyAt(*_notifyAt) + QStringLiteral(" に通知")
                                     : QStringLiteral("日時を指定"));
    _notifyAtClear->setVisible(_notifyAt.has_value());
    for (QWidget *chip :
         {static_cast<QWidget *>(_notifyNowChip), static_cast<QWidget *>(_notifyAtChip),
          static_cast<QWidget *>(_notifyAtClear)})
        chip->setEnabled(!_sending);

    // While a send runs, the spinner takes the action button's place.
    _actionButton->setVisible(!_sending);
    _spinner->setVisible(_sending);
    const LineIcon actionIcon = editing ? LineIcon::check : LineIcon::send;
    _actionButton->setIcon(lineIcon(actionIcon, appTheme().navy, 22));
    const QString actionName = editing ? QStringLiteral("保存") : QStringLiteral("送信");
    _actionButton->setToolTip(actionName);
    _actionButton->setAccessibleName(actionName);
}

void MessageComposer::_rebuildChips()
{
    // All chips are deleted and built again on every refresh, so each chip's captured index
    // matches the current lists.
    while (QLayoutItem *item = _chipLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto addChip = [this](const QString &name, LineIcon icon, const QString &label,
                          std::function<void()> remove) {
        auto *chip = new QWidget(_chips);
        chip->setObjectName(name);
        auto *layout = new QHBoxLayout(chip);
        layout->setContentsMargins(8, 2, 2, 2);
        auto *iconLabel = new QLabel(chip);
        iconLabel->setPixmap(lineIconPixmap(icon, appTheme().body, 16));
        auto *text = new ElidedLabel(label, chip);
        auto *removeButton =
                closeButton(QStringLiteral("composerChipRemove"), QStringLiteral("削除"), chip);
        removeButton->setEnabled(!_sending);
        connect(removeButton, &QToolButton::clicked, this, std::move(remove));
        layout->addWidget(iconLabel);
        layout->addWidget(text, 1);
        layout->addWidget(removeButton);
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(
                QStringLiteral("#%1 { background: #F2F4F8; border-radius: 6px; }").arg(name));
        _chipLayout->addWidget(chip);
    };
    // While editing, the message's kept attachments come first, followed by newly added files.
    if (_editingMessage) {
        for (int i = 0; i < _editingAttachments.size(); ++i) {
            const Attachment &attachment = _editingAttachments.at(i);
            addChip(QStringLiteral("composerAttachmentChip"), LineIcon::article,
                    attachment.name().value_or(QStringLiteral("file")), [this, i] {
                        // The bound check guards against an index left over from an older set of
                        // chips.
                        if (i < _editingAttachments.size())
                            _editingAttachments.removeAt(i);
                        _refresh();
                    });
        }
    }
    for (int i = 0; i < _pendingFiles.size(); ++i) {
        addChip(QStringLiteral("composerFileChip"), LineIcon::article, _pendingFiles.at(i).name,
                [this, i] { _removePendingFile(i); });
    }
    // The chip area is hidden when it holds no chips.
    _chips->setVisible(_chipLayout->count() > 0);
}

void MessageComposer::startReply(const Message &message)
{
    // A reply cannot start while a message is being edited. Starting one closes the sticker panel.
    if (_editingMessage)
        return;
    _replyTarget = message;
    _stickerPanelOpen = false;
    _refresh();
    _text->setFocus();
}

void MessageComposer::cancelReply()
{
    _replyTarget.reset();
    _refresh();
}

void MessageComposer::startEdit(const Message &message)
{
    // The message's text takes the place of what was typed, an offered one's too.
    UnsettledSends::instance().discardOffered(this);
    // _editingMessage is set before setPlainText, so the textChanged it emits leaves
    // _discardOfferedWhenEmpty with nothing to do.
    _editingMessage = message;
    // The whole text, however long: the field is set to wrap it before it lays it out.
    _fitWrapping(longestParagraph(message.content()));
    _text->setPlainText(message.content());
    _text->moveCursor(QTextCursor::End);
    // Editing drops pending files and any reply target. The message's attachments are copied into
    // a list the chips can shrink.
    _pendingFiles.clear();
    _replyTarget.reset();
    _editingAttachments = message.attachments();
    _stickerPanelOpen = false;
    _refresh();
    _text->setFocus();
}

void MessageComposer::cancelEditing()
{
    // Editing is reset before the field is cleared, so the textChanged handlers see a composer
    // that is not editing. A reply dropped by startEdit does not come back.
    _editingMessage.reset();
    _text->clear();
    _editingAttachments.clear();
    _refresh();
}

void MessageComposer::_removePendingFile(int index)
{
    // Out-of-range indexes are ignored.
    if (index < 0 || index >= _pendingFiles.size())
        return;
    _pendingFiles.removeAt(index);
    _discardOfferedWhenEmpty();
    _refresh();
}

void MessageComposer::_discardOfferedWhenEmpty()
{
    // A text offered back that the user took out of the composer is discarded.
    if (!_editingMessage && _pendingFiles.isEmpty() && _text->toPlainText().trimmed().isEmpty())
        UnsettledSends::instance().discardOffered(this);
}

void MessageComposer::_toggleStickerPanel()
{
    _stickerPanelOpen = !_stickerPanelOpen;
    _refresh();
}

QString MessageComposer::previewText(const Message &message)
{
    // Falls back to an attachment label when the trimmed text is empty, and to an empty string
    // when there are no attachments either.
    const QString text = message.content().trimmed();
    if (!text.isEmpty())
        return text;
    return message.hasAttachments() ? QStringLiteral("📎 添付ファイル") : QString();
}

QString MessageComposer::formatNotifyAt(const QDateTime &time)
{
    // Month, day, hour and minute, with no year.
    return time.toString(QStringLiteral("MM/dd HH:mm"));
}

bool MessageComposer::mentionActive() const
{
    // A query position alone is not enough; there must also be a name or the @all row to offer.
    return _mentionStart >= 0 && (!_mentionCandidates.isEmpty() || _mentionAllOffered);
}

void MessageComposer::_updateMentionQuery()
{
    // A selection hides the list.
    const QTextCursor cursor = _text->textCursor();
    if (cursor.hasSelection() || cursor.position() < 0) {
        _hideMentionOverlay();
        return;
    }
    const QString text = _text->toPlainText();
    const int caret = std::min(cursor.position(), int(text.size()));
    int start = -1;
    // Walks back from the caret to the nearest '@', giving up at a space, newline or tab. The '@'
    // must start the text or follow a WhiteSpace character, so "a@b" offers nothing. For example,
    // "hi @ta" with the caret at the end gives a start of 3 and the query "ta".
    for (int i = caret - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('@')) {
            start = i;
            break;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            break;
    }
    // The regular expression is built once, on first use.
    static const QRegularExpression blank(QLatin1Char('[') + WhiteSpace::classMembers()
                                          + QLatin1Char(']'));
    if (start < 0 || (start > 0 && !blank.match(text.mid(start - 1, 1)).hasMatch())) {
        _hideMentionOverlay();
        return;
    }
    // The case-insensitive match works by lowering both the query and each name.
    const QString query = text.mid(start + 1, caret - start - 1).toLower();
    QList<User> candidates;
    const QList<User> users = _conversation.roomUsers ? _conversation.roomUsers() : QList<User>();
    for (const User &user : users) {
        // At most eight members are offered, in the order roomUsers returns them.
        if (candidates.size() == 8)
            break;
        if (user.name().toLower().contains(query))
            candidates.append(user);
    }
    // An empty query is a prefix of "all", so a lone '@' offers @all.
    const bool offerAll = QStringLiteral("all").startsWith(query);
    if (candidates.isEmpty() && !offerAll) {
        _hideMentionOverlay();
        return;
    }
    _mentionStart = start;
    _mentionEnd = caret;
    _mentionCandidates = candidates;
    _mentionAllOffered = offerAll;
    _showMentionList();
}

bool MessageComposer::_handleMentionKey(const QKeyEvent *event)
{
    // Acts only on unmodified keys while the list is showing; any other key goes on to the editor.
    if (!mentionActive() || !_mentionList->isVisible() || event->modifiers() != Qt::NoModifier)
        return false;
    const int rows = _mentionList->count();
    const int current = std::max(0, _mentionList->currentRow());
    switch (event->key()) {
    case Qt::Key_Down:
        // The arrows wrap around. For example, with 3 rows, Up from row 0 gives (0 + 3 − 1) % 3 =
        // 2.
        _mentionList->setCurrentRow((current + 1) % rows);
        return true;
    case Qt::Key_Up:
        _mentionList->setCurrentRow((current + rows - 1) % rows);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        _pickMentionRow(current);
        return true;
    case Qt::Key_Escape:
        _hideMentionOverlay();
        return true;
    default:
        return false;
    }
}

void MessageComposer::_pickMentionRow(int listRow)
{
    // The @all row sits first when it is offered, so list row 0 becomes −1 (@all), and row 1
    // becomes candidate 0.
    const int row = listRow - (_mentionAllOffered ? 1 : 0);
    if (row < 0)
        _selectMentionAll();
    else if (row < _mentionCandidates.size())
        _selectMentionMember(_mentionCandidates.at(row));
}

void MessageComposer::_showMentionList()
{
    _mentionList->clear();
    // Rows are added in the order _pickMentionRow expects: @all first, then the members.
    if (_mentionAllOffered) {
        new QListWidgetItem(lineIcon(LineIcon::group, appTheme().navy, 18),
                            QStringLiteral("@all（全員に通知）"), _mentionList);
    }
    for (const User &user : _mentionCandidates)
        new QListWidgetItem(lineIcon(LineIcon::person, appTheme().navy, 18),
                            ShownText::line(user.name()), _mentionList);
    // The first row is the one Enter picks until the arrows choose another.
    if (_mentionList->count() > 0)
        _mentionList->setCurrentRow(0);
    _mentionList->setVisible(mentionActive());
}

void MessageComposer::_hideMentionOverlay()
{
    // Already hidden, so there is nothing to reset.
    if (_mentionStart < 0 && _mentionCandidates.isEmpty() && !_mentionAllOffered)
        return;
    _mentionStart = -1;
    _mentionEnd = -1;
    _mentionCandidates.clear();
    _mentionAllOffered = false;
    _mentionList->hide();
}

void MessageComposer::_selectMentionMember(const User &user)
{
    bool known = false;
    // Records the id with its current name, updating the entry if the id is already present;
    // _resolveMentions later looks for "@name" in the text.
    for (auto &entry : _mentionMap) {
        if (entry.first == user.id()) {
            entry.second = user.name();
            known = true;
        }
    }
    if (!known)
        _mentionMap.append({user.id(), user.name()});
    // The trailing space ends the query, so the next walk back from the caret stops there.
    _replaceMentionQuery(QLatin1Char('@') + user.name() + QLatin1Char(' '));
}

void MessageComposer::_selectMentionAll()
{
    // The flag stays set, but _resolveMentions still requires "@all" to appear in the text at send
    // time.
    _mentionAll = true;
    _replaceMentionQuery(QStringLiteral("@all "));
}

void MessageComposer::_replaceMentionQuery(const QString &replacement)
{
    if (_mentionStart < 0)
        return;
    const QString text = _text->toPlainText();
    // Both ends are clamped to the current text, in case it shrank since the query was read.
    const int end = std::clamp(_mentionEnd, 0, int(text.size()));
    const int start = std::clamp(_mentionStart, 0, end);
    QTextCursor cursor = _text->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // insertText fires textChanged, which re-runs the query handling before the explicit hide
    // below.
    cursor.insertText(replacement);
    _text->setTextCursor(cursor);
    _hideMentionOverlay();
    _text->setFocus();
}

// Lists the id of each picked member whose "@name" still appears in the text. Names typed by hand
// without picking them are not in the map. For example, a map of {7, "Ann"} and the text "@Ann hi"
// give [7].
MessageComposer::Mentions MessageComposer::_resolveMentions(const QString &text) const
{
    Mentions mentions;
    for (const auto &[id, name] : _mentionMap) {
        if (text.contains(QLatin1Char('@') + name))
            mentions.userIds.append(id);
    }
    // "@all" counts only when followed by whitespace or the end of the text, so "@alliance" does
    // not.
    static const QRegularExpression all(QStringLiteral("@all([") + WhiteSpace::classMembers()
                                        + QStringLiteral("]|$)"));
    mentions.all = _mentionAll && all.match(text).hasMatch();
    return mentions;
}
