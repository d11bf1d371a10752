/*
 * Drives the room's AI agent settings screen against a fake chat hub: each test builds an
 * AiAgentPage, which logs in, serves room 12, installs a fake audio player and pushes the screen
 * over an empty root page. Tests then type into and click child widgets found by object name, and
 * check what the page shows and what request bodies the hub recorded. The page's close value comes
 * back through a coroutine that awaits the navigator's push and stores the value in a shared slot.
 * The fixture's destructor pops the navigator, drops the host, clears the audio factory and sets
 * the app variant back to sip.
 */
#include "room_settings_page.h"

#include "support/screenshot.h"
#include "support/short_change_wait.h"
#include "support/test_registry.h"

#include "chat/screens/chat_room_ai_agent_screen.h"
#include "utils/audio_player.h"
#include "utils/json_key_order.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>

#include <stdexcept>

namespace {

using Response = FakeHub::Response;

// Stands for the sound output: keeps what it was asked to play, fails when told to.
struct AudioSink
{
    // URLs in the order they were played; a failing play never reaches the append, so only
    // successful plays are listed.
    QStringList played;
    // Counts every stop() call; the voice sample test expects exactly one stop around a single
    // preview.
    int stops = 0;
    // When true, playUrl throws before recording anything, so the screen has to report the failure
    // itself.
    bool fails = false;
};

// Every player the factory builds shares one sink, so a test sees calls from whichever instance
// the screen created.
class FakeAudioPlayer : public AudioPlayer
{
public:
    explicit FakeAudioPlayer(std::shared_ptr<AudioSink> sink) : _sink(std::move(sink)) { }

    QCoro::Task<> stop() override
    {
        ++_sink->stops;
        co_return;
    }

    // Throwing before the append keeps played limited to URLs that were actually accepted.
    QCoro::Task<> playUrl(QUrl url) override
    {
        if (_sink->fails)
            throw std::runtime_error("no audio output");
        _sink->played.append(url.toString());
        co_return;
    }

private:
    // Shared with the fixture, which keeps the sink alive for as long as any player made from it
    // exists.
    std::shared_ptr<AudioSink> _sink;
};

// The fake hub's configuration with some keys of its settings replaced.
QJsonObject agentWith(const QJsonObject &settingsChanges, const QJsonObject &changes = {})
{
    // Starts from the stock configuration, so any key not overridden keeps the hub's usual value.
    QJsonObject json = FakeChatHub::aiAgentJson();
    QJsonObject settings = json.value("settings").toObject();
    // insert replaces existing keys, so agentWith({{"system_prompt", ""}}) gives the stock
    // settings with only system_prompt emptied.
    for (auto it = settingsChanges.begin(); it != settingsChanges.end(); ++it)
        settings.insert(it.key(), it.value());
    // The settings object is a copy, so it must be written back; without this line the settings
    // changes would be lost.
    json.insert("settings", settings);
    // Top-level changes are applied last, so a "settings" key here would replace the merged
    // settings wholesale; {{"provisioned", true}} only adds that flag.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// The AI agent page of room 12 pushed over a root page against the fake hub, with a fake
// sound output.
class AiAgentPage
{
public:
    // chat is built from account.hub, which works because account is declared before chat; the
    // sink must exist before the factory lambda captures it.
    AiAgentPage() : chat(account.hub), sink(std::make_shared<AudioSink>())
    {
        AppVariant::setCurrent(AppVariant::chat);
        chat.serveRoom(12);
        // The login outcome is kept rather than checked here, so a test can assert it with
        // QVERIFY.
        loggedIn = account.logIn(3);
        // Drops the requests made while logging in, so counts taken through seen() cover only what
        // the page does.
        account.hub.clearRequests();
        // The lambda holds its own shared reference to the sink, so the players record into this
        // fixture's sink even after the fixture is destroyed.
        AudioPlayer::setFactory([sink = sink] { return std::make_unique<FakeAudioPlayer>(sink); });
        host = std::make_unique<OverlayHost>();
        // The screen is pushed on top of this empty root, so closing the screen has a page to
        // return to.
        host->navigator()->setRoot(new QWidget);
        // A fixed size keeps layouts and screenshots the same on every run.
        host->resize(480, 1000);
        // The host must be shown, or the isVisible checks in text(), click() and shownRows would
        // always fail.
        host->show();
    }

    ~AiAgentPage()
    {
        // Pops the screen while the host still exists, and only then deletes the host; the audio
        // factory and variant are reset after that.
        host->navigator()->popUntilFirst();
        host.reset();
        AudioPlayer::setFactory({});
        AppVariant::setCurrent(AppVariant::sip);
    }

    // Copying is deleted: the fixture owns a window and a running coroutine task that must not be
    // duplicated.
    AiAgentPage(const AiAgentPage &) = delete;
    AiAgentPage &operator=(const AiAgentPage &) = delete;

    // Pushes the page on that configuration and waits for its form.
    void openOn(const QJsonObject &config)
    {
        // A default answer serves every load of the agent settings, so reloads and read-backs get
        // the same configuration.
        chat.setDefault(FakeChatHub::aiAgent(12), Response::json(200, config));
        open();
        // The form appears only after the hub answers, so this waits instead of checking once.
        QTRY_VERIFY(find("aiAgentForm"));
    }

    void open()
    {
        // screen is a QPointer, so it turns null when the navigator deletes the page, and find()
        // then returns nullptr instead of touching freed memory.
        screen = new ChatRoomAiAgentScreen(12);
        // The pushed task completes with the page's close value; collect moves that value into
        // _result, and _pushed keeps the task for the fixture's lifetime.
        _pushed = collect(host->navigator()->push(screen), _result);
    }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return screen ? screen->findChild<T *>(name) : nullptr;
    }

    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label && label->isVisible() ? label->text() : QStringLiteral("<none>");
    }

