// The room settings page's telephony record, and its incoming mode, no-answer and AI agent
// cards with their editors.

#include "chat/screens/chat_room_settings_screen.h"

#include "chat/screens/chat_room_ai_agent_screen.h"
#include "chat/screens/room_settings_parts.h"
#include "chat/services/chat_api_service.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/app_dialog.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_ring.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace RoomSettingsParts;

namespace {

const QString aiAgent = QStringLiteral("ai_agent");
const QString hangup = QStringLiteral("hangup");
const QString voicemail = QStringLiteral("voicemail");

constexpr int sliderMinimum = 5;
constexpr int sliderMaximum = 120;
constexpr int sliderStep = 5;

QString incomingModeLine(const QString &mode)
{
    if (mode == QLatin1String("ai_agent"))
        return QStringLiteral("AIエージェント（AIが応対）");
    if (mode == QLatin1String("queue"))
        return QStringLiteral("一斉呼び出し（先に出た1人が対応）");
    if (mode == QLatin1String("queue_linear"))
        return QStringLiteral("順次呼び出し（上から順に1人ずつ）");
    if (mode == QLatin1String("none"))
        return QStringLiteral("呼び出さない（参加者を鳴らさない）");
    if (mode == QLatin1String("announce"))
        return QStringLiteral("音声再生（案内を流す）");
    return QStringLiteral("会議呼び出し（参加者全員が同席）");
}

QString incomingModeExplanation(const QString &mode)
{
    if (mode == QLatin1String("none"))
        return QStringLiteral("参加者を鳴らさず、下の「応答が無かったときの動作」に進みます。");
    if (mode == QLatin1String("announce"))
        return QStringLiteral("案内を流してから、下の「応答が無かったときの動作」に進みます。"
                              "参加者は鳴りません。");
    if (mode == QLatin1String("queue"))
        return QStringLiteral("参加者の端末を一斉に呼び出し、先に出た1人が対応します。");
    if (mode == QLatin1String("queue_linear"))
        return QStringLiteral("呼出先を上から順に1人ずつ呼び出し、誰も出なければ先頭へ戻ります。");
    return QStringLiteral("着信すると参加者全員が同じ通話に参加できます。");
}

QString noAnswerLine(const QString &action)
{
    if (action == aiAgent)
        return QStringLiteral("AIエージェント（AIが応対して用件を聞く）");
    if (action == hangup)
        return QStringLiteral("何もしない（切断）");
    return QStringLiteral("留守電（録音をルームへ残す）");
}

QString ringTimeoutLine(int seconds)
{
    return QStringLiteral("無応答でここへ切り替わるまで: ") + QString::number(seconds)
            + QStringLiteral(" 秒");
}

// The mode the editor starts on: a room answered by the AI agent starts on "none", which the
// owner can keep; "ai_agent" is chosen as the no-answer action instead.
QString initialIncomingMode(const QString &mode)
{
    static const QStringList offered{QStringLiteral("confbridge"), QStringLiteral("queue"),
                                     QStringLiteral("queue_linear"), QStringLiteral("none"),
                                     QStringLiteral("announce")};
    if (mode == aiAgent)
        return QStringLiteral("none");
    return offered.contains(mode) ? mode : QStringLiteral("confbridge");
}

// A drop-down whose chosen entry, when longer than the box, is cut with an ellipsis at its end
// (the open list shows every entry whole): its box fits a narrow dialog.
class EllipsisComboBox : public QComboBox
{
public:
    explicit EllipsisComboBox(QWidget *parent) : QComboBox(parent)
    {
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(8);
    }

