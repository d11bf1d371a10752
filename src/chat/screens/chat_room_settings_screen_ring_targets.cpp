// The room settings page's ring targets card and its editor.

#include "chat/screens/chat_room_settings_screen.h"

#include "chat/screens/ring_targets_editor.h"
#include "chat/screens/room_settings_parts.h"
#include "chat/services/chat_api_service.h"
#include "utils/shown_text.h"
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

constexpr int lineSize = 10; // the lines' 13 points on the hub's scale of 16 for body text

// The mode that rings one target after another. It switches on the numbering and the per-target
// seconds in the card lines.
const QString queueLinear = QStringLiteral("queue_linear");

// For example, positioned("A", true, 2) gives "2. A". With sequential false, the line is returned
// unchanged.
QString positioned(const QString &line, bool sequential, int position)
{
    return sequential ? QString::number(position) + QStringLiteral(". ") + line : line;
}

// Seconds appear only in sequential mode and only for a target with its own timeout. A timeout of
// 20 gives " 20秒".
QString seconds(bool sequential, const std::optional<int> &ringTimeout)
{
    if (!sequential || !ringTimeout)
        return QString();
    return QLatin1Char(' ') + QString::number(*ringTimeout) + QStringLiteral("秒");
}

// What the editor held when "保存" was pressed.
struct RingTargets
{
    QList<RoomRingMember> members;
    QList<RoomExternalForward> forwards;
};

// The editor in its dialog; its answer is true for "保存", when `saved` takes the editor's
// lists, and null otherwise.
AppDialog *ringTargetsDialog(RingTargetsEditor *editor, std::shared_ptr<RingTargets> saved)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton save{QStringLiteral("保存"), QVariant()};
    // If the editor is gone when save runs, the answer is null, which the caller treats as cancel.
    const QPointer<RingTargetsEditor> source = editor;
    save.resultOf = [source, saved] {
        if (!source)
            return QVariant();
        // The lists are taken when save is pressed. saved is shared with _editExternalForwards,
        // which reads it only after a true answer.
        saved->members = source->ringMembers();
        saved->forwards = source->externalForwards();
        return QVariant(true);
    };
    buttons.append(save);
    return new AppDialog(QStringLiteral("呼出先"), editor, buttons);
}

} // namespace

QString ChatRoomSettingsScreen::_memberLabel(const RoomRingMember &member, bool sequential,
                                             int position)
{
    QString line = ShownText::line(member.name());
    // A member that does not ring stays listed, with a marker added rather than being dropped.
    if (!member.ring())
        line += QStringLiteral("（鳴らさない）");
    return positioned(line + seconds(sequential, member.ringTimeout()), sequential, position);
}

QString ChatRoomSettingsScreen::_forwardLabel(const RoomExternalForward &forward, bool sequential,
                                              int position)
{
    QString line = ShownText::line(forward.number());
    // A missing, blank or whitespace-only name adds no brackets.
    const QString note = ShownText::line(forward.name().value_or(QString()).trimmed());
    if (!note.isEmpty())
        line += QStringLiteral("（") + note + QStringLiteral("）");
    return positioned(line + seconds(sequential, forward.ringTimeout()), sequential, position);
}

namespace {

// Only modes that ring someone have ring targets.
bool ringsSomeone(const RoomTelephonyInfo &telephony)
{
    const QString mode = telephony.incomingMode();
    return mode == QLatin1String("queue") || mode == queueLinear;
}

} // namespace

QWidget *ChatRoomSettingsScreen::_buildExternalForwardSection()
{
    // No card unless a record is loaded and its mode rings someone.
    if (!_telephony || !ringsSomeone(*_telephony))
        return nullptr;
    return _buildEditableCard(Card::ringTargets,
                              {QStringLiteral("ringTargetsCard"), LineIcon::phoneForwarded,
                               QStringLiteral("呼出先"), QStringLiteral("editRingTargetsButton")},
                              &ChatRoomSettingsScreen::_editExternalForwards);
}

bool ChatRoomSettingsScreen::_showRingTargets()
{
    QWidget *lines = _lines[size_t(Card::ringTargets)];
    // The same check as the build, so a record whose mode no longer rings anyone leaves the card
    // unfilled and returns false.
    if (!lines || !_telephony || !ringsSomeone(*_telephony))
        return false;
    const RoomTelephonyInfo &telephony = *_telephony;
    const bool sequential = telephony.incomingMode() == queueLinear;
    QVBoxLayout *layout = _clearRows(lines);
    // One counter runs across members and then forwards, so the forwards continue the numbering.
    // Two members and one forward are numbered 1, 2, 3.
    int position = 0;
    for (const RoomRingMember &member : telephony.ringMembers())
        layout->addWidget(text(QStringLiteral("ringTargetLine"),
                               _memberLabel(member, sequential, ++position), lines, lineSize));
    for (const RoomExternalForward &forward : telephony.externalForwards())
        layout->addWidget(text(QStringLiteral("ringTargetLine"),
                               _forwardLabel(forward, sequential, ++position), lines, lineSize));
    if (!telephony.externalForwards().isEmpty())
        layout->addWidget(note(QStringLiteral("ringTargetsChargeNote"),
                               QStringLiteral("外線は応答した通話にだけ通話料がかかります。"),
                               lines));
    // Still zero only when both lists were empty.
    if (position == 0)
        layout->addWidget(note(QStringLiteral("ringTargetsEmpty"),
                               QStringLiteral("呼出先がありません。"), lines));
    _showRows(lines);
    return true;
}

QCoro::Task<> ChatRoomSettingsScreen::_editExternalForwards()
{
    if (!_telephony)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    // A copy, so the editor starts from the record as it was even if a reload replaces _telephony
    // while the dialog is open.
    const RoomTelephonyInfo telephony = *_telephony;
    auto *editor = new RingTargetsEditor(telephony.ringMembers(), telephony.externalForwards(),
                                         telephony.incomingMode() == queueLinear);
    auto saved = std::make_shared<RingTargets>();
    const QVariant answer = co_await AppDialog::ask(this, ringTargetsDialog(editor, saved));
    if (!self || answer.isNull())
        co_return;
    // Both lists always go, either possibly empty.
    RoomTelephonySettingsUpdate update;
    update.externalForwards = saved->forwards;
    update.ringMembers = saved->members;
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::updateRoomTelephonySettings(_room.id(), update));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        co_await _afterFailedChange(failure, QString::fromUtf8("保存できませんでした: "),
                                    &ChatRoomSettingsScreen::_loadTelephony);
        co_return;
    }
    // On success the card is redrawn only by the reload, and no message is shown.
    co_await _loadTelephony();
}