    // Returns false instead of failing, so callers wrap it in QVERIFY and a hidden or disabled
    // button counts as a failed click.
    [[nodiscard]] bool click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        if (!button || !button->isVisible() || !button->isEnabled())
            return false;
        // A real mouse click at the centre goes through the button's normal press handling, unlike
        // calling click().
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }

    void choose(const QString &box, const QVariant &value) const
    {
        auto *choice = find<QComboBox>(box);
        QVERIFY2(choice, qPrintable(box));
        // Matches item data, not shown text; the tests pass empty values to pick the voice or
        // preset entry that has none.
        const int index = choice->findData(value);
        QVERIFY2(index >= 0, qPrintable(value.toString()));
        choice->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
        // emitted by hand to run the screen's handlers, such as the preset confirmation.
        emit choice->activated(index);
    }

    void setText(const QString &name, const QString &text) const
    {
        // Tries a single-line field first and then a multi-line one under the same name; the
        // setters emit change signals, so counters update at once.
        if (auto *line = find<QLineEdit>(name))
            line->setText(text);
        else if (auto *area = find<QPlainTextEdit>(name))
            area->setPlainText(text);
        else
            QFAIL(qPrintable(name));
    }

    QString fieldText(const QString &name) const
    {
        if (auto *line = find<QLineEdit>(name))
            return line->text();
        auto *area = find<QPlainTextEdit>(name);
        return area ? area->toPlainText() : QStringLiteral("<none>");
    }

    // The body of the n-th save the hub saw, as an object.
    QJsonObject saved(int n = 0) const
    {
        // QList::value returns an empty request when there are fewer than n+1 saves; its empty
        // body fails to parse, so the result is an empty object.
        return QJsonDocument::fromJson(chat.seen(FakeChatHub::updateAiAgent(12)).value(n).body)
                .object();
    }

    AppDialog *dialog() const { return openAppDialog(host.get()); }
    [[nodiscard]] bool pressDialogButton(const QString &label) const
    {
        return pressAppDialogButton(host.get(), label);
    }

    // Empty until the page closes; it then holds the value the screen was popped with.
    const std::optional<QVariant> &result() const { return *_result; }

    HubAccountFixture account;
    FakeChatHub chat;
    std::shared_ptr<AudioSink> sink;
    bool loggedIn = false;
    // Held in a unique_ptr so the destructor decides when the window goes away, after the
    // navigator has been unwound.
    std::unique_ptr<OverlayHost> host;
    // Guarded pointer: tests use it both to reach the page and to learn that it was closed and
    // deleted.
    QPointer<ChatRoomAiAgentScreen> screen;