    // As wide as its longest entry, so that a dialog with the room shows every choice whole;
    // its minimum stays at eight characters, so that a narrow window still holds it.
    QSize sizeHint() const override
    {
        const QSize least = QComboBox::sizeHint();
        const QFontMetrics metrics = fontMetrics();
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
        const int eight = metrics.horizontalAdvance(QLatin1Char('x')) * minimumContentsLength();
        // The label is cut 2 pixels inside its field (see paintEvent).
        return QSize(least.width() + std::max(0, widest + 4 - eight), least.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                   QStyle::SC_ComboBoxEditField, this);
        option.currentText =
                fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

    void showPopup() override
    {
        view()->setMinimumWidth(view()->sizeHintForColumn(0) + 24);
        QComboBox::showPopup();
    }
};

QComboBox *choiceBox(const QString &name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setCursor(Qt::PointingHandCursor);
    box->setMinimumWidth(260);
    return box;
}

void select(QComboBox *box, const QString &value)
{
    box->setCurrentIndex(qMax(0, box->findData(value)));
}

// The incoming mode editor; its answer is the chosen mode, or null when cancelled.
AppDialog *incomingModeDialog(const RoomTelephonyInfo &telephony, const QString &initial)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QComboBox *modes = choiceBox(QStringLiteral("incomingModeChoice"), body);
    modes->addItem(QStringLiteral("会議呼び出し"), QStringLiteral("confbridge"));
    modes->addItem(QStringLiteral("一斉呼び出し"), QStringLiteral("queue"));
    modes->addItem(QStringLiteral("順次呼び出し"), QStringLiteral("queue_linear"));
    modes->addItem(QStringLiteral("呼び出さない"), QStringLiteral("none"));
    // Without a sound "announce" is not offered; a room already in it still shows its mode,
    // so that saving it unchanged sends nothing.
    if (telephony.announceSoundAvailable() || initial == QLatin1String("announce"))
        modes->addItem(QStringLiteral("音声再生（案内を流す）"), QStringLiteral("announce"));
    select(modes, initial);
    layout->addWidget(modes);
    QLabel *explanation =
            note(QStringLiteral("incomingModeExplanation"), incomingModeExplanation(initial), body);
    layout->addWidget(explanation);
    QObject::connect(modes, &QComboBox::currentIndexChanged, explanation, [modes, explanation] {
        explanation->setText(incomingModeExplanation(modes->currentData().toString()));
    });

    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton save{QStringLiteral("保存"), QVariant()};
    const QPointer<QComboBox> source = modes;
    save.resultOf = [source] { return source ? source->currentData() : QVariant(); };
    buttons.append(save);
    return new AppDialog(QStringLiteral("着信方式"), body, buttons);
}

// The no-answer editor; its answer is {"action", "seconds"}, or null when cancelled.
AppDialog *noAnswerDialog(const RoomTelephonyInfo &telephony)
{
    // As wide as the window allows a dialog: the entries are long, and the parts follow the
    // choice, so the box grows and shrinks with them.
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QComboBox *actions = new EllipsisComboBox(body);
    actions->setObjectName(QStringLiteral("noAnswerChoice"));
    actions->setCursor(Qt::PointingHandCursor);
    actions->addItem(noAnswerLine(voicemail), voicemail);
    // The agent is offered once the hub has it ready for the room; a room already using it
    // keeps the entry so that its action shows.
    if ((telephony.aiAgentAvailable() && telephony.aiAgentConfigured())
        || telephony.noAnswerAction() == aiAgent)
        actions->addItem(noAnswerLine(aiAgent), aiAgent);
    actions->addItem(noAnswerLine(hangup), hangup);
    select(actions, telephony.noAnswerAction());
    layout->addWidget(actions);

    QLabel *charge =
            note(QStringLiteral("aiAgentChargeNote"),
                 QStringLiteral("⚠️ "
                                "AIが応対した通話は従量課金の対象です（毎月の無料枠あり）。"),
                 body);
    layout->addWidget(charge);
    auto seconds = std::make_shared<int>(telephony.ringTimeout());
    QLabel *timeout = text(QStringLiteral("ringTimeoutLine"), ringTimeoutLine(*seconds), body);
    layout->addWidget(timeout);
    auto *slider = new QSlider(Qt::Horizontal, body);
    slider->setObjectName(QStringLiteral("ringTimeoutSlider"));
    slider->setRange(sliderMinimum, sliderMaximum);
    slider->setSingleStep(sliderStep);
    slider->setPageStep(sliderStep);
    slider->setTickInterval(sliderStep);
    slider->setTickPosition(QSlider::TicksBelow);
    // A time from the hub off the 5-second steps stays as it is until the slider is moved.
    slider->setValue(qBound(sliderMinimum, *seconds, sliderMaximum));
    layout->addWidget(slider);
    QObject::connect(slider, &QSlider::valueChanged, timeout, [slider, timeout, seconds](int v) {
        const int snapped = qRound(double(v) / sliderStep) * sliderStep;
        if (snapped != v) {
            slider->setValue(snapped);
            return;
        }
        *seconds = snapped;
        slider->setToolTip(QString::number(snapped) + QStringLiteral(" 秒"));
        timeout->setText(ringTimeoutLine(snapped));
    });
    slider->setToolTip(QString::number(*seconds) + QStringLiteral(" 秒"));

    // The parts hidden at first are measured with their own style when they come into view,
    // so that the dialog grows to hold them whole.
    for (QWidget *part : {static_cast<QWidget *>(charge), static_cast<QWidget *>(timeout),
                          static_cast<QWidget *>(slider)})
        part->ensurePolished();
    const bool skipsRinging = telephony.skipsRinging();
    const auto follow = [actions, charge, timeout, slider, skipsRinging] {
        const QString choice = actions->currentData().toString();
        charge->setVisible(choice == aiAgent);
        const bool timed = choice != hangup && !skipsRinging;
        timeout->setVisible(timed);
        slider->setVisible(timed);
    };
    follow();
    QObject::connect(actions, &QComboBox::currentIndexChanged, body, follow);

    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton save{QStringLiteral("保存"), QVariant()};
    const QPointer<QComboBox> source = actions;
    save.resultOf = [source, seconds] {
        if (!source)
            return QVariant();
        QVariantMap answer;
        answer.insert(QStringLiteral("action"), source->currentData());
        answer.insert(QStringLiteral("seconds"), *seconds);
        return QVariant(answer);
    };
    buttons.append(save);
    return new AppDialog(QStringLiteral("応答が無かったときの動作"), body, buttons);
}

// The progress shown over the whole window while the agent is switched on; a click beside it
// does not close it.
QWidget *activationProgress()
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("aiAgentActivationProgress"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#aiAgentActivationProgress { background: white;"
                                      " border-radius: 12px; }"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    row->addWidget(new ProgressRing(appTheme().navy, 24, box));
    row->addWidget(text(QStringLiteral("aiAgentActivationText"),
                        QStringLiteral("AIエージェントを有効化しています…"), box),
                   1);
    return box;
}

QCoro::Task<> holdModal(QPointer<OverlayHost> host, QWidget *content)
{
    if (!host) {
        delete content;
        co_return;
    }
    co_await host->showDialog(content, false);
}

} // namespace

