#pragma once

#include "chat/models/attachment.h"
#include "chat/models/message.h"
#include "chat/models/storage_quota.h"
#include "chat/models/user.h"
#include "chat/services/message_draft.h"
#include "chat/services/message_send_options.h"
#include "utils/picked_file.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class EmojiPicker;
class MessageListModel;
class ProgressRing;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The bottom bar of a conversation: the text field (Control or Command with Enter sends, a
// plain Enter starts a new line), the send or save button, the chips of the files waiting to be
// sent, the reply and edit banners, the sticker panel and the options sheet behind "+".
//
// A text message or sticker shows at once in the list as "送信中" and takes the hub's copy when
// the send returns; a message with files shows once the hub has stored it. A refused send puts
// back the text (in front of anything typed meanwhile), the files, the reply target and the
// notify choice. A send whose failure proves no refusal is no proven failure: its row stays as
// "未確認" until the hub's copy arrives, and nothing is put back to be sent twice; once the
// hub's newest messages show that it lacks the message, the row is failed and offers its text
// back (sent again, or put back in front of what is typed). The sends the hub has not confirmed
// are kept for the run (UnsettledSends), so that reopening the room shows them again.
//
// One send, sticker send or edit save runs at a time; a send whose row the hub's copy has
// confirmed (over the realtime channel, say) no longer counts, whatever its request still does.
// Nor does one whose answer is later than `answerWait`: its row reads "未確認" from then on
// while its request runs on (the hub may still store it; it is never cut for being slow), and
// its answer still settles it. The composer is not held for as long as a connection that died
// without a word takes to fail (up to hours).
class MessageComposer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxPendingFiles = 10;
    // How long a send holds the composer once its message request went out.
    static constexpr std::chrono::milliseconds defaultAnswerWait{30'000};

    // What the composer reads of its conversation, as the conversation has it at that moment.
    struct Conversation
    {
        qint64 roomId = 0;
        MessageListModel *messages = nullptr;
        std::function<std::optional<StorageQuota>()> storageQuota;
        std::function<QList<User>()> roomUsers;
    };
    // Opens the file picker; absent when the person cancelled. Tests stand in for the dialog.
    using FilePicker = std::function<QCoro::Task<std::optional<QList<PickedFile>>>(QWidget *)>;

    explicit MessageComposer(Conversation conversation, QWidget *parent = nullptr);

    void setFilePicker(FilePicker picker) { _filePicker = std::move(picker); }
    void setAnswerWait(std::chrono::milliseconds wait) { _answerWait = wait; }

    // Answering a message: its id goes with the next message. Does nothing while editing.
    void startReply(const Message &message);
    void cancelReply();
    // Editing an own message: its text and attachments in the composer until saved.
    void startEdit(const Message &message);
    void cancelEditing();

    // A failed row's text offered back: sent again as it was (nothing while a send or an edit
    // runs), or put back into the composer, in front of what is typed, and the row removed.
    void resendFailed(quint64 localSendId);
    void takeBackFailed(quint64 localSendId);
    // Shows the room's unconfirmed and failed sends again, after the list was replaced; a
    // refused message with files that was never listed comes back into the composer.
    void relistUnsettled();

    bool isSending() const { return _sending; }
    const QList<PickedFile> &pendingFiles() const { return _pendingFiles; }
    const std::optional<Message> &replyTarget() const { return _replyTarget; }
    const std::optional<Message> &editingMessage() const { return _editingMessage; }
    bool notifyNow() const { return _notifyNow; }
    const std::optional<QDateTime> &notifyAt() const { return _notifyAt; }
    QPlainTextEdit *textField() const { return _text; }
    // The mention list is open: a query after "@" that members or "@all" match.
    bool mentionActive() const;
    // Members picked from the mention list since the last send (id, name), in the order first
    // picked, and whether "@all" was picked.
    const QList<std::pair<qint64, QString>> &mentionMap() const { return _mentionMap; }
    bool mentionAllPicked() const { return _mentionAll; }

    // The one-line preview of a message: its trimmed text, else "📎 添付ファイル" for files.
    static QString previewText(const Message &message);
    // 03/07 09:05: month, day, hour and minute, two digits each.
    static QString formatNotifyAt(const QDateTime &time);

signals:
    // The list should show its newest message once it has laid out the change.
    void scrollToBottomRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The members and the all-members flag that a text about to be sent mentions.
    struct Mentions
    {
        QList<qint64> userIds;
        bool all = false;
    };

    void _build();
    QWidget *_buildInputRow();
    void _refresh();
    void _rebuildChips();
    void _fitTextHeight();
    // Wraps the field anywhere while it holds a long paragraph: `longest` is the longest of a text
    // about to be put in; without it the paragraph of the caret is looked at.
    void _fitWrapping(std::optional<qsizetype> longest = std::nullopt);
    bool _isSendShortcut(const QKeyEvent *event) const;

    QCoro::Task<> _sendMessage();
    // Sends a listed or kept message through UnsettledSends and acts on the answer; the text
    // goes back on a refusal unless `giveBackText` is false (a sticker).
    QCoro::Task<> _deliver(quint64 localId, MessageDraft draft, bool giveBackText);
    // Once the send's message request goes out, waits `_answerWait` for its answer; then, while
    // it still runs, frees the composer and shows the row as unconfirmed (`late` set).
    QTimer *_waitForAnswer(quint64 localId, quint64 run, const std::shared_ptr<bool> &late);
    void _restore(const MessageDraft &kept);
    Message _optimisticMessage(quint64 localId, const QString &content,
                               const std::optional<Message> &replyTarget,
                               const MessageSendOptions &options,
                               const QList<Attachment> &attachments = {}) const;
    // The newest hub id listed now.
    std::optional<qint64> _newestListedId() const;
    // The send that the composer runs now: it blocks the next one until it ends or the hub's
    // copy confirms it.
    quint64 _beginSend(std::optional<quint64> localId);
    void _endSend(quint64 run);
    void _onSendConfirmed(quint64 localId, qint64 roomId, const Message &copy);
    void _onSendChanged(quint64 localId);
    // The room's failed messages with files that were never listed (their send was refused
    // after their conversation had closed) go back into the composer, with their files.
    void _takeBackUnlisted();
    void _onSendRemoved(quint64 localId);
    QCoro::Task<> _pickFiles();
    void _addPickedFiles(const QList<PickedFile> &files);
    void _removePendingFile(int index);
    QCoro::Task<> _saveEdit();
    void _finishEdit();
    void _discardOfferedWhenEmpty();
    // After an edit whose outcome is not known: the row shows what the hub holds, and the edit
    // ends when the hub holds its text (or no longer has the message).
    QCoro::Task<> _readBackEdit(qint64 messageId, QString text);
    QCoro::Task<> _showOptionsSheet();
    QCoro::Task<> _pickNotifyAt();
    void _setNotifyNow(bool on);
    QCoro::Task<> _sendSticker(QString emoji);

    void _updateMentionQuery();
    void _hideMentionOverlay();
    void _showMentionList();
    // Up, Down, Enter and Escape while the mention list is open; false for any other key.
    bool _handleMentionKey(const QKeyEvent *event);
    void _pickMentionRow(int listRow);
    void _selectMentionMember(const User &user);
    void _selectMentionAll();
    void _replaceMentionQuery(const QString &text);
    Mentions _resolveMentions(const QString &text) const;
    void _toggleStickerPanel();

    const Conversation _conversation;
    FilePicker _filePicker;
    std::chrono::milliseconds _answerWait = defaultAnswerWait;

    bool _sending = false;
    // Counts the sends begun; a send that ended or no longer counts leaves `_sending` alone.
    quint64 _sendRun = 0;
    std::optional<quint64> _activeSend;
    QList<PickedFile> _pendingFiles;
    std::optional<Message> _editingMessage;
    QList<Attachment> _editingAttachments;
    std::optional<Message> _replyTarget;
    bool _notifyNow = false;
    std::optional<QDateTime> _notifyAt;
    bool _stickerPanelOpen = false;
    int _mentionStart = -1;
    int _mentionEnd = -1;
    QList<User> _mentionCandidates;
    bool _mentionAllOffered = false;
    QList<std::pair<qint64, QString>> _mentionMap;
    bool _mentionAll = false;

    QWidget *_editBanner = nullptr;
    QToolButton *_editCancel = nullptr;
    QWidget *_replyBanner = nullptr;
    QLabel *_replyText = nullptr;
    QToolButton *_replyCancel = nullptr;
    QWidget *_chips = nullptr;
    QVBoxLayout *_chipLayout = nullptr;
    QWidget *_notifyBar = nullptr;
    QToolButton *_notifyNowChip = nullptr;
    QToolButton *_notifyAtChip = nullptr;
    QToolButton *_notifyAtClear = nullptr;
    EmojiPicker *_stickerPanel = nullptr;
    QListWidget *_mentionList = nullptr;
    QToolButton *_stickerButton = nullptr;
    QToolButton *_optionsButton = nullptr;
    QLabel *_optionsDot = nullptr;
    QPlainTextEdit *_text = nullptr;
    QToolButton *_actionButton = nullptr;
    ProgressRing *_spinner = nullptr;
};
