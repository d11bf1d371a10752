/*
 * Tests the telephony cards of the room settings page against the fake hub: incoming mode, ring
 * targets, no-answer action, business hours and the announce sound. The helpers build a telephony
 * record by overriding keys of the fake hub's record, open the page as the owner on it, and wait
 * for the incoming-mode card. Other helpers pick drop-down entries by their data and press buttons
 * in a chosen dialog when dialogs stand one above another. Each test then opens an editor, changes
 * it, saves, and compares the banner text, the exact request body, and how many times the
 * telephony record was loaded again. The message constants are shared so every test compares
 * against the same wording.
 */
#include "room_settings_page.h"

#include "support/screenshot.h"
#include "support/short_change_wait.h"
#include "support/test_registry.h"

#include "widgets/segmented_buttons.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimeEdit>
#include <QToolButton>

namespace {

using Response = FakeHub::Response;

const QString hubFailure =
        QStringLiteral("エラーが発生しました。ご不便をおかけし申し訳ございません。");
// The refusal wording; a 403 shows it after the prefix of each action, for example "更新失敗: " +
// refusedText.
const QString refusedText = QStringLiteral("権限がありません");
// The wording expected when a change's outcome cannot be confirmed: a 500 to a settings change or
// a delete, a 204 to a sound registration, or an answer cut by one of the endings in the
// unknown-outcome test.
const QString notKnown = QStringLiteral("設定の変更がサーバーに届いたか、まだ確認できていません。");

// The fake hub's telephony record with some keys replaced.
QJsonObject telephonyWith(const QJsonObject &changes)
{
    // insert replaces a key that is already there and adds one that is not; passing {} gives the
    // fake hub's record unchanged.
    QJsonObject json = FakeChatHub::telephonyJson();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// Builds one ring member as the hub lists it. ring_order is always 0 here, and `seconds` may be
// null for a member without a time.
QJsonObject member(qint64 userId, const QString &name, bool ring, const QJsonValue &seconds)
{
    return QJsonObject{{"user_id", userId},
                       {"name", name},
                       {"ring", ring},
                       {"ring_order", 0},
                       {"ring_timeout", seconds}};
}

// The record's summary of the AI agent.
QJsonObject agentState(bool configured, bool provisioned, const QJsonValue &presetLabel)
{
    // available is always true; preset is "reservation" when a label is given and null when the
    // label is null.
    return QJsonObject{{"available", true},
                       {"configured", configured},
                       {"provisioned", provisioned},
                       {"preset", presetLabel.isNull() ? QJsonValue() : QJsonValue("reservation")},
                       {"preset_label", presetLabel}};
}

// Two members (山田 not rung, 20 s; 佐藤 without a time) and one number with a note.
QJsonObject ringTargets(const QString &mode)
{
    // The forward's name has spaces around it, so the card and the saved body show whether it is
    // trimmed.
    return telephonyWith(
            {{"incoming_mode", mode},
             {"ring_members",
              QJsonArray{member(3, "山田", false, 20), member(5, "佐藤", true, QJsonValue::Null)}},
             {"external_forwards",
              QJsonArray{QJsonObject{{"number", "0312345678"},
                                     {"name", " 本社受付 "},
                                     {"ring_timeout", QJsonValue::Null}}}}});
}

// The texts of the labels of that name inside the card, in order.
QStringList linesIn(const RoomSettingsPage &page, const QString &card, const QString &name)
{
    // A missing card gives an empty list.
    QStringList lines;
    QWidget *frame = page.find(card);
    for (QLabel *label : frame ? frame->findChildren<QLabel *>(name) : QList<QLabel *>())
        lines.append(label->text());
    return lines;
}

// The open dialog holding a child of that name (dialogs may stand one above another).
AppDialog *dialogWith(const RoomSettingsPage &page, const QString &child)
{
    // Takes the first visible dialog under the host that holds a child of that name, which finds
    // the schedule editor even while a time picker stands above it.
    for (AppDialog *dialog : page.host->findChildren<AppDialog *>()) {
        if (dialog->isVisible() && dialog->findChild<QWidget *>(child))
            return dialog;
    }
    return nullptr;
}

[[nodiscard]] bool pressIn(AppDialog *dialog, const QString &label)
{
    // Only buttons named AppDialogButton are matched, by their exact text; a null dialog or no
    // match returns false.
    for (QPushButton *button :
         dialog ? dialog->findChildren<QPushButton *>("AppDialogButton") : QList<QPushButton *>()) {
        if (button->text() == label) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return true;
        }
    }
    return false;
}

void choose(QComboBox *box, const QString &value)
{
    QVERIFY2(box, "no drop-down");
    // Entries are found by their item data, the code the hub uses, not by their shown text.
    const int index = box->findData(value);
    QVERIFY2(index >= 0, qPrintable(value));
    box->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which Qt emits only on user interaction, so
    // it is emitted by hand to run the editor's reaction.
    emit box->activated(index);
}

QStringList entriesOf(QComboBox *box)
{
    QStringList entries;
    // Lists the codes in the order the drop-down offers them; a null box gives an empty list.
    for (int i = 0; box && i < box->count(); ++i)
        entries.append(box->itemData(i).toString());
    return entries;
}

void clickIn(QWidget *parent, const QString &name)
{
    // Fails with the button's name when it is missing or hidden, so no click lands on an invisible
    // widget.
    auto *button = parent ? parent->findChild<QAbstractButton *>(name) : nullptr;
    QVERIFY2(button && button->isVisible(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Opens the page as the owner on that telephony record and waits for its cards.
void openOn(RoomSettingsPage &page, const QJsonObject &telephony)
{
    // Set as the default, so every reload after a save returns the same record.
    page.chat.setDefault(FakeChatHub::telephony(12), Response::json(200, telephony));
    page.openAndSettle();
    QTRY_VERIFY(page.find("incomingModeCard"));
}

} // namespace

// The telephony cards of the room settings page: incoming mode, ring targets, no-answer action,
// business hours and the announce sound, with their editors against the fake hub.
class RoomTelephonyCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty choice keeps what the editor selected when it opened, and an empty body means no
    // request. For example, a room in ai_agent mode opens on "none", and saving sends
    // {"incoming_mode":"none"}.
    void savesTheIncomingMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("choice"); // empty: the editor's first choice kept
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QByteArray>("body"); // empty: nothing sent
        QTest::addColumn<QString>("message");
        const QStringList plain{"confbridge", "queue", "queue_linear", "none"};
        const Response ok = Response::json(200, QJsonObject());
        QTest::newRow("conference to queue")
                << "confbridge" << false << "queue" << plain << ok
                << QByteArray(R"({"incoming_mode":"queue"})") << "着信方式を更新しました";
        // Choosing the mode the room already has closes the dialog without a request or a banner.
        QTest::newRow("the current mode sends nothing")
                << "queue" << false << "queue" << plain << ok << QByteArray() << "";
        QTest::newRow("a room with the agent opens on none, kept as is")
                << "ai_agent" << false << "" << plain << ok
                << QByteArray(R"({"incoming_mode":"none"})") << "着信方式を更新しました";
        // "announce" is offered, last in the list, only when a sound is registered.
        QTest::newRow("announce offered once a sound is registered")
                << "queue" << true << "announce" << (QStringList(plain) << "announce") << ok
                << QByteArray(R"({"incoming_mode":"announce"})") << "着信方式を更新しました";
        QTest::newRow("a refusal")
                << "queue" << false << "none" << plain << Response::json(403, QJsonObject())
                << QByteArray(R"({"incoming_mode":"none"})") << "更新失敗: " + refusedText;
        QTest::newRow("an outcome not known")
                << "queue" << false << "none" << plain << Response::json(500, QJsonObject())
                << QByteArray(R"({"incoming_mode":"none"})") << notKnown;
    }

    void savesTheIncomingMode()
    {
        QFETCH(QString, mode);
        QFETCH(bool, sound);
        QFETCH(QString, choice);
        QFETCH(Response, answer);
        QFETCH(QByteArray, body);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        // The mode and sound availability of the row go into the record the page opens on.
        openOn(page, telephonyWith({{"incoming_mode", mode}, {"announce_sound_available", sound}}));
        // Loads are counted after opening, so only the reload that follows a save is compared
        // below.
        const qsizetype loads = page.chat.seen(FakeChatHub::telephony(12)).size();
        page.chat.answer(FakeChatHub::telephonySettings(12), answer);

        QVERIFY(page.click("editIncomingModeButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("着信方式"));
        auto *modes = page.dialog()->findChild<QComboBox *>("incomingModeChoice");
        QTEST(entriesOf(modes), "offered");
        // ai_agent is not among the offered modes, so the editor falls back to "none".
        if (mode == QLatin1String("ai_agent"))
            QCOMPARE(modes->currentData().toString(), QStringLiteral("none"));
        if (!choice.isEmpty())
            choose(modes, choice);
        QVERIFY(page.pressDialogButton("保存"));

        QFETCH(QString, message);
        if (body.isEmpty()) {
            QTRY_VERIFY(!page.dialog());
            QTest::qWait(50); // nothing further is awaited: no request may follow
            QVERIFY(page.chat.seen(FakeChatHub::telephonySettings(12)).isEmpty());
            QVERIFY(shownAppMessage().isEmpty());
            return;
        }
        QTRY_COMPARE(shownAppMessage(), message);
        QCOMPARE(page.chat.seen(FakeChatHub::telephonySettings(12)).value(0).body, body);
        // A save, or a change whose outcome is not known, is followed by a fresh load; a
        // refusal is not.
        const qsizetype reloads = answer.status == 403 ? 0 : 1;
        // For example, with two loads before the save, a 200 or a 500 leaves three and a 403
        // leaves two.
        QCOMPARE(page.chat.seen(FakeChatHub::telephony(12)).size(), loads + reloads);
    }

    // Sequential mode numbers the lines and adds a member's seconds; all-at-once drops both. A
    // member with ring false is marked "（鳴らさない）", and a number is followed by its trimmed note in
    // full-width brackets. Every other mode shows no ring-targets card.
    void showsTheRingTargets_data()
    {
        QTest::addColumn<QJsonObject>("telephony");
        QTest::addColumn<QStringList>("lines"); // empty: no card
        QTest::addColumn<bool>("chargeNote");
        QTest::newRow("sequential")
                << ringTargets("queue_linear")
                << QStringList{"1. 山田（鳴らさない） 20秒", "2. 佐藤", "3. 0312345678（本社受付）"}
                << true;
        QTest::newRow("all at once")
                << ringTargets("queue")
                << QStringList{"山田（鳴らさない）", "佐藤", "0312345678（本社受付）"} << true;
        // Both lists empty gives the one empty line and no charge note.
        QTest::newRow("nobody to ring") << telephonyWith(
                {{"ring_members", QJsonArray()}, {"external_forwards", QJsonArray()}})
                                        << QStringList{"呼出先がありません。"} << false;
        for (const char *mode : {"confbridge", "none", "announce", "ai_agent"})
            QTest::newRow(mode) << ringTargets(mode) << QStringList() << false;
    }

    void showsTheRingTargets()
    {
        QFETCH(QJsonObject, telephony);
        QFETCH(QStringList, lines);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephony);
        if (lines.isEmpty()) {
            QVERIFY(!page.find("ringTargetsCard"));
            return;
        }
        QStringList shown = linesIn(page, "ringTargetsCard", "ringTargetLine");
        // With no target lines, the empty-state label is read instead.
        if (shown.isEmpty())
            shown = linesIn(page, "ringTargetsCard", "ringTargetsEmpty");
        QCOMPARE(shown, lines);
        // The charge note is checked by its exact wording, true or false per row.
        QTEST(page.textIn("ringTargetsCard", "ringTargetsChargeNote")
                      == QStringLiteral("外線は応答した通話にだけ通話料がかかります。"),
              "chargeNote");
    }

    // Both lists go whole: members in their order from 0, blank numbers dropped, seconds that
    // are no whole number (or cleared) as null.
    void savesTheRingTargets()
    {
        // Tracing the edits: 山田's seconds are cleared to null and his switch is turned on; 佐藤 gets
        // 15. The forward's "abc" becomes null, the blank second added number is dropped, and the
        // third is trimmed and gets 25 with a null name. ring_order becomes 0 and 1 by position.
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, ringTargets("queue_linear"));
        const qsizetype loads = page.chat.seen(FakeChatHub::telephony(12)).size();
        QVERIFY(page.click("editRingTargetsButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("呼出先"));
        AppDialog *dialog = page.dialog();
        QCOMPARE(appDialogLabel(dialog, "ringTargetsExplanation"),
                 QStringLiteral("上から順に呼び出し、誰も出なければ先頭へ戻ります。"));
        const QList<QLineEdit *> memberSeconds =
                dialog->findChildren<QLineEdit *>("ringMemberSeconds");
        QCOMPARE(memberSeconds.size(), 2);
        memberSeconds.at(0)->clear();
        memberSeconds.at(1)->setText(QStringLiteral("15"));
        // The first switch belongs to 山田, who was not rung before.
        dialog->findChildren<QAbstractButton *>("ringMemberSwitch").at(0)->setChecked(true);
        dialog->findChild<QLineEdit *>("forwardSeconds")->setText(QStringLiteral("abc"));
        clickIn(dialog, "addForwardButton");
        clickIn(dialog, "addForwardButton");
        QList<QLineEdit *> numbers = dialog->findChildren<QLineEdit *>("forwardNumber");
        // The one stored forward plus the two added rows.
        QCOMPARE(numbers.size(), 3);
        numbers.at(1)->setText(QStringLiteral("   "));
        numbers.at(2)->setText(QStringLiteral(" 09011112222 "));
        dialog->findChildren<QLineEdit *>("forwardSeconds").at(2)->setText(QStringLiteral("25"));
        QVERIFY(page.pressDialogButton("保存"));

        // Waits for the reload that follows the save, so the request has surely been sent before
        // its body is read.
        QTRY_COMPARE(page.chat.seen(FakeChatHub::telephony(12)).size(), loads + 1);
        QCOMPARE(page.chat.seen(FakeChatHub::telephonySettings(12)).value(0).body,
                 QByteArray(R"({"external_forwards":[{"number":"0312345678","name":"本社受付",)"
                            R"("ring_timeout":null},{"number":"09011112222","name":null,)"
                            R"("ring_timeout":25}],"ring_members":[{"user_id":3,"ring":true,)"
                            R"("ring_order":0,"ring_timeout":null},{"user_id":5,"ring":true,)"
                            R"("ring_order":1,"ring_timeout":15}]})"));
        // A successful ring-targets save shows no banner.
        QVERIFY(shownAppMessage().isEmpty());
    }

    void savesEmptyRingTargetsAndReportsFailures()
    {
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page,
               telephonyWith(
                       {{"ring_members", QJsonArray()}, {"external_forwards", QJsonArray()}}));
        page.chat.answer(FakeChatHub::telephonySettings(12), Response::json(403, QJsonObject()));
        QVERIFY(page.click("editRingTargetsButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("呼出先"));
        // With the record's default mode, the explanation speaks of everyone ringing at once.
        QCOMPARE(appDialogLabel(page.dialog(), "ringTargetsExplanation"),
                 QStringLiteral("いまの着信方式は「一斉呼び出し」なので、参加者と一緒に全員同時に"
                                "鳴ります。"));
        QVERIFY(page.pressDialogButton("保存"));
        // A refusal of this save uses its own prefix, not the "更新失敗" of the mode editor.
        QTRY_COMPARE(shownAppMessage(), "保存できませんでした: " + refusedText);
        // Empty lists are still sent whole, as two empty arrays.
        QCOMPARE(page.chat.seen(FakeChatHub::telephonySettings(12)).value(0).body,
                 QByteArray(R"({"external_forwards":[],"ring_members":[]})"));
    }

    // ai_agent is offered only where the record carries the ready agent. The slider shows only for
    // an action that waits on ringing, in a mode that rings someone. The activation box shows only
    // when switching to the agent from another action; keeping the agent shows the plain update
    // message. ring_timeout 30 is sent in every row.
    void savesTheNoAnswerAction_data()
    {
        QTest::addColumn<QJsonObject>("telephony");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<bool>("slider");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QJsonObject ready{{"ai_agent", agentState(true, true, QJsonValue::Null)}};
        QJsonObject readyInQueue = telephonyWith(ready);
        QJsonObject answering = telephonyWith(ready);
        answering.insert("no_answer_action", "ai_agent");
        const QStringList all{"voicemail", "ai_agent", "hangup"};
        QTest::newRow("the agent is switched on")
                << readyInQueue << "ai_agent" << all << true << true
                << QByteArray(R"({"no_answer_action":"ai_agent","ring_timeout":30})")
                << "AIエージェントを有効化しました";
        QTest::newRow("the agent kept")
                << answering << "ai_agent" << all << true << false
                << QByteArray(R"({"no_answer_action":"ai_agent","ring_timeout":30})")
                << "応答が無かったときの動作を更新しました";
        QTest::newRow("hang up hides the slider, the time still goes")
                << telephonyWith({}) << "hangup" << QStringList{"voicemail", "hangup"} << false
                << false << QByteArray(R"({"no_answer_action":"hangup","ring_timeout":30})")
                << "応答が無かったときの動作を更新しました";
        QTest::newRow("a mode that rings nobody hides the slider")
                << telephonyWith({{"incoming_mode", "announce"}}) << "voicemail"
                << QStringList{"voicemail", "hangup"} << false << false
                << QByteArray(R"({"no_answer_action":"voicemail","ring_timeout":30})")
                << "応答が無かったときの動作を更新しました";
    }

    void savesTheNoAnswerAction()
    {
        QFETCH(QJsonObject, telephony);
        QFETCH(QString, choice);
        QFETCH(bool, progress);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephony);
        // The 200 is held back 200 ms so the activation box can be seen before the answer.
        page.chat.answer(FakeChatHub::telephonySettings(12),
                         Response::json(200, QJsonObject()).withDelay(200));
        QVERIFY(page.click("editNoAnswerButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("応答が無かったときの動作"));
        AppDialog *dialog = page.dialog();
        auto *actions = dialog->findChild<QComboBox *>("noAnswerChoice");
        QTEST(entriesOf(actions), "offered");
        choose(actions, choice);
        // The agent's charge note is visible exactly when the agent is chosen.
        QCOMPARE(dialog->findChild<QLabel *>("aiAgentChargeNote")->isVisible(),
                 choice == QLatin1String("ai_agent"));
        QTEST(dialog->findChild<QSlider *>("ringTimeoutSlider")->isVisible(), "slider");
        QVERIFY(page.pressDialogButton("保存"));

        if (progress) {
            QWidget *box = nullptr;
            QTRY_VERIFY((box = page.host->findChild<QWidget *>("aiAgentActivationProgress"))
                        && box->isVisible());
            // The activation goes on: neither Escape nor a click beside the box closes it.
            tryToDismissModal(page.host.get(), box);
            QVERIFY(box->isVisible() && shownAppMessage().isEmpty());
        }
        QTRY_VERIFY(!shownAppMessage().isEmpty());
        QTEST(shownAppMessage(), "message");
        QTEST(page.chat.seen(FakeChatHub::telephonySettings(12)).value(0).body, "body");
        auto *shownProgress = page.host->findChild<QWidget *>("aiAgentActivationProgress");
        // Once the answer has arrived, the activation box is gone or hidden.
        QVERIFY(!shownProgress || !shownProgress->isVisible());
    }

    // In a phone-wide window and in the desktop's, the editor grows to show each of its parts
    // whole: the drop-down and the slider inside the dialog, the charge note wrapped between
    // words, nothing to scroll; also when the agent is chosen only once the dialog is open.
    void theNoAnswerEditorShowsEverythingWhole_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("before");
        QTest::newRow("phone") << QSize(390, 760) << "voicemail";
        QTest::newRow("desktop, agent chosen in the dialog") << QSize(430, 780) << "voicemail";
        QTest::newRow("desktop, agent at open") << QSize(430, 780) << "ai_agent";
        QTest::newRow("780 wide") << QSize(780, 780) << "voicemail";
        QTest::newRow("wide desktop") << QSize(1024, 780) << "hangup";
    }

    void theNoAnswerEditorShowsEverythingWhole()
    {
        QFETCH(QSize, window);
        QFETCH(QString, before);
        // The theme fixture makes sizes and wrapping come from the app's style.
        ThemeFixture theme;
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        page.host->resize(window);
        QJsonObject telephony = telephonyWith(
                {{"ai_agent", agentState(true, true, "予約受付")}, {"no_answer_action", before}});
        openOn(page, telephony);
        QVERIFY(page.click("editNoAnswerButton"));
        QTRY_VERIFY(page.dialog());
        AppDialog *dialog = page.dialog();
        choose(dialog->findChild<QComboBox *>("noAnswerChoice"), "ai_agent");
        // Saves a picture named after the window size and the starting action, for example
        // room_telephony_no_answer_editor_390x760_voicemail.
        QVERIFY(!saveScreenshot(page.host.get(),
                                QStringLiteral("room_telephony_no_answer_editor_%1x%2_%3")
                                        .arg(window.width())
                                        .arg(window.height())
                                        .arg(before))
                         .isEmpty());

        auto *body = dialog->findChild<QScrollArea *>("AppDialogBody");
        // A zero scroll maximum means the dialog body shows all its content without scrolling.
        QTRY_COMPARE(body->verticalScrollBar()->maximum(), 0);
        const QRect shown = body->viewport()->rect();
        for (const char *name :
             {"noAnswerChoice", "aiAgentChargeNote", "ringTimeoutLine", "ringTimeoutSlider"}) {
            auto *part = dialog->findChild<QWidget *>(name);
            QVERIFY2(part && part->isVisible(), name);
            // Each part's rectangle, mapped into the viewport, must lie wholly inside the shown
            // area.
            const QRect inBody(part->mapTo(body->viewport(), QPoint(0, 0)), part->size());
            QVERIFY2(shown.contains(inBody),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6 wide")
                                        .arg(name)
                                        .arg(inBody.x())
                                        .arg(inBody.y())
                                        .arg(inBody.width())
                                        .arg(inBody.height())
                                        .arg(shown.width())));
        }
        auto *note = dialog->findChild<QLabel *>("aiAgentChargeNote");
        // The note is at least as tall as its wrapped text needs at its width, so no line is cut
        // off.
        QVERIFY(note->height() >= note->heightForWidth(note->width()));
        auto *slider = dialog->findChild<QSlider *>("ringTimeoutSlider");
        // The slider spans the body's width, with 2 px of slack.
        QVERIFY(slider->width() >= shown.width() - 2);
        // Where the window leaves the dialog room, the chosen action reads whole in its box.
        if (window.width() >= 780) {
            auto *actions = dialog->findChild<QComboBox *>("noAnswerChoice");
            QStyleOptionComboBox option;
            option.initFrom(actions);
            option.frame = actions->hasFrame();
            option.editable = actions->isEditable();
            // The edit field's rectangle comes from the widget's own style, so the check measures
            // the space the text actually has.
            const QRect field = actions->style()->subControlRect(
                    QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, actions);
            QCOMPARE(actions->currentText(),
                     QStringLiteral("AIエージェント（AIが応対して用件を聞く）"));
            // The chosen entry's text must fit the field with 2 px to spare, so it is not cut off.
            QVERIFY2(actions->fontMetrics().horizontalAdvance(actions->currentText())
                             <= field.width() - 2,
                     qPrintable(QStringLiteral("%1 wide").arg(field.width())));
        }
    }

    void movesTheRingTimeoutInSteps()
    {
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephonyWith({}));
        QVERIFY(page.click("editNoAnswerButton"));
        QTRY_VERIFY(page.dialog());
        auto *slider = page.dialog()->findChild<QSlider *>("ringTimeoutSlider");
        // 47 lands on 45: the slider keeps only its own steps, and the label and the saved
        // ring_timeout follow the value it kept.
        slider->setValue(47);
        QCOMPARE(slider->value(), 45);
        QCOMPARE(appDialogLabel(page.dialog(), "ringTimeoutLine"),
                 QStringLiteral("無応答でここへ切り替わるまで: 45 秒"));
        QVERIFY(page.pressDialogButton("保存"));
        QTRY_COMPARE(page.chat.seen(FakeChatHub::telephonySettings(12)).value(0).body,
                     QByteArray(R"({"no_answer_action":"voicemail","ring_timeout":45})"));
    }

    // The voicemail row shows the action and the 30 s wait. While the agent is still being
    // prepared, the card adds its purpose and a preparing note; hang-up shows the action alone.
    void showsTheNoAnswerCard_data()
    {
        QTest::addColumn<QJsonObject>("telephony");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("voicemail") << telephonyWith({})
                                   << QStringList{"留守電（録音をルームへ残す）",
                                                  "無応答でここへ切り替わるまで: 30 秒"};
        QTest::newRow("the agent still being prepared")
                << telephonyWith({{"no_answer_action", "ai_agent"},
                                  {"ai_agent", agentState(true, false, "予約受付")}})
                << QStringList{"AIエージェント（AIが応対して用件を聞く）", "用途: 予約受付",
                               "準備中です。有効になるまで少し時間がかかります。",
                               "無応答でここへ切り替わるまで: 30 秒"};
        QTest::newRow("hang up") << telephonyWith({{"no_answer_action", "hangup"}})
                                 << QStringList{"何もしない（切断）"};
    }

    void showsTheNoAnswerCard()
    {
        QFETCH(QJsonObject, telephony);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephony);
        QStringList lines;
        // Collects every non-empty label of the card except the title.
        for (QLabel *label : page.find("noAnswerCard")->findChildren<QLabel *>()) {
            if (label->objectName() != QLatin1String("cardTitle") && !label->text().isEmpty()
                && label->objectName() != QLatin1String("editNoAnswerButton"))
                lines.append(label->text());
        }
        // Removes the card's heading text too, in case it sits in a label of another name.
        lines.removeAll(QStringLiteral("応答が無かったときの動作"));
        QTEST(lines, "lines");
    }

    // Days are shown in week order from Monday whatever the stored order, so sun,wed,mon reads
    // 月・水・日. No stored day reads as every day, and any closing action but hangup reads as
    // voicemail. The holiday line counts manual dates, plus the synced count when sync is on. A
    // switched-off schedule shows the off line alone.
    void showsTheScheduleCard_data()
    {
        QTest::addColumn<QJsonObject>("telephony");
        QTest::addColumn<qint64>("user");
        QTest::addColumn<QStringList>("lines");
        const QJsonArray holidays{QJsonObject{{"date", "2025-08-13"}, {"name", "夏季休業"}},
                                  QJsonObject{{"date", "2025-12-31"}}};
        QTest::newRow("stored days in the week's order, holidays synced")
                << telephonyWith({{"schedule_weekdays", QJsonArray{"sun", "wed", "mon"}},
                                  {"schedule_closing_action", "hangup"},
                                  {"holidays", holidays},
                                  {"sync_japanese_holidays", true},
                                  {"jp_holiday_count", 16}})
                << RoomSettingsPage::owner
                << QStringList{"営業日: 月・水・日", "営業時間: 09:00〜18:00", "時間外: 切断",
                               "休日: 手動 2 件 ＋ 祝日自動 (16)"};
        QTest::newRow("every day, any other action as voicemail, seen by a member")
                << telephonyWith({{"schedule_weekdays", QJsonArray()},
                                  {"schedule_closing_action", "forward"},
                                  {"holidays", holidays},
                                  {"sync_japanese_holidays", false}})
                << RoomSettingsPage::member
                << QStringList{"営業日: 毎日", "営業時間: 09:00〜18:00", "時間外: 留守電",
                               "休日: 手動 2 件"};
        QTest::newRow("switched off")
                << telephonyWith({{"schedule_enabled", false}}) << RoomSettingsPage::owner
                << QStringList{"無効（24 時間着信）"};
    }

    void showsTheScheduleCard()
    {
        QFETCH(QJsonObject, telephony);
        QFETCH(qint64, user);
        QFETCH(QStringList, lines);
        RoomSettingsPage page(AppVariant::chat, user);
        page.chat.setDefault(FakeChatHub::telephony(12), Response::json(200, telephony));
        page.openAndSettle();
        QTRY_VERIFY(page.find("scheduleCard"));
        QStringList shown;
        for (const char *name : {"scheduleDaysLine", "scheduleHoursLine", "scheduleClosingLine",
                                 "scheduleHolidaysLine", "scheduleOffLine"}) {
            const QString line = page.textIn("scheduleCard", name);
            if (line != QLatin1String("<none>"))
                shown.append(line);
        }
        QCOMPARE(shown, lines);
        const bool owner = user == RoomSettingsPage::owner;
        // Only the owner gets the edit button; the owner-only note is shown to everyone else.
        QCOMPARE(bool(page.find("editScheduleButton")), owner);
        const QStringList notes = linesIn(page, "scheduleCard", "ownerOnlyNote");
        QCOMPARE(notes.contains(QStringLiteral("編集はルームのオーナーのみ可能です。")), !owner);
    }

    // Unlike the card, the saved body keeps the stored order of the days. A day deselected and
    // chosen again moves to the end, so sun,wed,mon becomes wed,mon,sun, and a new day is
    // appended. A cleared holiday name leaves the name key out, and switching off sends only
    // enabled false.
    void savesTheSchedule_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QByteArray>("body");
        const QByteArray rest = R"("opening_hour_start":"09:00","opening_hour_end":"18:00",)"
                                R"("closing_action":"voicemail","sync_japanese_holidays":true,)";
        const QByteArray holidays = R"("holidays":[{"date":"2025-08-13","name":"夏季休業"}]})";
        QTest::newRow("switched off sends enabled alone")
                << "off" << QByteArray(R"({"enabled":false})");
        QTest::newRow("stored order kept")
                << "none"
                << QByteArray(R"({"enabled":true,"weekdays":["sun","wed","mon"],)") + rest
                        + holidays;
        QTest::newRow("a day chosen again goes last")
                << "reselect sun"
                << QByteArray(R"({"enabled":true,"weekdays":["wed","mon","sun"],)") + rest
                        + holidays;
        QTest::newRow("a new day goes last")
                << "add tue"
                << QByteArray(R"({"enabled":true,"weekdays":["sun","wed","mon","tue"],)") + rest
                        + holidays;
        QTest::newRow("no day at all")
                << "clear days"
                << QByteArray(R"({"enabled":true,"weekdays":[],)") + rest + holidays;
        QTest::newRow("a cleared holiday name")
                << "clear name"
                << QByteArray(R"({"enabled":true,"weekdays":["sun","wed","mon"],)") + rest
                        + R"("holidays":[{"date":"2025-08-13"}]})";
    }

