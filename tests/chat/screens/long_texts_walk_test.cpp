/*
 * Feeds each chat screen that shows hub texts with lengthened answers and checks, through
 * LongTexts::checkScreen, that what it lays out stays within bounds. LongHub signs user 3 in
 * against a fake hub serving the account and room 12. Only after that login does it install the
 * lengthening answer filter. Its open() pushes a page and polls until no visible descendant named
 * like a loading ring remains. Each test builds its own fixture, waits until the fake hub has seen
 * the request the screen depends on, and only then checks. The room settings test uses its own
 * RoomSettingsPage fixture, run once per flavour and user row.
 */
#include "room_settings_page.h"

#include "support/long_texts.h"
#include "support/page_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "chat/screens/chat_room_ai_agent_screen.h"
#include "chat/screens/chat_room_list_screen.h"
#include "chat/screens/chat_room_participants_screen.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/screens/message_row_layout.h"
#include "chat/screens/room_files_screen.h"
#include "chat/widgets/message_search_delegate.h"
#include "chat/widgets/message_sheets.h"
#include "chat/widgets/user_profile_sheet.h"
#include "utils/audio_player.h"
#include "utils/shown_text.h"

#include <QInputMethodEvent>
#include <QJsonArray>
#include <QTest>

namespace {

// A sound output that plays nothing.
class SilentPlayer : public AudioPlayer
{
public:
    // Both calls finish at once; theAiAgentPage installs this class through
    // AudioPlayer::setFactory, so the AI agent page gets a player that never outputs sound.
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> playUrl(QUrl) override { co_return; }
};

// The room's owner signed in against a hub that answers everything about room 12, every text of
// its answers 300,000 characters long.
struct LongHub : PageFixture
{
    // The variant is switched to chat before anything is served. A failed login aborts the whole
    // run with qFatal, since no check could mean anything without it. The filter is set only after
    // logIn succeeds, and the host is sized to 480 by 1000.
    LongHub() : chat(hub)
    {
        AppVariant::setCurrent(AppVariant::chat);
        chat.serveAccount();
        chat.serveRoom(12);
        if (!logIn(3))
            qFatal("the login did not take");
        hub.setAnswerFilter(LongTexts::filter());
        host->resize(480, 1000);
    }

    // Puts the variant back to sip, so the chat variant set in the constructor does not outlive
    // this fixture.
    ~LongHub() { AppVariant::setCurrent(AppVariant::sip); }

    // Lengthens the room JSON locally: screens built from this ChatRoom get long texts without
    // going through the hub's answer filter.
    static ChatRoom room()
    {
        return ChatRoom::fromJson(
                LongTexts::lengthened(FakeChatHub::roomJson(12, "営業部"), QString()).toObject());
    }

    // Pushes `page` and waits until it shows no loading ring.
    QWidget *open(QWidget *page)
    {
        pushed = push(page);
        // qWaitFor polls with its default timeout and keeps pumping events. Any visible widget
        // whose objectName contains "Loading" counts as a ring. On timeout the page is still
        // returned, with only a warning.
        const bool settled = QTest::qWaitFor([page] {
            for (const QWidget *ring : page->findChildren<QWidget *>())
                if (ring->isVisible() && ring->objectName().contains(QLatin1String("Loading")))
                    return false;
            return true;
        });
        if (!settled) // the checks that follow wait on what the page shows
            qWarning("%s still shows a loading ring", page->metaObject()->className());
        return page;
    }

    FakeChatHub chat;
    // Holds the result of push so it lives as long as the fixture.
    std::shared_ptr<PageResult> pushed;
};

} // namespace