private:
    // Both the task and the slot are taken by value into the coroutine frame, so the coroutine
    // never refers to the fixture itself.
    static QCoro::Task<> collect(QCoro::Task<QVariant> pushed,
                                 std::shared_ptr<std::optional<QVariant>> out)
    {
        *out = co_await std::move(pushed);
    }

    // Shared between the fixture and the coroutine, so whichever of them ends last still has a
    // valid place to store the result.
    std::shared_ptr<std::optional<QVariant>> _result = std::make_shared<std::optional<QVariant>>();
    QCoro::Task<> _pushed;
};

// The fields of that name on screen now (replaced rows linger until deleted).
template<typename Field>
QList<Field *> shownRows(const AiAgentPage &page, const char *name)
{
    QList<Field *> shown;
    // findChildren also returns rows that are hidden and waiting for deletion, so only the visible
    // ones are kept.
    for (Field *field : page.screen->findChildren<Field *>(name)) {
        if (field->isVisible())
            shown.append(field);
    }
    return shown;
}

// Gives text, colour property and weight in one string: a "5/5" label coloured #ef6c00 with bold
// in its style sheet gives "5/5 #ef6c00 bold"; a missing or hidden counter gives "none".
QString counterShown(QLabel *counter)
{
    if (!counter || !counter->isVisible())
        return QStringLiteral("none");
    const bool bold = counter->styleSheet().contains(QLatin1String("bold"));
    return counter->text() + QLatin1Char(' ') + counter->property("color").toString()
            + (bold ? QStringLiteral(" bold") : QString());
}

// Reads the current app message's durationMs property, or 0 when no message is shown, so a missing
// banner fails the 4000 and 8000 checks.
qint64 bannerDuration()
{
    QWidget *banner = currentAppMessage();
    return banner ? banner->property("durationMs").toLongLong() : 0;
}

} // namespace

