// The announce sound block of the room settings page's incoming mode card: its status, and
// creating the sound from a text with a voice, or deleting it.

#include "chat/screens/chat_room_settings_screen.h"

#include "chat/screens/room_settings_parts.h"
#include "chat/services/chat_api_service.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "variant/brand.h"
#include "widgets/app_dialog.h"
#include "widgets/segmented_buttons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace RoomSettingsParts;

namespace {

constexpr int announceTextMaxLength = 500;

// Cuts the text back to the limit as it is typed or pasted, keeping the cursor at the end of
// what was entered.
void limitLength(QPlainTextEdit *field, int limit)
{
    // A paste that overflows is cut here, e.g. 30 characters pasted at the end of 490 gives 520,
    // which is cut to 500 with the cursor at 500. The setPlainText call raises textChanged again,
    // and that second call returns at this check.
    const QString text = field->toPlainText();
    if (text.size() <= limit)
        return;
    // The cursor position is read before the text is replaced and capped at the limit, so it
    // cannot point past the shortened text.
    QTextCursor cursor = field->textCursor();
    const int position = qMin(cursor.position(), limit);
    field->setPlainText(text.left(limit));
    // The cursor is taken again after setPlainText, because that call replaced the text the
    // earlier cursor was placed in.
    cursor = field->textCursor();
    cursor.setPosition(position);
    field->setTextCursor(cursor);
}

// What the create dialog holds when it closes.
struct AnnounceDraft
{
    QString text;
    // The voice buttons start on this value, so a dialog answered without touching them still
    // sends "female".
    QString voice = QStringLiteral("female");
};

// The create dialog; its answer is true for "作成", null otherwise. `draft` follows the field
// and the voice as they change, so that it holds them however the dialog closes.
AppDialog *announceDialog(std::shared_ptr<AnnounceDraft> draft)
{
    auto *body = new QWidget;
    body->setMinimumWidth(340);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *field = new QPlainTextEdit(body);
    field->setObjectName(QStringLiteral("announceTextField"));
    field->setPlaceholderText(
            QStringLiteral("ただいま電話に出ることができません。ご用件をお伺いします。"));
    field->setStyleSheet(fieldStyle());
    field->setTabChangesFocus(true);
    const int lineHeight = field->fontMetrics().lineSpacing();
    // The field is three text lines tall plus 20 pixels, e.g. a line spacing of 17 gives 71.
    field->setFixedHeight(lineHeight * 3 + 20);
    layout->addWidget(field);
    QLabel *counter = note(QStringLiteral("announceTextCounter"),
                           QStringLiteral("0/") + QString::number(announceTextMaxLength), body);
    counter->setAlignment(Qt::AlignRight);
    layout->addWidget(counter);
    // The handler is tied to the counter, and it shares the draft with the caller. Each change
    // cuts the text, copies it into the draft and counts QString units against the limit.
    QObject::connect(field, &QPlainTextEdit::textChanged, counter, [field, counter, draft] {
        limitLength(field, announceTextMaxLength);
        draft->text = field->toPlainText();
        counter->setText(QString::number(draft->text.size()) + QLatin1Char('/')
                         + QString::number(announceTextMaxLength));
    });

    layout->addWidget(note(QStringLiteral("announceVoiceLabel"), QStringLiteral("声"), body));
    QList<Segment> voices;
    voices.append(Segment{QStringLiteral("female"), QStringLiteral("女性")});
    voices.append(Segment{QStringLiteral("male"), QStringLiteral("男性")});
    auto *voice = new SegmentedButtons(voices, body);
    voice->setObjectName(QStringLiteral("announceVoice"));
    voice->setSelected(draft->voice);
    // The pressed segment is selected here, and the draft takes the same value.
    QObject::connect(voice, &SegmentedButtons::pressed, voice, [voice, draft](const QString &v) {
        voice->setSelected(v);
        draft->voice = v;
    });
    layout->addWidget(voice, 0, Qt::AlignLeft);
    layout->addWidget(note(QStringLiteral("announceWebNote"),
                           QStringLiteral("録音した音声ファイル（WAV）の登録は Web（")
                                   + Brand::hubHost() + QStringLiteral("）から行えます。"),
                           body));

    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    buttons.append(AppDialogButton(QStringLiteral("作成"), true));
    auto *dialog = new AppDialog(QStringLiteral("流す音声を作る"), body, buttons);
    // Focus goes to the field through a zero-delay timer bound to the field, so it happens once
    // control is back in the event loop, and not at all if the field is gone.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return dialog;
}

AppDialog *deleteAnnounceDialog(bool announcing)
{
    // The wording depends on whether the room currently rings in "announce" mode, because only
    // then does the deletion change the incoming mode.
    const QString text = announcing
            ? QStringLiteral("登録した音声を削除します。着信方式は「一斉呼び出し」に戻ります。")
            : QStringLiteral(
                    "登録した音声を削除します。着信方式で「音声再生」を選べなくなります。");
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    buttons.append(AppDialogButton(QStringLiteral("削除"), true, true));
    return new AppDialog(QStringLiteral("音声を削除"), text, buttons);
}

bool isYes(const QVariant &answer)
{
    // Only a bool true counts as yes. The empty QVariant from "キャンセル", or the null answer of a
    // dialog closed another way, counts as no.
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

} // namespace

QWidget *ChatRoomSettingsScreen::_buildAnnounceSound(const RoomTelephonyInfo &telephony)
{
    // Whether a sound is registered decides the status text and colour, the note, the create
    // button's wording and whether a delete button is offered.
    const bool registered = telephony.announceSoundAvailable();
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("announceSoundBlock"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    auto *divider = new QFrame(block);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E3E3E3;"));
    layout->addWidget(divider);

    auto *title = new QHBoxLayout;
    QLabel *heading = text(QStringLiteral("announceSoundTitle"),
                           QStringLiteral("「音声再生」で流す音声"), block);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    title->addWidget(heading, 1);
    QLabel *status =
            text(QStringLiteral("announceSoundStatus"),
                 registered ? QStringLiteral("登録済み") : QStringLiteral("未登録"), block);
    status->setStyleSheet(
            QStringLiteral("color: %1;")
                    .arg(registered ? Palette::green.name() : appTheme().body.name()));
    title->addWidget(status);
    layout->addLayout(title);
    layout->addWidget(note(QStringLiteral("announceSoundNote"),
                           registered ? QStringLiteral("着信方式で「音声再生」を選べます。")
                                      : QStringLiteral("登録すると、着信方式で「音声再生」を選べ"
                                                       "るようになります。"),
                           block));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    QToolButton *create =
            textButton(QStringLiteral("editAnnounceSoundButton"),
                       registered ? QStringLiteral("音声を作り直す") : QStringLiteral("音声を登録"),
                       appTheme().navy, block);
    create->setIcon(lineIcon(LineIcon::recordVoice, appTheme().navy, 18));
    // The click starts the coroutine without waiting for it; the task checks through its own
    // QPointer whether the page is still there after each wait.
    connect(create, &QToolButton::clicked, this, [this] { runUnawaited(_editAnnounceSound()); });
    buttons->addWidget(create);
    if (registered) {
        QToolButton *remove = textButton(QStringLiteral("deleteAnnounceSoundButton"),
                                         QStringLiteral("削除"), appTheme().red, block);
        connect(remove, &QToolButton::clicked, this,
                [this] { runUnawaited(_deleteAnnounceSound()); });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return block;
}

QCoro::Task<> ChatRoomSettingsScreen::_editAnnounceSound()
{
    // The page can close while the dialog, the request or the reload waits, so `self` is checked
    // after each of them before any member is touched.
    QPointer<ChatRoomSettingsScreen> self = this;
    // Always a fresh start: nothing is taken from a registered sound.
    auto draft = std::make_shared<AnnounceDraft>();
    const QVariant answer = co_await AppDialog::ask(this, announceDialog(draft));
    // Whitespace is trimmed before sending. A text that is empty or only spaces ends the action
    // like a cancel, with no request.
    const QString text = draft->text.trimmed();
    if (!self || !isYes(answer) || text.isEmpty())
        co_return;
    // outcomeOf hands back the failure instead of throwing it, so the page check below runs before
    // the failure is handled.
    const TaskOutcome<void> outcome = co_await outcomeOf(
            ChatApiService::registerRoomAnnounceSound(_room.id(), draft->voice, text));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        // A failure is reported with the "登録失敗: " prefix, and _loadTelephony is passed as the
        // read-back for an outcome that is not known.
        co_await _afterFailedChange(failure, QString::fromUtf8("登録失敗: "),
                                    &ChatRoomSettingsScreen::_loadTelephony);
        co_return;
    }
    // After a success, the telephony record is loaded again so that the cards show the new sound
    // before the message appears.
    co_await _loadTelephony();
    if (!self)
        co_return;
    _showMessage(QString::fromUtf8("音声を登録しました"));
}

QCoro::Task<> ChatRoomSettingsScreen::_deleteAnnounceSound()
{
    QPointer<ChatRoomSettingsScreen> self = this;
    // The mode is taken from the record loaded before the dialog opens. With no record loaded, the
    // milder wording is used.
    const bool announcing = _telephony && _telephony->incomingMode() == QLatin1String("announce");
    const QVariant answer = co_await AppDialog::ask(this, deleteAnnounceDialog(announcing));
    if (!self || !isYes(answer))
        co_return;
    // The hub changes the incoming mode as it must; the reload shows what it set.
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::deleteRoomAnnounceSound(_room.id()));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        co_await _afterFailedChange(failure, QString::fromUtf8("削除失敗: "),
                                    &ChatRoomSettingsScreen::_loadTelephony);
        co_return;
    }
    // The reload also shows any incoming mode the hub changed as part of the deletion, e.g. a
    // return to "一斉呼び出し".
    co_await _loadTelephony();
    if (!self)
        co_return;
    _showMessage(QString::fromUtf8("音声を削除しました"));
}