// Every screen that shows texts from the hub, fed 300,000 characters in each of them, lays out
// a bounded part of each: no widget shows more than a paragraph's worth, the screen's contents
// stay a few screens tall, and scrolling through them paints a bounded number of steps.
class LongTextsWalkTest : public QObject
{
    Q_OBJECT

private:
    // tallest is passed through unchanged; editors lists the fields that are allowed to hold a
    // text whole, as the owner's dialogs and the AI agent form do.
    static void check(QWidget *root, const QString &name, int tallest,
                      const QList<const QWidget *> &editors = {})
    {
        LongTexts::checkScreen(root, name, tallest, editors);
    }

private Q_SLOTS:
    // Two rows: the owner in the chat variant and a member in the sip variant. Only the owner row
    // goes on to the editor dialogs.
    void theRoomSettingsPage_data()
    {
        QTest::addColumn<AppVariant::Value>("flavour");
        QTest::addColumn<qint64>("user");
        QTest::newRow("the owner, chat") << AppVariant::chat << RoomSettingsPage::owner;
        QTest::newRow("a member, phone") << AppVariant::sip << RoomSettingsPage::member;
    }

    void theRoomSettingsPage()
    {
        QFETCH(AppVariant::Value, flavour);
        QFETCH(qint64, user);
        RoomSettingsPage page(flavour, user);
        // This fixture has its own hub, so the filter is installed on page.account.hub rather than
        // through LongHub.
        page.account.hub.setAnswerFilter(LongTexts::filter());
        // A webhook's address is shown too.
        QJsonObject webhook = FakeChatHub::webhookJson(501, "着信通知");
        // The long text is appended to the real webhook URL, so the address itself arrives
        // lengthened in the webhooks answer served below.
        webhook.insert("url", FakeChatHub::webhookUrl(501) + LongTexts::text());
        page.chat.setDefault(
                FakeChatHub::webhooks(RoomSettingsPage::roomId),
                FakeHub::Response::json(200, QJsonObject{{"webhooks", QJsonArray{webhook}}}));
        page.openAndSettle(
                LongTexts::lengthened(FakeChatHub::roomJson(RoomSettingsPage::roomId, "営業部"),
                                      QString())
                        .toObject());
        // The user id goes into the name, so the two rows check under different names.
        check(page.screen, QStringLiteral("room_settings_%1").arg(user), 12'000);
        // Stops after a failed page check, and for the member, who has no editor buttons to walk.
        if (QTest::currentTestFailed() || user != RoomSettingsPage::owner)
            return;
        // The owner's editors, each a dialog over the page; what they let the user change they
        // hold whole.
        for (const char *button :
             {"editRoomNameButton", "editIncomingModeButton", "editRingTargetsButton",
              "editNoAnswerButton", "editScheduleButton", "editAnnounceSoundButton",
              "deleteRoomButton"}) {
            // The button's name doubles as the failure message. QTRY_VERIFY then waits for the
            // dialog to open, because the click may open it asynchronously.
            QVERIFY2(page.click(QString::fromLatin1(button)), button);
            QTRY_VERIFY(page.dialog());
            AppDialog *dialog = page.dialog();
            QList<const QWidget *> editors;
            // Every line edit and plain text edit in the dialog counts as an editor that may hold
            // the full text.
            for (const QWidget *field : dialog->findChildren<QLineEdit *>())
                editors.append(field);
            for (const QWidget *field : dialog->findChildren<QPlainTextEdit *>())
                editors.append(field);
            LongTexts::checkScreen(dialog, QString::fromLatin1(button), 4'000, editors);
            if (QTest::currentTestFailed())
                return;
            // Cancelling closes the dialog without a change. The wait until it is gone keeps
            // page.dialog() from returning this dialog on the next pass.
            QVERIFY(page.pressDialogButton(QStringLiteral("キャンセル")));
            QTRY_VERIFY(!page.dialog());
        }
    }

    // The rooms and the secret DMs, and what a refusal of the hub says in their place.
    void theRoomList_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("listed") << false;
        QTest::newRow("refused") << true;
    }

    void theRoomList()
    {
        QFETCH(bool, refused);
        LongHub world;
        if (refused) {
            // One 422 answer with a message serves both the rooms and DMs requests, so each tab
            // shows the refusal in place of its list.
            const FakeHub::Response no =
                    FakeHub::Response::json(422, QJsonObject{{"message", "取得できません"}});
            world.chat.setDefault(FakeChatHub::rooms(), no);
            world.chat.setDefault(FakeChatHub::dms(), no);
        }
        auto *list = new ChatRoomListScreen(std::chrono::hours(1));
        world.open(list);
        // Waits until the rooms request was actually made before checking, so the check sees the
        // answer's effect rather than an empty list.
        QTRY_VERIFY(!world.chat.seen(FakeChatHub::rooms()).isEmpty());
        const QString name =
                refused ? QStringLiteral("room_list_refused") : QStringLiteral("room_list");
        check(list, name, 12'000);
        // Switching tabs triggers the DMs request, which is awaited the same way before the second
        // check under the "_dms" name.
        list->selectTab(ChatRoomListScreen::dmsTab);
        QTRY_VERIFY(!world.chat.seen(FakeChatHub::dms()).isEmpty());
        check(list, name + QStringLiteral("_dms"), 12'000);
    }

    void theParticipantsPage()
    {
        LongHub world;
        QWidget *page = world.open(new ChatRoomParticipantsScreen(LongHub::room()));
        // Both the devices request for room 12 and at least one member row must appear before the
        // check.
        QTRY_VERIFY(!world.chat.seen(FakeChatHub::devices(12)).isEmpty());
        QTRY_VERIFY(page->findChild<QWidget *>("ParticipantMemberRow"));
        check(page, QStringLiteral("participants"), 12'000);
    }

    void theFilesPage()
    {
        LongHub world;
        QWidget *page = world.open(new RoomFilesScreen(12));
        QTRY_VERIFY(page->findChild<QWidget *>("RoomFileRow"));
        check(page, QStringLiteral("files"), 12'000);
    }

    // The AI agent's settings are the user's to change: the fields hold them whole, as stored.
    void theAiAgentPage()
    {
        LongHub world;
        // The factory is installed before the screen is built. The scope guard resets it on every
        // exit, including an early return from a failed QVERIFY.
        AudioPlayer::setFactory([] { return std::make_unique<SilentPlayer>(); });
        const auto noPlayer = qScopeGuard([] { AudioPlayer::setFactory({}); });
        QWidget *page = world.open(new ChatRoomAiAgentScreen(12));
        QTRY_VERIFY(page->findChild<QWidget *>("aiAgentForm"));
        QList<const QWidget *> editors;
        for (const QWidget *field : page->findChildren<QLineEdit *>())
            editors.append(field);
        for (const QWidget *field : page->findChildren<QPlainTextEdit *>())
            editors.append(field);
        check(page, QStringLiteral("ai_agent"), 12'000, editors);
        // Beyond the bounds, at least one plain text field must hold exactly LongTexts::text(),
        // with none of it cut.
        const QList<QPlainTextEdit *> fields = page->findChildren<QPlainTextEdit *>();
        QVERIFY(std::any_of(fields.begin(), fields.end(), [](const QPlainTextEdit *field) {
            return field->toPlainText() == LongTexts::text();
        }));
    }

    // The conversation: its title, the members and the call above it, each row (its sender, text,
    // quote, files and reactions), the quote over the composer, a member's profile and who
    // reacted.
    void theConversation()
    {
        LongHub world;
        const QJsonObject reaction{{"emoji", QStringLiteral("👍")},
                                   {"count", 2},
                                   {"reacted_by_me", false},
                                   {"users", QJsonArray{"山田", "佐藤"}}};
        // Message 301 from user 7 carries a quote, a PDF attachment and a two-user reaction.
        // Message 302 is from user 3, the one signed in, so both a foreign row and an own row get
        // laid out.
        QJsonObject theirs = FakeChatHub::messageJson(301, 7, "佐藤", "お疲れさまです");
        theirs.insert("reply_to",
                      QJsonObject{{"id", 300},
                                  {"sender", "山田"},
                                  {"content_preview", "資料を共有します"}});
        theirs.insert("attachments",
                      QJsonArray{QJsonObject{{"path", "chat/12/見積書.pdf"},
                                             {"name", "見積書.pdf"},
                                             {"type", "pdf"}}});
        theirs.insert("reactions", QJsonArray{reaction});
        const QJsonObject mine = FakeChatHub::messageJson(302, 3, "山田", "了解です");
        world.chat.setDefault(
                FakeChatHub::messages(12),
                FakeHub::Response::json(
                        200,
                        QJsonObject{{"messages", QJsonObject{{"data", QJsonArray{theirs, mine}}}},
                                    {"storage_quota", QJsonObject{{"over", false}}}}));
        auto *screen = new ChatRoomScreen(LongHub::room());
        world.open(screen);
        // Waits for both messages and the room's users. processEvents then lets pending layout
        // work run before rows are measured.
        QTRY_COMPARE(screen->messageModel()->count(), 2);
        QTRY_VERIFY(!screen->roomUsers().isEmpty());
        QCoreApplication::processEvents();
        MessageListView *list = screen->messageList();
        for (int row = 0; row < 2; ++row) {
            // Each row is laid out at its current width. Every budget allows one unit over its
            // limit, and the message text must report itself cut, since it arrived lengthened.
            const auto layout = screen->rowDelegate()->layoutOf(list->model()->index(row, 0),
                                                                list->rowRect(row).width());
            QVERIFY(layout->text()->text().size() <= ShownText::messageBudget.units + 1);
            QVERIFY(layout->isTextCut());
            for (const QString &line :
                 {layout->sender(), layout->quoteSender(), layout->quotePreview()})
                QVERIFY(line.size() <= ShownText::lineBudget.units + 1);
            for (const MessageRowLayout::Attachment &file : layout->attachments())
                QVERIFY(file.name.size() <= ShownText::lineBudget.units + 1);
        }
        check(screen, QStringLiteral("conversation"), 30'000);
        if (QTest::currentTestFailed())
            return;

        // The reply quote over the composer adds height, so the screen is checked again with it
        // shown.
        screen->composer()->startReply(screen->messageModel()->messageAt(0));
        check(screen, QStringLiteral("conversation_reply"), 30'000);
        if (QTest::currentTestFailed())
            return;
        // The reply is cancelled first so the quote does not stay on screen during the mention
        // check.
        screen->composer()->cancelReply();

        // The members offered to mention.
        QInputMethodEvent at;
        at.setCommitString(QStringLiteral("@"));
        QApplication::sendEvent(screen->composer()->textField(), &at);
        QTRY_VERIFY(screen->composer()->mentionActive());
        check(screen, QStringLiteral("conversation_mention"), 30'000);
        if (QTest::currentTestFailed())
            return;
        screen->composer()->textField()->clear();

        // Built directly with the long text and the ids used above, then sized and shown before
        // its loading ends.
        UserProfileSheet profile(std::nullopt, LongTexts::text(), 12, 7);
        profile.resize(420, 400);
        profile.show();
        QTRY_VERIFY(!profile.isLoading());
        check(&profile, QStringLiteral("profile"), 2'000);
        if (QTest::currentTestFailed())
            return;

        const Message reacted = screen->messageModel()->messageAt(0);
        QVERIFY(!reacted.reactions().isEmpty());
        // The unique_ptr owns the returned sheet and deletes it when the test ends.
        std::unique_ptr<QWidget> users(MessageSheets::reactionUsers(reacted.reactions().first()));
        users->resize(420, 600);
        users->show();
        check(users.get(), QStringLiteral("reaction_users"), 4'000);
    }

    // The search of a room's messages and its hits.
    void theSearch()
    {
        LongHub world;
        // The same hit is served twice; the test then expects exactly two searchHit widgets.
        QJsonObject hit = FakeChatHub::messageJson(301, 7, "佐藤", "見積書をお送りします");
        world.chat.setDefault(
                FakeChatHub::search(12),
                FakeHub::Response::json(
                        200,
                        QJsonObject{{"messages", QJsonObject{{"data", QJsonArray{hit, hit}}}}}));
        auto *search = new MessageSearchDelegate(12);
        world.open(search);
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("見積"));
        // The query is committed through an input method event on the searchField child, as in the
        // mention step.
        QApplication::sendEvent(search->findChild<QLineEdit *>("searchField"), &typed);
        QTRY_COMPARE(search->findChildren<QWidget *>("searchHit").size(), 2);
        check(search, QStringLiteral("search"), 4'000);
    }
};

TAMSEL_TEST(LongTextsWalkTest)
#include "long_texts_walk_test.moc"
