// The room settings page's business hours card and its editor.

#include "chat/screens/chat_room_settings_screen.h"

#include "chat/screens/room_schedule_editor.h"
#include "chat/screens/room_settings_parts.h"
#include "chat/services/chat_api_service.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/app_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace RoomSettingsParts;

namespace {

// The editor in its dialog; its answer is true for "保存", when `saved` takes the editor's
// save, and null otherwise.
AppDialog *scheduleDialog(RoomScheduleEditor *editor, std::shared_ptr<RoomScheduleUpdate> saved)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton save{QStringLiteral("保存"), QVariant()};
    // If the editor is gone when save runs, the answer is null, which _editSchedule treats as
    // cancel.
    const QPointer<RoomScheduleEditor> source = editor;
    save.resultOf = [source, saved] {
        if (!source)
            return QVariant();
        *saved = source->update();
        return QVariant(true);
    };
    buttons.append(save);
    return new AppDialog(QStringLiteral("営業時間スケジュール"), editor, buttons);
}

// For example, three manual holidays with syncing on and jpHolidayCount 16 give "休日: 手動 3 件 ＋ 祝日自動
// (16)". With syncing off, the part after the count is dropped.
QString holidaysLine(const RoomTelephonyInfo &telephony)
{
    QString line = QStringLiteral("休日: 手動 ") + QString::number(telephony.holidays().size())
            + QStringLiteral(" 件");
    if (telephony.syncJapaneseHolidays())
        line += QStringLiteral(" ＋ 祝日自動 (") + QString::number(telephony.jpHolidayCount())
                + QLatin1Char(')');
    return line;
}

} // namespace

QString ChatRoomSettingsScreen::_weekdaysLabel(const QStringList &codes)
{
    // An empty list is read as every day rather than as no days.
    if (codes.isEmpty())
        return QStringLiteral("毎日");
    // The week's order, whatever the stored order; unknown codes are skipped.
    QStringList letters;
    for (const auto &[code, letter] : RoomScheduleEditor::weekdays()) {
        if (codes.contains(code))
            letters.append(letter);
    }
    return letters.join(QStringLiteral("・"));
}

QString ChatRoomSettingsScreen::_closingActionLabel(const QString &action)
{
    // Any action other than hangup, including an empty or unknown one, is shown as voicemail.
    return action == QLatin1String("hangup") ? QStringLiteral("切断") : QStringLiteral("留守電");
}

QWidget *ChatRoomSettingsScreen::_buildScheduleSection()
{
    return _buildEditableCard(Card::schedule,
                              {QStringLiteral("scheduleCard"), LineIcon::clock,
                               QStringLiteral("営業時間スケジュール"),
                               QStringLiteral("editScheduleButton")},
                              &ChatRoomSettingsScreen::_editSchedule);
}

void ChatRoomSettingsScreen::_showSchedule()
{
    QWidget *lines = _lines[size_t(Card::schedule)];
    // Nothing is drawn until the card is built and a record is loaded.
    if (!lines || !_telephony)
        return;
    const RoomTelephonyInfo &telephony = *_telephony;
    QVBoxLayout *layout = _clearRows(lines);
    const auto line = [layout, lines](const QString &name, const QString &value) {
        layout->addWidget(text(name, value, lines));
    };
    // With the schedule disabled, only the single always-on line shows, whatever days and hours
    // the record still holds.
    if (telephony.scheduleEnabled()) {
        line(QStringLiteral("scheduleDaysLine"),
             QStringLiteral("営業日: ") + _weekdaysLabel(telephony.scheduleWeekdays()));
        line(QStringLiteral("scheduleHoursLine"),
             QStringLiteral("営業時間: ") + telephony.scheduleOpeningHourStart()
                     + QStringLiteral("〜") + telephony.scheduleOpeningHourEnd());
        line(QStringLiteral("scheduleClosingLine"),
             QStringLiteral("時間外: ") + _closingActionLabel(telephony.scheduleClosingAction()));
        line(QStringLiteral("scheduleHolidaysLine"), holidaysLine(telephony));
        layout->addWidget(note(QStringLiteral("scheduleNote"),
                               QStringLiteral("営業時間外はチャット通知も送りません。"), lines));
    } else {
        line(QStringLiteral("scheduleOffLine"), QStringLiteral("無効（24 時間着信）"));
    }
    _showRows(lines);
}

QCoro::Task<> ChatRoomSettingsScreen::_editSchedule()
{
    if (!_telephony)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    // Shared with the dialog's save lambda, which fills it when save is pressed; it is read only
    // after a true answer.
    auto saved = std::make_shared<RoomScheduleUpdate>();
    // The editor starts from the loaded record; _telephony was checked just above.
    auto *editor = new RoomScheduleEditor(*_telephony);
    const QVariant answer = co_await AppDialog::ask(this, scheduleDialog(editor, saved));
    if (!self || answer.isNull())
        co_return;
    // Sends whatever update the editor produced, without checking it here.
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::updateRoomSchedule(_room.id(), *saved));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        // The edits are gone; the card keeps the record's values, or shows what the hub holds
        // when the outcome is not known.
        co_await _afterFailedChange(failure, QString::fromUtf8("更新失敗: "),
                                    &ChatRoomSettingsScreen::_loadTelephony);
        co_return;
    }
    // The message waits for the reload, which is silent when it fails.
    co_await _loadTelephony();
    // Checked again because the screen may be destroyed during the reload.
    if (!self)
        co_return;
    _showMessage(QString::fromUtf8("営業時間スケジュールを更新しました"));
}