QCoro::Task<> ChatRoomSettingsScreen::_loadTelephony()
{
    if (!_showPhoneSection())
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    const TaskOutcome<RoomTelephonyInfo> telephony =
            co_await outcomeOf(ChatApiService::fetchRoomTelephony(_room.id()));
    const std::exception_ptr failure = telephony.failure;
    if (!self)
        co_return;
    // A failed load keeps the record of the last one, none after a failed first load.
    if (failure) {
        DebugLogger::instance().log(QStringLiteral("ChatRoomSettingsScreen._loadTelephony"),
                                    errorText(failure));
        co_return;
    }
    _telephony = telephony.value;
    _refreshTelephonyCards();
}

// The telephony cards of a room with a number, shown in this order between the number cards
// and the webhooks. Each gives nothing, and takes no space, while no record is loaded.

QWidget *ChatRoomSettingsScreen::_buildIncomingModeSection()
{
    return _buildEditableCard(Card::incomingMode,
                              {QStringLiteral("incomingModeCard"), LineIcon::callSplit,
                               QStringLiteral("着信方式"),
                               QStringLiteral("editIncomingModeButton")},
                              &ChatRoomSettingsScreen::_editIncomingMode);
}

void ChatRoomSettingsScreen::_showIncomingMode()
{
    QWidget *lines = _lines[size_t(Card::incomingMode)];
    if (!lines || !_telephony)
        return;
    QVBoxLayout *layout = _clearRows(lines);
    layout->addWidget(text(QStringLiteral("incomingModeLine"),
                           incomingModeLine(_telephony->incomingMode()), lines));
    if (_isOwner() && _telephony->hasPhoneNumber()) {
        QWidget *announce = _buildAnnounceSound(*_telephony);
        announce->setParent(lines);
        layout->addWidget(announce);
    }
    _showRows(lines);
}

QCoro::Task<> ChatRoomSettingsScreen::_editIncomingMode()
{
    if (!_telephony)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    const RoomTelephonyInfo telephony = *_telephony;
    const QString initial = initialIncomingMode(telephony.incomingMode());
    const QVariant answer = co_await AppDialog::ask(this, incomingModeDialog(telephony, initial));
    if (!self || answer.isNull())
        co_return;
    const QString choice = answer.toString();
    if (choice == telephony.incomingMode())
        co_return;
    RoomTelephonySettingsUpdate update;
    update.incomingMode = choice;
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::updateRoomTelephonySettings(_room.id(), update));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        co_await _afterFailedChange(failure, QString::fromUtf8("更新失敗: "),
                                    &ChatRoomSettingsScreen::_loadTelephony);
        co_return;
    }
    co_await _loadTelephony();
    if (!self)
        co_return;
    _showMessage(QString::fromUtf8("着信方式を更新しました"));
}