    void savesTheSchedule()
    {
        QFETCH(QString, edit);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page,
               telephonyWith(
                       {{"schedule_weekdays", QJsonArray{"sun", "wed", "mon"}},
                        {"holidays",
                         QJsonArray{QJsonObject{{"date", "2025-08-13"}, {"name", "夏季休業"}}}}}));
        const qsizetype loads = page.chat.seen(FakeChatHub::telephony(12)).size();
        QVERIFY(page.click("editScheduleButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("営業時間スケジュール"));
        // Chips are looked up afresh at each use, because the editor rebuilds its content and an
        // older chip pointer may already be deleted.
        const auto chip = [&page](const char *code) {
            return page.dialog()->findChild<QAbstractButton *>(QStringLiteral("weekdayChip_")
                                                               + QLatin1String(code));
        };
        if (edit == QLatin1String("off")) {
            page.dialog()->findChild<QAbstractButton *>("scheduleEnabledSwitch")->click();
            // Switching off removes the day chips once the editor has redrawn.
            QTRY_VERIFY(!chip("mon"));
        } else if (edit == QLatin1String("reselect sun")) {
            chip("sun")->click();
            // Waits for the redrawn chip to read unchecked before clicking it again.
            QTRY_VERIFY(chip("sun") && !chip("sun")->isChecked());
            chip("sun")->click();
        } else if (edit == QLatin1String("add tue")) {
            chip("tue")->click();
        } else if (edit == QLatin1String("clear days")) {
            for (const char *code : {"mon", "wed", "sun"}) {
                // Each chip is looked up after the previous click's redraw, so the click reaches
                // the current widget.
                QTRY_VERIFY(chip(code) && chip(code)->isChecked());
                chip(code)->click();
            }
        } else if (edit == QLatin1String("clear name")) {
            page.dialog()->findChild<QLineEdit *>("holidayName")->clear();
        }
        QTest::qWait(0); // redraws are deferred deletions of the old content
        QVERIFY(page.pressDialogButton("保存"));

        QTRY_COMPARE(shownAppMessage(), QStringLiteral("営業時間スケジュールを更新しました"));
        QTEST(page.chat.seen(FakeChatHub::telephonySchedule(12)).value(0).body, "body");
        // One reload follows the successful save.
        QCOMPARE(page.chat.seen(FakeChatHub::telephony(12)).size(), loads + 1);
    }

    // A stored bare hour reads as that hour on the hour, and a value with no number falls back to
    // 09:00.
    void picksTheOpeningTimes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QTime>("opensAt");
        QTest::newRow("an hour alone") << "7" << QTime(7, 0);
        QTest::newRow("no number") << "abc" << QTime(9, 0);
        QTest::newRow("hour and minute") << "10:30" << QTime(10, 30);
    }