// The AI agent's settings page: the form filled from the hub, the counters, presets and
// samples, the voice sample, saving and its outcomes, and the load failure.
class ChatRoomAiAgentScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fillsTheFormFromTheHub()
    {
        AiAgentPage page;
        QVERIFY(page.loggedIn);
        page.openOn(FakeChatHub::aiAgentJson());
        // A stored empty greeting shows the hub's default, so a save keeps that default.
        QCOMPARE(page.fieldText("aiFirstMessageField"),
                 QStringLiteral("お電話ありがとうございます。AIがご用件を伺います。"));
        QCOMPARE(page.fieldText("aiClosingMessageField"),
                 QStringLiteral("お電話ありがとうございました。"));
        QCOMPARE(page.fieldText("aiCaptureFieldsField"),
                 QStringLiteral("お名前, 電話番号, ご希望の日時"));
        QCOMPARE(page.find<QComboBox>("aiPresetChoice")->currentText(), QStringLiteral("予約受付"));
        QCOMPARE(page.find<QComboBox>("aiVoiceChoice")->currentData().toString(),
                 QStringLiteral("v-sakura"));
        // The stock configuration is not provisioned, so the note pointing to the no-answer
        // setting is shown.
        QVERIFY(page.text("aiAgentNotProvisionedNote").contains("「応答が無かったときの動作」"));
        QCOMPARE(page.find<QPushButton>("aiAgentSaveButton")->text(), QStringLiteral("保存する"));

        AiAgentPage ready;
        // A second page whose hub reports provisioned drops the note entirely, not just hides it.
        ready.openOn(agentWith({}, {{"provisioned", true}}));
        QVERIFY(!ready.find("aiAgentNotProvisionedNote"));
    }

    void countsTheCaptureItems_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("counter");
        // Four items separated by commas against a limit of 5 stay under the limit, in the plain
        // grey.
        QTest::newRow("below the limit") << "お名前, 電話番号, 住所, 用件" << 5 << "4/5 #555555";
        // Five items reach the limit and turn orange and bold; six go past it and turn red.
        QTest::newRow("at the limit") << "a,b,c,d,e" << 5 << "5/5 #ef6c00 bold";
        QTest::newRow("over the limit") << "a,b,c,d,e,f" << 5 << "6/5 #c62828 bold";
        // The ideographic comma, commas and newlines all split items, and blank items are dropped,
        // leaving three.
        QTest::newRow("every separator, blanks dropped")
                << "お名前、電話番号,\n 住所 ,," << 5 << "3/5 #555555";
        // A limit of 0 means no limit, so no counter is shown at all.
        QTest::newRow("no limit, no counter") << "a,b" << 0 << "none";
    }

    void countsTheCaptureItems()
    {
        QFETCH(QString, typed);
        QFETCH(int, limit);
        AiAgentPage page;
        // The limit sits in the top-level capture_limits object, not in the settings, so it goes
        // in the second argument.
        page.openOn(agentWith({}, {{"capture_limits", QJsonObject{{"fields", limit}}}}));
        page.setText("aiCaptureFieldsField", typed);
        QTEST(counterShown(page.find<QLabel>("aiCaptureFieldsCounter")), "counter");
    }

    void countsPurposesAndTheirTotal()
    {
        AiAgentPage page;
        // No flat items but two purposes, so the page opens in the per-purpose mode.
        page.openOn(agentWith({{"capture_fields", QJsonArray()},
                               {"capture_purposes",
                                QJsonArray{QJsonObject{{"name", "予約"},
                                                       {"fields", QJsonArray{"お名前", "日時"}}},
                                           QJsonObject{{"name", "キャンセル"},
                                                       {"fields", QJsonArray{"お名前"}}}}}}));
        QVERIFY(page.find<QAbstractButton>("aiCaptureModeSwitch")->isChecked());
        QCOMPARE(page.text("aiCaptureModeSubtitle"), QStringLiteral("用件ごとに変える"));
        QCOMPARE(page.find<QLabel>("aiPurposesCounter")->text(), QStringLiteral("2/5"));
        // お名前 asked in both purposes counts once in the total.
        QCOMPARE(page.find<QLabel>("aiTotalCounter")->text(), QStringLiteral("2/5"));
        // One counter per purpose row; the second purpose asks one item against the limit of 5.
        const QList<QLabel *> own = page.screen->findChildren<QLabel *>("aiPurposeFieldsCounter");
        QCOMPARE(own.size(), 2);
        QCOMPARE(own.at(1)->text(), QStringLiteral("1/5"));
    }

    // The body of a save: trimmed texts, only the mode in use, purposes without a name or items
    // left out, the selected voice, the columns split.
    void savesWhatIsTyped()
    {
        AiAgentPage page;
        page.openOn(FakeChatHub::aiAgentJson());
        // Surrounding spaces are trimmed before saving.
        page.setText("aiInstructionsField", QStringLiteral("  あなたは青葉歯科の受付です。 "));
        page.setText("aiCaptureFieldsField", QStringLiteral("お名前、電話番号,\n 住所 ,,"));
        page.setText("aiDataSourceUrlField", QStringLiteral(" https://docs.example.jp/pub.csv "));
        page.setText("aiDataSourceLabelField", QStringLiteral("予約の空き枠"));
        page.setText("aiSearchColumnsField", QStringLiteral("日付, メニュー"));
        // Choosing the entry without a voice saves voice_id as null.
        page.choose("aiVoiceChoice", QString());
        QVERIFY(page.click("aiAgentSaveButton"));
        QTRY_COMPARE(page.chat.seen(FakeChatHub::updateAiAgent(12)).size(), 1);
        // The raw body is read because a QJsonObject sorts its keys and would hide the order the
        // page wrote them in.
        const QByteArray body = page.chat.seen(FakeChatHub::updateAiAgent(12)).value(0).body;
        // Keys in the hub's order, values as typed and trimmed.
        QCOMPARE(JsonKeyOrder::keysAt(body, {}),
                 QStringList({"preset", "system_prompt", "first_message", "closing_message",
                              "language", "knowledge_url", "capture_fields", "capture_purposes",
                              "voice_id", "data_source_url", "data_source_label",
                              "data_source_columns"}));
        const QJsonObject expected{
                {"preset", "reservation"},
                {"system_prompt", "あなたは青葉歯科の受付です。"},
                {"first_message", "お電話ありがとうございます。AIがご用件を伺います。"},
                {"closing_message", "お電話ありがとうございました。"},
                {"language", "ja"},
                {"knowledge_url", "https://aoba-dental.example.jp/faq"},
                {"capture_fields", QJsonArray{"お名前", "電話番号", "住所"}},
                {"capture_purposes", QJsonArray()},
                {"voice_id", QJsonValue::Null},
                {"data_source_url", "https://docs.example.jp/pub.csv"},
                {"data_source_label", "予約の空き枠"},
                {"data_source_columns",
                 QJsonObject{{"search", QJsonArray{"日付", "メニュー"}},
                             {"display", QJsonArray()}}}};
        // Object comparison ignores key order, so this checks only the values.
        QCOMPARE(page.saved(), expected);
        // Synced: the page closes with true after the hub's message, shown 4 s.
        QTRY_VERIFY(page.result().has_value());
        QCOMPARE(page.result()->toBool(), true);
        QCOMPARE(shownAppMessage(), QStringLiteral("保存しました"));
        QCOMPARE(bannerDuration(), 4000);
    }

    void savesOnlyTheModeInUse()
    {
        AiAgentPage page;
        page.openOn(FakeChatHub::aiAgentJson());
        // Switching to per-purpose mode builds the purpose editor, which includes the add button
        // waited for next.
        page.find<QAbstractButton>("aiCaptureModeSwitch")->click();
        QTRY_VERIFY(page.find<QWidget>("aiAddPurposeButton"));
        QVERIFY(page.click("aiAddPurposeButton"));
        QVERIFY(page.click("aiAddPurposeButton"));
        // Rows are added asynchronously, so the test waits until both are visible.
        QTRY_COMPARE(shownRows<QLineEdit>(page, "aiPurposeName").size(), 2);
        const QList<QLineEdit *> names = shownRows<QLineEdit>(page, "aiPurposeName");
        const QList<QPlainTextEdit *> fields = shownRows<QPlainTextEdit>(page, "aiPurposeFields");
        names.at(0)->setText(QStringLiteral(" 予約 "));
        fields.at(0)->setPlainText(QStringLiteral("お名前、日時"));
        // The second purpose gets a name but no items, so the save leaves it out.
        names.at(1)->setText(QStringLiteral("名前だけ"));
        QVERIFY(page.click("aiAgentSaveButton"));
        QTRY_COMPARE(page.chat.seen(FakeChatHub::updateAiAgent(12)).size(), 1);
        const QJsonObject body = page.saved();
        // The stock flat items are saved as an empty list because only the mode in use is sent.
        QCOMPARE(body.value("capture_fields").toArray(), QJsonArray());
        QCOMPARE(body.value("capture_purposes").toArray(),
                 QJsonArray({QJsonObject{{"name", "予約"},
                                         {"fields", QJsonArray{"お名前", "日時"}}}}));
    }

    void showsTheSaveOutcome_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("error"); // red in the form; "<none>" for a message instead
        QTest::addColumn<QString>("message");
        // Stored but not yet synced: the page stays open and shows a message for 8 seconds instead
        // of closing.
        QTest::newRow("not synced yet: open, 8 s")
                << Response::json(200, QJsonObject{{"synced", false}}) << "<none>"
                << "設定を保存しました。";
        // A 403 shows the page's own owner-only text, not the hub's "Forbidden".
        QTest::newRow("not the owner") << Response::json(403, QJsonObject{{"message", "Forbidden"}})
                                       << "この操作はルームのオーナーのみ行えます。"
                                       << "";
        // Any other refusal with a message shows the hub's message as it stands.
        QTest::newRow("the hub's reason")
                << Response::json(422, QJsonObject{{"message", "指示が長すぎます"}})
                << "指示が長すぎます"
                << "";
        // Not known, then read back: the hub still holds the settings of before.
        const QString notHeld = QStringLiteral(
                "設定は保存されていません。内容を確かめて、もう一度保存してください。");
        // A 500 or a body that is not JSON leave the outcome unknown; the read-back then finds the
        // old settings and shows the not-saved text.
        QTest::newRow("a server failure")
                << Response::json(500, QJsonObject{{"message", "Server Error"}}) << notHeld << "";
        QTest::newRow("a reply that is not JSON") << Response::raw(200, "<html>") << notHeld << "";
    }

    void showsTheSaveOutcome()
    {
        QFETCH(Response, answer);
        QFETCH(QString, message);
        AiAgentPage page;
        page.openOn(FakeChatHub::aiAgentJson());
        // The 100 ms delay keeps the save in flight long enough to see the busy button.
        page.chat.answer(FakeChatHub::updateAiAgent(12), answer.withDelay(100));
        page.setText("aiInstructionsField", QStringLiteral("あなたは受付です。"));
        QVERIFY(page.click("aiAgentSaveButton"));
        auto *save = page.find<QPushButton>("aiAgentSaveButton");
        // While saving, the button shows the busy label and is disabled, so a second save cannot
        // start.
        QTRY_COMPARE(save->text(), QStringLiteral("保存中…"));
        QVERIFY(!save->isEnabled());
        QTRY_COMPARE(save->text(), QStringLiteral("保存する"));
        QVERIFY(save->isEnabled());
        QFETCH(QString, error);
        QTRY_COMPARE(page.text("aiAgentErrorText"), error);
        // An empty message column means no banner check for that row.
        if (!message.isEmpty()) {
            QCOMPARE(shownAppMessage(), message);
            QCOMPARE(bannerDuration(), 8000);
        }
        // The page stays, with the form as typed.
        QVERIFY(page.screen && page.screen->isVisible());
        QVERIFY(!page.result().has_value());
    }

    // A save the hub stored, then answered with a 500 or cut after reading it: not known at
    // first, then read back; the hub holding what was sent, the page says it is saved and
    // closes as after a save.
    void aSaveOfUnknownOutcomeTheHubStoredCloses_data()
    {
        QTest::addColumn<QString>("ending");
        // One row for each way of ending the reply without proving whether the save arrived.
        for (const QString &ending : FakeHub::Response::notProvingEndings())
            QTest::newRow(qPrintable(ending)) << ending;
    }

    void aSaveOfUnknownOutcomeTheHubStoredCloses()
    {
        QFETCH(QString, ending);
        // Held until the test ends, for the ending under test.
        const auto shortWait = ShortChangeWait::forEnding(ending);
        AiAgentPage page;
        page.openOn(FakeChatHub::aiAgentJson());
        const QString prompt = QStringLiteral("あなたは受付です。");
        // The hub holds the settings as sent.
        page.chat.storeThenEnd(
                FakeChatHub::updateAiAgent(12), FakeChatHub::aiAgent(12),
                [](const FakeHub::Request &request) {
                    return Response::json(200, agentWith(request.json())).withDelay(300);
                },
                Response::notProving(ending));
        page.setText("aiInstructionsField", prompt);
        QVERIFY(page.click("aiAgentSaveButton"));
        // First the page reports that it cannot yet confirm the save; once the read-back matches
        // what was sent, it closes with true.
        QTRY_COMPARE(page.text("aiAgentErrorText"),
                     QStringLiteral("設定の保存がサーバーに届いたか、まだ確認できていません。"));
        QTRY_VERIFY(page.result().has_value());
        QCOMPARE(page.result()->toBool(), true);
        QCOMPARE(shownAppMessage(), QStringLiteral("設定を保存しました。"));
        // Only one save request: reading back the settings does not send the save again.
        QCOMPARE(page.chat.seen(FakeChatHub::updateAiAgent(12)).size(), 1);
    }

    void appliesAPreset()
    {
        AiAgentPage page;
        page.openOn(FakeChatHub::aiAgentJson());
        // Typed texts differ from the template: the owner is asked first.
        page.choose("aiPresetChoice", QStringLiteral("inquiry"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(appDialogText(page.dialog()).startsWith("この用途の内容で"));
        // Cancelling puts the previous preset back and leaves the typed texts as they were.
        QVERIFY(page.pressDialogButton("キャンセル"));
        QTRY_COMPARE(page.find<QComboBox>("aiPresetChoice")->currentText(),
                     QStringLiteral("予約受付"));
        QVERIFY(page.fieldText("aiInstructionsField").startsWith("あなたは青葉歯科"));

        page.choose("aiPresetChoice", QStringLiteral("inquiry"));
        QTRY_VERIFY(page.dialog());
        // Confirming replaces the texts with the template's.
        QVERIFY(page.pressDialogButton("置き換える"));
        // A template without items but with samples turns to purposes and fills them.
        QTRY_COMPARE(page.fieldText("aiInstructionsField"),
                     QStringLiteral("あなたはお問い合わせ窓口です。"));
        QVERIFY(page.find<QAbstractButton>("aiCaptureModeSwitch")->isChecked());
        QTRY_COMPARE(shownRows<QLineEdit>(page, "aiPurposeName").size(), 2);
        QCOMPARE(shownRows<QLineEdit>(page, "aiPurposeName").at(0)->text(),
                 QStringLiteral("資料請求"));

        // Free setting changes no text and saves no preset.
        page.choose("aiPresetChoice", QVariant());
        QVERIFY(!page.dialog());
        QCOMPARE(page.fieldText("aiInstructionsField"),
                 QStringLiteral("あなたはお問い合わせ窓口です。"));
        QVERIFY(page.click("aiAgentSaveButton"));
        QTRY_COMPARE(page.chat.seen(FakeChatHub::updateAiAgent(12)).size(), 1);
        QVERIFY(page.saved().value("preset").isNull());
    }

    void appliesAPresetWithoutAskingWhenNothingIsLost()
    {
        AiAgentPage page;
        // Empty texts and empty defaults mean a template would replace nothing, so the preset
        // applies without a dialog.
        page.openOn(agentWith({{"system_prompt", ""},
                               {"closing_message", ""},
                               {"capture_fields", QJsonArray()},
                               {"preset", QJsonValue::Null}},
                              {{"default_first_message", ""}, {"default_closing_message", ""}}));
        page.choose("aiPresetChoice", QStringLiteral("reservation"));
        QTRY_COMPARE(page.fieldText("aiCaptureFieldsField"),
                     QStringLiteral("お名前, ご希望の日時"));
        QVERIFY(!page.dialog());
        QCOMPARE(page.fieldText("aiFirstMessageField"),
                 QStringLiteral("お電話ありがとうございます。予約受付です。"));
        // A template with flat items keeps the flat mode.
        QVERIFY(!page.find<QAbstractButton>("aiCaptureModeSwitch")->isChecked());
    }

    // The sample plays from the hub's address; a voice without one leaves "試聴" off; a sample
    // that cannot play says so.
    void playsTheVoiceSample()
    {
        AiAgentPage page;
        page.openOn(FakeChatHub::aiAgentJson());
        // The preview plays the sample address the hub gave for the selected voice.
        QVERIFY(page.click("aiVoicePreviewButton"));
        QTRY_COMPARE(page.sink->played,
                     QStringList{QStringLiteral("https://cdn.example.jp/voices/sakura.mp3")});
        // The player is stopped once before the play.
        QCOMPARE(page.sink->stops, 1);
        // The button is disabled while a sample plays and enabled again once it has finished.
        QTRY_VERIFY(page.find<QPushButton>("aiVoicePreviewButton")->isEnabled());

        page.choose("aiVoiceChoice", QStringLiteral("v-takumi"));
        // A voice without a sample address, and the no-voice entry, both leave the preview button
        // disabled.
        QTRY_VERIFY(!page.find<QPushButton>("aiVoicePreviewButton")->isEnabled());
        page.choose("aiVoiceChoice", QString());
        QTRY_VERIFY(!page.find<QPushButton>("aiVoicePreviewButton")->isEnabled());

        page.choose("aiVoiceChoice", QStringLiteral("v-sakura"));
        // From now on the fake player throws, so the screen must show its playback error and
        // enable the button again.
        page.sink->fails = true;
        QVERIFY(page.click("aiVoicePreviewButton"));
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("音声を再生できませんでした。時間をおいて試してください。"));
        QTRY_VERIFY(page.find<QPushButton>("aiVoicePreviewButton")->isEnabled());
    }

    void reloadsAfterAFailedLoad()
    {
        AiAgentPage page;
        // The first load fails with a 500 and an empty body.
        page.chat.answerJson(FakeChatHub::aiAgent(12), 500, QJsonObject());
        page.open();
        QTRY_COMPARE(
                page.text("aiAgentLoadErrorText"),
                QStringLiteral("設定を読み込めませんでした。時間をおいて再度お試しください。"));
        // The save bar stays hidden while the load error is shown, so nothing can be saved without
        // loaded settings.
        QVERIFY(!page.find("aiAgentSaveBar")->isVisible());
        QVERIFY(!saveScreenshot(page.host.get(), "ai_agent_load_error").isEmpty());
        // The reload sends a new request, and the test expects the form to appear after it.
        QVERIFY(page.click("aiAgentReloadButton"));
        QTRY_VERIFY(page.find("aiAgentForm"));
        QVERIFY(page.find("aiAgentSaveBar")->isVisible());
    }

    // From the room settings page: a synced save reloads the telephony record.
    void reloadsTheTelephonyAfterASyncedSave()
    {
        // This test does not use AiAgentPage, so it installs its own fake player; the scope guard
        // clears the factory on every exit, including early returns from failed checks.
        const auto sink = std::make_shared<AudioSink>();
        AudioPlayer::setFactory([sink] { return std::make_unique<FakeAudioPlayer>(sink); });
        const auto restore = qScopeGuard([] { AudioPlayer::setFactory({}); });
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        page.openAndSettle();
        QTRY_VERIFY(page.find("aiAgentCard"));
        // Counts the telephony loads made so far, so one more load can be detected after the save.
        const qsizetype loads = page.chat.seen(FakeChatHub::telephony(12)).size();
        QVERIFY(page.click("openAiAgentButton"));
        QPointer<ChatRoomAiAgentScreen> agent;
        // The settings page pushes the screen itself, so it is found by type under the host.
        QTRY_VERIFY((agent = page.host->findChild<ChatRoomAiAgentScreen *>()));
        QTRY_VERIFY(agent->findChild<QWidget *>("aiAgentForm"));
        auto *save = agent->findChild<QPushButton *>("aiAgentSaveButton");
        // Saves the form as loaded, without editing anything.
        QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
        QTRY_COMPARE(page.chat.seen(FakeChatHub::telephony(12)).size(), loads + 1);
        // The guarded pointer turns null once the closed screen is deleted.
        QTRY_VERIFY(!agent);
    }

    void screenshots()
    {
        ThemeFixture theme; // the app bar's title style comes from the app's style sheet
        AiAgentPage page;
        // Purposes and a data source are filled so the screenshots show every section of the form.
        page.openOn(agentWith(
                {{"capture_fields", QJsonArray()},
                 {"capture_purposes",
                  QJsonArray{QJsonObject{{"name", "予約"},
                                         {"fields", QJsonArray{"お名前", "ご希望の日時", "人数"}}},
                             QJsonObject{{"name", "キャンセル"},
                                         {"fields", QJsonArray{"お名前", "予約日"}}}}},
                 {"data_source_url", "https://docs.example.jp/spreadsheets/d/e/pub?output=csv"},
                 {"data_source_label", "予約の空き枠"},
                 {"data_source_columns",
                  QJsonObject{{"search", QJsonArray{"日付", "メニュー"}},
                              {"display", QJsonArray{"日付", "時間", "空き"}}}}}));
        QVERIFY(!saveScreenshot(page.host.get(), "ai_agent_screen").isEmpty());
        // The whole form, below the fold too.
        QWidget *form = page.find<QScrollArea>("aiAgentFormScroll")->widget();
        QVERIFY(!saveScreenshot(form, "ai_agent_form").isEmpty());
    }
};

TAMSEL_TEST(ChatRoomAiAgentScreenTest)
#include "chat_room_ai_agent_screen_test.moc"