QWidget *ChatRoomSettingsScreen::_buildVoicemailSection()
{
    return _buildEditableCard(Card::noAnswer,
                              {QStringLiteral("noAnswerCard"), LineIcon::voicemail,
                               QStringLiteral("応答が無かったときの動作"),
                               QStringLiteral("editNoAnswerButton")},
                              &ChatRoomSettingsScreen::_editVoicemailSettings);
}

void ChatRoomSettingsScreen::_showNoAnswer()
{
    QWidget *lines = _lines[size_t(Card::noAnswer)];
    if (!lines || !_telephony)
        return;
    const RoomTelephonyInfo &telephony = *_telephony;
    QVBoxLayout *layout = _clearRows(lines);
    const QString action = telephony.noAnswerAction();
    layout->addWidget(text(QStringLiteral("noAnswerLine"), noAnswerLine(action), lines));
    if (action == aiAgent) {
        const QString preset = telephony.aiAgentPresetLabel().value_or(QString());
        if (!preset.isEmpty())
            layout->addWidget(note(QStringLiteral("aiAgentPresetLine"),
                                   QStringLiteral("用途: ") + preset, lines));
        if (!telephony.aiAgentProvisioned())
            layout->addWidget(note(
                    QStringLiteral("aiAgentPreparingLine"),
                    QStringLiteral("準備中です。有効になるまで少し時間がかかります。"), lines));
    }
    if (action != hangup && !telephony.skipsRinging())
        layout->addWidget(text(QStringLiteral("ringTimeoutLine"),
                               ringTimeoutLine(telephony.ringTimeout()), lines));
    _showRows(lines);
}

QCoro::Task<> ChatRoomSettingsScreen::_editVoicemailSettings()
{
    if (!_telephony)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    const RoomTelephonyInfo telephony = *_telephony;
    const QVariant answer = co_await AppDialog::ask(this, noAnswerDialog(telephony));
    if (!self || answer.isNull())
        co_return;
    const QVariantMap chosen = answer.toMap();
    const QString action = chosen.value(QStringLiteral("action")).toString();
    const int seconds = chosen.value(QStringLiteral("seconds")).toInt();
    // Sent even when nothing changed, the seconds also when the slider was hidden.
    const bool activating = action == aiAgent && telephony.noAnswerAction() != aiAgent;
    QPointer<QWidget> progress;
    if (activating) {
        progress = activationProgress();
        runUnawaited(holdModal(OverlayHost::of(this), progress));
    }
    RoomTelephonySettingsUpdate update;
    update.noAnswerAction = action;
    update.ringTimeout = seconds;
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::updateRoomTelephonySettings(_room.id(), update));
    const std::exception_ptr failure = outcome.failure;
    if (progress)
        OverlayHost::closeModal(progress);
    if (!self)
        co_return;
    if (failure) {
        co_await _afterFailedChange(failure, QString::fromUtf8("更新失敗: "),
                                    &ChatRoomSettingsScreen::_loadTelephony);
        co_return;
    }
    co_await _loadTelephony();
    if (!self)
        co_return;
    if (activating)
        _showMessage(QString::fromUtf8("AIエージェントを有効化しました"));
    else
        _showMessage(QString::fromUtf8("応答が無かったときの動作を更新しました"));
}

QWidget *ChatRoomSettingsScreen::_buildAiAgentSection()
{
    if (!_telephony)
        return nullptr;
    QFrame *frame = card(QStringLiteral("aiAgentCard"));
    QVBoxLayout *layout = column(frame);
    layout->addLayout(heading(LineIcon::robot, QStringLiteral("aiAgentCardTitle"),
                              QStringLiteral("AIエージェント"), frame));
    layout->addWidget(note(QStringLiteral("aiAgentCardDescription"),
                           QStringLiteral("AI への指示・通話開始時と終了前の挨拶・確認事項・スプレ"
                                          "ッドシート連携を設定します。"),
                           frame));
    QPushButton *open = outlinedButton(QStringLiteral("openAiAgentButton"),
                                       QStringLiteral("AIエージェントを設定"), frame);
    open->setIcon(lineIcon(LineIcon::tune, appTheme().navy, 18));
    connect(open, &QPushButton::clicked, this, [this] { runUnawaited(_openAiAgent()); });
    layout->addWidget(open, 0, Qt::AlignLeft);
    return frame;
}

QCoro::Task<> ChatRoomSettingsScreen::_openAiAgent()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    const QVariant result = co_await navigator->push(new ChatRoomAiAgentScreen(_room.id()));
    if (!self)
        co_return;
    // A synced save changes what the telephony cards say of the agent.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        co_await _loadTelephony();
}