    void picksTheOpeningTimes()
    {
        QFETCH(QString, stored);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephonyWith({{"schedule_opening_hour_start", stored}}));
        QVERIFY(page.click("editScheduleButton"));
        // The editor is reached through dialogWith, because a time picker will stand above it.
        QTRY_VERIFY(dialogWith(page, "scheduleEditor"));
        clickIn(dialogWith(page, "scheduleEditor"), "openingStartButton");
        QTRY_VERIFY(dialogWith(page, "timePickField"));
        auto *time = dialogWith(page, "timePickField")->findChild<QTimeEdit *>("timePickField");
        QTEST(time->time(), "opensAt");
        time->setTime(QTime(8, 5));
        QVERIFY(pressIn(dialogWith(page, "timePickField"), "OK"));
        // The start button takes the picked time, zero-padded: 8:05 shows as "開始 08:05".
        QTRY_COMPARE(dialogWith(page, "scheduleEditor")
                             ->findChild<QPushButton *>("openingStartButton")
                             ->text(),
                     QStringLiteral("開始 08:05"));
        QVERIFY(pressIn(dialogWith(page, "scheduleEditor"), "保存"));
        QTRY_VERIFY(!page.chat.seen(FakeChatHub::telephonySchedule(12)).isEmpty());
        // Only the start time is checked in the body.
        QVERIFY(page.chat.seen(FakeChatHub::telephonySchedule(12))
                        .value(0)
                        .body.contains(R"("opening_hour_start":"08:05")"));
    }

    void reportsAFailedScheduleSave()
    {
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephonyWith({}));
        // A 422 whose body carries a message.
        page.chat.answerJson(FakeChatHub::telephonySchedule(12), 422,
                             QJsonObject{{"message", "終了時刻は開始時刻より後にしてください"}});
        QVERIFY(page.click("editScheduleButton"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(page.pressDialogButton("保存"));
        // The hub's own message follows the update-failure prefix.
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("更新失敗: 終了時刻は開始時刻より後にしてください"));
    }

    // The text is trimmed and the voice is female unless the male segment is pressed. A blank text
    // sends nothing; a 204 to the registration shows the not-known wording.
    void createsTheAnnounceSound_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("male");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QByteArray>("body"); // empty: nothing sent
        QTest::addColumn<QString>("message");
        const Response created = Response::json(201, QJsonObject());
        QTest::newRow("trimmed, with the male voice")
                << "  ただいま営業時間外です。 " << true << created
                << QByteArray(R"({"audio_text":"ただいま営業時間外です。","gender":"male"})")
                << "音声を登録しました";
        QTest::newRow("the female voice at first")
                << "ご用件をお伺いします。" << false << created
                << QByteArray(R"({"audio_text":"ご用件をお伺いします。","gender":"female"})")
                << "音声を登録しました";
        QTest::newRow("a blank text sends nothing")
                << " \n " << false << created << QByteArray() << "";
        QTest::newRow("204 proves no registration, nor that none was made")
                << "ご用件をお伺いします。" << false << Response::empty(204)
                << QByteArray(R"({"audio_text":"ご用件をお伺いします。","gender":"female"})")
                << notKnown;
    }

    void createsTheAnnounceSound()
    {
        QFETCH(QString, typed);
        QFETCH(bool, male);
        QFETCH(Response, answer);
        QFETCH(QByteArray, body);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephonyWith({{"announce_sound_available", true}}));
        // The record's announce_sound_available is shown as registered.
        QCOMPARE(page.textIn("announceSoundBlock", "announceSoundStatus"),
                 QStringLiteral("登録済み"));
        page.chat.answer(FakeChatHub::registerAnnounceSound(12), answer);
        QVERIFY(page.click("editAnnounceSoundButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("流す音声を作る"));
        auto *field = page.dialog()->findChild<QPlainTextEdit *>("announceTextField");
        // The editor opens with an empty text whether or not a sound is registered.
        QVERIFY(field->toPlainText().isEmpty());
        auto *voice = page.dialog()->findChild<SegmentedButtons *>("announceVoice");
        QCOMPARE(voice->selected(), QStringLiteral("female"));
        field->setPlainText(typed);
        // The male segment is found by its shown label.
        for (QToolButton *segment : voice->findChildren<QToolButton *>()) {
            if (male && segment->text() == QStringLiteral("男性"))
                QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
        }
        QCOMPARE(voice->selected(), male ? QStringLiteral("male") : QStringLiteral("female"));
        QVERIFY(page.pressDialogButton("作成"));
        // The dialog closes in every row, the blank text included.
        QTRY_VERIFY(!page.dialog());
        if (body.isEmpty()) {
            QTest::qWait(50); // nothing further is awaited: no request may follow
            QVERIFY(page.chat.seen(FakeChatHub::registerAnnounceSound(12)).isEmpty());
            QVERIFY(shownAppMessage().isEmpty());
            return;
        }
        QFETCH(QString, message);
        QTRY_COMPARE(shownAppMessage(), message);
        QCOMPARE(page.chat.seen(FakeChatHub::registerAnnounceSound(12)).value(0).body, body);
    }

    void limitsTheAnnounceText()
    {
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephonyWith({}));
        QCOMPARE(page.textIn("announceSoundBlock", "announceSoundStatus"),
                 QStringLiteral("未登録"));
        // With no sound registered there is nothing to delete, so no delete button.
        QVERIFY(!page.find("deleteAnnounceSoundButton"));
        QVERIFY(page.click("editAnnounceSoundButton"));
        QTRY_VERIFY(page.dialog());
        auto *field = page.dialog()->findChild<QPlainTextEdit *>("announceTextField");
        // 520 characters are set at once, and the field keeps only 500.
        field->setPlainText(QString(520, QChar(0x3042)));
        QCOMPARE(field->toPlainText().size(), 500);
        QCOMPARE(appDialogLabel(page.dialog(), "announceTextCounter"), QStringLiteral("500/500"));
        QVERIFY(appDialogLabel(page.dialog(), "announceWebNote")
                        .startsWith(QStringLiteral("録音した音声ファイル（WAV）の登録は Web（")));
        QVERIFY(page.pressDialogButton("キャンセル"));
    }

    // The question depends on the mode: in announce mode the room goes back to all-at-once
    // ringing, otherwise announce can no longer be chosen. Here a 204 to the delete counts as
    // success, unlike a 204 to a registration. A 403 gives the delete-failure prefix and a 500 the
    // not-known wording.
    void deletesTheAnnounceSound_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("message");
        QTest::newRow("in announce mode")
                << "announce" << Response::empty(204)
                << "登録した音声を削除します。着信方式は「一斉呼び出し」に戻ります。"
                << "音声を削除しました";
        QTest::newRow("in another mode")
                << "queue" << Response::json(200, QJsonObject())
                << "登録した音声を削除します。着信方式で「音声再生」を選べなくなります。"
                << "音声を削除しました";
        QTest::newRow("refused") << "queue" << Response::json(403, QJsonObject())
                                 << "登録した音声を削除します。着信方式で「音声再生」を選べなくなり"
                                    "ます。"
                                 << "削除失敗: " + refusedText;
        QTest::newRow("not known") << "queue" << Response::json(500, QJsonObject())
                                   << "登録した音声を削除します。着信方式で「音声再生」を選べなく"
                                      "なります。"
                                   << notKnown;
    }

    void deletesTheAnnounceSound()
    {
        QFETCH(QString, mode);
        QFETCH(Response, answer);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        openOn(page, telephonyWith({{"incoming_mode", mode}, {"announce_sound_available", true}}));
        page.chat.answer(FakeChatHub::deleteAnnounceSound(12), answer);
        QVERIFY(page.click("deleteAnnounceSoundButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("音声を削除"));
        QTEST(page.dialogText(), "question");
        QVERIFY(page.pressDialogButton("削除"));
        QTRY_VERIFY(!shownAppMessage().isEmpty());
        QTEST(shownAppMessage(), "message");
        // Exactly one delete request per confirmation.
        QCOMPARE(page.chat.seen(FakeChatHub::deleteAnnounceSound(12)).size(), 1);
    }

    // Members see the cards without editors or the announce sound; a room without a number,
    // or a failed first load, shows no telephony card and no message.
    void showsTheCardsOnlyWhereTheyBelong()
    {
        {
            // A member gets the cards but no editors, no announce sound block and no agent card,
            // and sees the owner-only note.
            RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::member);
            openOn(page, telephonyWith({}));
            QVERIFY(!page.find("announceSoundBlock") && !page.find("editIncomingModeButton"));
            QVERIFY(!page.find("aiAgentCard"));
            QCOMPARE(page.textIn("incomingModeCard", "ownerOnlyNote"),
                     QStringLiteral("編集はルームのオーナーのみ可能です。"));
        }
        // A record without a number, and a 500 on the first load, both leave every telephony card
        // out and show no message.
        for (const bool loads : {true, false}) {
            RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
            page.chat.setDefault(
                    FakeChatHub::telephony(12),
                    loads ? Response::json(200, telephonyWith({{"has_phone_number", false}}))
                          : Response::json(500, QJsonObject()));
            page.openAndSettle();
            // Waits until the telephony record has been asked for at least once, so the absence is
            // checked after the answer.
            QTRY_VERIFY(!page.chat.seen(FakeChatHub::telephony(12)).isEmpty());
            QTest::qWait(50); // the answer is drawn on the next turn of the loop
            for (const char *card : {"incomingModeCard", "ringTargetsCard", "aiAgentCard",
                                     "noAnswerCard", "scheduleCard"})
                QVERIFY2(!page.find(card), card);
            QVERIFY(shownAppMessage().isEmpty());
        }
    }

    void aChangeOfUnknownOutcomeShowsWhatTheHubHolds_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("ending");
        // Each ending is passed as it is to ShortChangeWait::forEnding and Response::notProving.
        QTest::newRow("incoming mode, 500") << "incoming mode"
                                            << "500";
        QTest::newRow("incoming mode, reset") << "incoming mode"
                                              << "reset";
        QTest::newRow("announce sound deleted, FIN") << "announce sound deleted"
                                                     << "FIN";
        QTest::newRow("incoming mode, never answered") << "incoming mode"
                                                       << "silence";
        // The billed agent switched on: the activation's box goes with the answer.
        QTest::newRow("no-answer action to the AI agent, FIN") << "no-answer action"
                                                               << "FIN";
    }

    // A telephony change the hub stored, then answered with a 500 or cut after reading it: the
    // cards show the telephony record the hub holds, read back, under the one wording.
    void aChangeOfUnknownOutcomeShowsWhatTheHubHolds()
    {
        QFETCH(QString, change);
        QFETCH(QString, ending);
        const auto shortWait = ShortChangeWait::forEnding(ending);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        const QJsonObject before =
                telephonyWith({{"incoming_mode", "queue"},
                               {"announce_sound_available", true},
                               {"ai_agent", agentState(true, true, "予約受付")}});
        openOn(page, before);
        const bool mode = change == QLatin1String("incoming mode");
        const bool noAnswer = change == QLatin1String("no-answer action");
        // The record the hub holds after storing the change; it differs from `before` in the one
        // field the change touches.
        QJsonObject held = before;
        if (mode)
            held.insert("incoming_mode", "none");
        else if (noAnswer)
            held.insert("no_answer_action", "ai_agent");
        else
            held.insert("announce_sound_available", false);
        // Both setting changes go to the settings route, and the sound deletion to its own route.
        const HubRoute route = mode || noAnswer ? FakeChatHub::telephonySettings(12)
                                                : FakeChatHub::deleteAnnounceSound(12);
        // The change's request on `route` ends with the row's ending, and the telephony loads
        // return `held`; the test expects the cards to show that record.
        page.chat.storeThenEnd(route, FakeChatHub::telephony(12), Response::json(200, held),
                               Response::notProving(ending));
        if (mode) {
            QVERIFY(page.click("editIncomingModeButton"));
            QTRY_VERIFY(page.dialog());
            choose(page.dialog()->findChild<QComboBox *>("incomingModeChoice"), "none");
            QVERIFY(page.pressDialogButton("保存"));
        } else if (noAnswer) {
            QVERIFY(page.click("editNoAnswerButton"));
            QTRY_VERIFY(page.dialog());
            choose(page.dialog()->findChild<QComboBox *>("noAnswerChoice"), "ai_agent");
            QVERIFY(page.pressDialogButton("保存"));
        } else {
            QVERIFY(page.click("deleteAnnounceSoundButton"));
            QTRY_VERIFY(page.dialog());
            QVERIFY(page.pressDialogButton("削除"));
        }
        QTRY_COMPARE(shownAppMessage(), notKnown);
        // Each change is checked on the one line it touches, read back from `held`, not from the
        // choice made in the editor.
        if (mode)
            QTRY_COMPARE(page.textIn("incomingModeCard", "incomingModeLine"),
                         QStringLiteral("呼び出さない（参加者を鳴らさない）"));
        else if (noAnswer)
            QTRY_COMPARE(page.textIn("noAnswerCard", "noAnswerLine"),
                         QStringLiteral("AIエージェント（AIが応対して用件を聞く）"));
        else
            QTRY_COMPARE(page.textIn("announceSoundBlock", "announceSoundStatus"),
                         QStringLiteral("未登録"));
        // The change is sent once, not sent again after the unclear ending.
        QCOMPARE(page.chat.seen(route).size(), 1);
        // The activation box started by the agent change has closed with the answer.
        auto *progress = page.host->findChild<QWidget *>("aiAgentActivationProgress");
        QVERIFY(!progress || !progress->isVisible());
        // Both editors are enabled again, so the owner can go on editing.
        for (const char *button : {"editIncomingModeButton", "editNoAnswerButton"})
            QVERIFY2(page.find<QAbstractButton>(button)->isEnabled(), button);
        if (noAnswer) {
            // For the agent change, the banner must be shown whole before the picture is saved.
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!saveScreenshot(page.host.get(), QStringLiteral("room_no_answer_not_known"))
                             .isEmpty());
        }
    }

    // A record with every card filled: sequential ring targets, a sound, the agent as the
    // no-answer action, weekdays Monday to Friday, one holiday and synced holidays.
    void screenshots()
    {
        ThemeFixture theme; // the dialogs' card and title come from the app's style sheet
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        QJsonObject telephony = ringTargets("queue_linear");
        telephony.insert("announce_sound_available", true);
        telephony.insert("no_answer_action", "ai_agent");
        telephony.insert("ai_agent", agentState(true, true, "予約受付"));
        telephony.insert("schedule_weekdays", QJsonArray{"mon", "tue", "wed", "thu", "fri"});
        telephony.insert("holidays",
                         QJsonArray{QJsonObject{{"date", "2025-08-13"}, {"name", "夏季休業"}}});
        telephony.insert("sync_japanese_holidays", true);
        telephony.insert("jp_holiday_count", 16);
        openOn(page, telephony);
        // The page's whole column, the cards below the fold included.
        QWidget *column = page.find("incomingModeCard")->parentWidget();
        QVERIFY(!saveScreenshot(column, "room_telephony_cards").isEmpty());

        // Each editor is opened, pictured and cancelled in turn, and the next one is opened only
        // after the dialog has closed.
        QVERIFY(page.click("editRingTargetsButton"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(!saveScreenshot(page.host.get(), "room_telephony_ring_targets_editor").isEmpty());
        QVERIFY(page.pressDialogButton("キャンセル"));
        QTRY_VERIFY(!page.dialog());
        QVERIFY(page.click("editScheduleButton"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(!saveScreenshot(page.host.get(), "room_telephony_schedule_editor").isEmpty());
        QVERIFY(page.pressDialogButton("キャンセル"));
        QTRY_VERIFY(!page.dialog());
        QVERIFY(page.click("editAnnounceSoundButton"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(!saveScreenshot(page.host.get(), "room_telephony_announce_dialog").isEmpty());
        QVERIFY(page.pressDialogButton("キャンセル"));
    }
};

TAMSEL_TEST(RoomTelephonyCardsTest)
#include "room_telephony_cards_test.moc"
