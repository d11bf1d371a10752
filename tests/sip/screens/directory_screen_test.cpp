/*
 * Tests the directory screen as the contacts tab and as a number picker, against a fake hub. The
 * answer to the directory request is queued before each page opens. DirectoryFixture signs in or
 * not, queues that answer and pushes the screen. It then reads the page through object names and
 * accessible names: section headers, entry tiles, the message label, the loading ring and the
 * action sheet. Later tests follow a tile into its sheet to check the call request, room creation,
 * the secret DM, and failures. The last test runs the whole application to check that a call from
 * the contacts tab brings the phone tab forward.
 */
#include "support/fake_chat_hub.h"
#include "support/long_texts.h"
#include "support/page_fixture.h"
#include "support/screenshot.h"
#include "support/settle.h"
#include "support/test_registry.h"

#include "app/app_shell.h"
#include "app/my_app.h"
#include "chat/screens/chat_room_screen.h"
#include "sip/active_call_signal.h"
#include "sip/outgoing_call_request.h"
#include "sip/screens/directory_screen.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "variant/brand_terms.h"

#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

using Response = FakeHub::Response;

// Every directory answer in these tests is queued for a GET on this path.
const QString directoryPath = QStringLiteral("/api/me/organization/directory");

// The dial value and kind are nested under "dial". Keys in extra are added at the top level and
// replace any key of the same name.
QJsonObject entry(const QString &id, const QString &type, const QString &name, const QString &value,
                  const QString &kind, const QJsonObject &extra = {})
{
    QJsonObject json{{"id", id},
                     {"type", type},
                     {"name", name},
                     {"dial", QJsonObject{{"value", value}, {"kind", kind}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// An organisation's directory as the hub lists it: users, outside contacts, a device, and
// outside entries whose numbers the picker must leave out.
QJsonArray sampleDirectory()
{
    // In pick mode only three entries stay: 0312345678, 09012345678 and 0311112222, each all
    // digits, ten or eleven long and starting with 0. Each one left out breaks one of these
    // traits: 06-1234-5678 has dashes, 031234567 is nine digits, 1312345678 has no leading 0. The
    // member ids end in the numbers later sent as user_id.
    return QJsonArray{
            entry("member-12", "user", "山田 太郎", "201", "extension",
                  {{"kana", "やまだ たろう"}, {"subtitle", "営業部"}}),
            entry("member-7", "user", "佐藤 花子", "202", "extension",
                  {{"kana", "さとう はなこ"}, {"subtitle", "総務部 Support"}}),
            entry("ext-1", "external", "株式会社みどり商事", "0312345678", "external",
                  {{"subtitle", "取引先"}}),
            entry("ext-2", "external", "大阪支店", "06-1234-5678", "external"),
            entry("ext-3", "external", "短い番号", "031234567", "external"),
            entry("ext-4", "external", "携帯 田中", "09012345678", "external"),
            entry("ext-5", "external", "海外窓口", "1312345678", "external"),
            entry("dev-1", "device", "受付の電話", "0311112222", "external"),
    };
}

// Wraps the entries under "directory_entries" in a 200 JSON answer.
Response directoryAnswer(const QJsonArray &entries)
{
    return Response::json(200, QJsonObject{{"directory_entries", entries}});
}

// A directory screen on its own page against the local hub, signed in with a token.
struct DirectoryFixture : PageFixture
{
    // Sets a token only when asked; the signed-out case passes false.
    explicit DirectoryFixture(bool withToken = true)
    {
        if (withToken)
            AuthService::setToken(QStringLiteral("tok-1"));
        // Clears any call request left behind, so notifier checks see only this test's request.
        OutgoingCallRequest::consume();
    }

    void open(bool pickMode, const Response &answer)
    {
        // Queued before the screen is built, so the answer is waiting for the screen's first
        // request.
        hub.enqueue("GET", directoryPath, answer);
        screen = new DirectoryScreen(pickMode);
        // push returns a shared result that tests poll for popped and value.
        result = push(screen);
    }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return host->findChild<T *>(name);
    }

    // The visible section headers and entry names, in order ("# " before a header).
    QStringList shownList() const
    {
        QStringList shown;
        // Returns nothing when the rows container is missing or hidden, as it is while a message
        // shows.
        auto *rows = find(QStringLiteral("DirectoryRows"));
        if (!rows || !rows->isVisible())
            return shown;
        // Only direct children of the rows container count, taken in child order.
        for (QWidget *child :
             rows->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // Headers and tiles are told apart by object name; any other child is skipped.
            if (child->objectName() == QStringLiteral("DirectorySectionHeader"))
                shown << QStringLiteral("# ") + static_cast<QLabel *>(child)->text();
            else if (child->objectName() == QStringLiteral("DirectoryEntryTile"))
                shown << child->accessibleName();
        }
        return shown;
    }

    QString message() const
    {
        auto *label = find<QLabel>(QStringLiteral("DirectoryMessage"));
        // Empty when the label is missing or hidden, so QTRY_COMPARE against a message waits until
        // it shows.
        return label && label->isVisible() ? label->text() : QString();
    }

    bool loadingShown() const
    {
        auto *ring = find(QStringLiteral("DirectoryLoading"));
        return ring && ring->isVisible();
    }

    // Matches by accessible name and visibility, so tiles hidden by the search are not found.
    QWidget *tile(const QString &name) const
    {
        for (QWidget *tile : host->findChildren<QWidget *>(QStringLiteral("DirectoryEntryTile")))
            if (tile->accessibleName() == name && tile->isVisible())
                return tile;
        return nullptr;
    }

    QStringList sheetActions() const
    {
        QStringList actions;
        for (QWidget *row : host->findChildren<QWidget *>(QStringLiteral("DirectorySheetAction")))
            if (row->isVisible())
                actions << row->accessibleName();
        return actions;
    }

    QWidget *sheetAction(const QString &text) const
    {
        for (QWidget *row : host->findChildren<QWidget *>(QStringLiteral("DirectorySheetAction")))
            if (row->isVisible() && row->accessibleName() == text)
                return row;
        return nullptr;
    }

    void search(const QString &text)
    {
        auto *field = find<QLineEdit>(QStringLiteral("DirectorySearch"));
        // Cleared first, so each search replaces the last one instead of adding to it.
        field->clear();
        // As an input method hands over composed Japanese text.
        QInputMethodEvent typed;
        typed.setCommitString(text);
        // Sent straight to the field, so it needs neither key events nor focus.
        QCoreApplication::sendEvent(field, &typed);
    }

    // Taps the entry, then the sheet's action.
    void choose(const QString &name, const QString &action)
    {
        QWidget *row = tile(name);
        // On failure, the message names the entry that was looked for.
        QVERIFY2(row, qPrintable(name));
        QTest::mouseClick(row, Qt::LeftButton);
        // Waits for the sheet's action to become visible before clicking it.
        QTRY_VERIFY(sheetAction(action));
        QTest::mouseClick(sheetAction(action), Qt::LeftButton);
    }

    QPointer<DirectoryScreen> screen;
    // Polled for popped and for the value the page closed with.
    std::shared_ptr<PageResult> result;
};

// The full tab list: the users, outside and device sections in fixed order, each entry in the
// hub's order.
const QStringList allEntries{"# 組織のユーザー（内線番号）",
                             "山田 太郎",
                             "佐藤 花子",
                             "# 社外連絡先",
                             "株式会社みどり商事",
                             "大阪支店",
                             "短い番号",
                             "携帯 田中",
                             "海外窓口",
                             "# 端末の連絡帳",
                             "受付の電話"};

} // namespace

// The directory as the contacts tab and as the number picker, against the local hub.
class DirectoryScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Drops any outgoing call request that a test left behind.
    void cleanup() { OutgoingCallRequest::consume(); }

    // With nothing cached the progress ring shows until the first refresh ends; then the
    // sections in their fixed order, each entry in the hub's order. The search matches name,
    // reading, subtitle and number, ignoring case and surrounding spaces.
    void listsSectionsAndSearches()
    {
        DirectoryFixture f;
        // The 300 ms delay holds the answer back long enough for the ring to be seen.
        f.open(false, directoryAnswer(sampleDirectory()).withDelay(300));
        QTRY_VERIFY(f.loadingShown());
        QTRY_COMPARE(f.shownList(), allEntries);
        QVERIFY(!f.screenshot(QStringLiteral("directory_screen_tab")).isEmpty());

        // Leading and trailing spaces are dropped, and the reading matches.
        f.search(QStringLiteral("  やまだ "));
        QCOMPARE(f.shownList(), (QStringList{"# 組織のユーザー（内線番号）", "山田 太郎"}));
        // Upper case still finds the mixed-case word in the subtitle.
        f.search(QStringLiteral("SUPPORT"));
        QCOMPARE(f.shownList(), (QStringList{"# 組織のユーザー（内線番号）", "佐藤 花子"}));
        f.search(QStringLiteral("取引先"));
        QCOMPARE(f.shownList(), (QStringList{"# 社外連絡先", "株式会社みどり商事"}));
        // A digit run inside a number: 1111 is part of 0311112222.
        f.search(QStringLiteral("1111"));
        QCOMPARE(f.shownList(), (QStringList{"# 端末の連絡帳", "受付の電話"}));
        QVERIFY(!f.screenshot(QStringLiteral("directory_screen_search")).isEmpty());
        // When nothing matches, the message shows in place of the list.
        f.search(QStringLiteral("存在しない"));
        QCOMPARE(f.message(), QStringLiteral("一致する連絡先がありません"));
        QVERIFY(!f.screenshot(QStringLiteral("directory_screen_no_match")).isEmpty());
    }

    // The hub's names and numbers, each 300,000 characters long, are laid out a line's worth
    // each, and no tile grows wider than the window.
    void laysOutABoundedPartOfLongTexts()
    {
        DirectoryFixture f;
        // The filter is applied to every answer before the screen receives it.
        f.hub.setAnswerFilter(LongTexts::filter());
        f.open(false, directoryAnswer(sampleDirectory()));
        QTRY_COMPARE(f.shownList().size(), allEntries.size());
        LongTexts::checkScreen(f.screen, QStringLiteral("directory"), 12'000);
        // Each tile's minimum width must fit in the host; on failure, the width is printed.
        for (const QWidget *tile : f.screen->findChildren<QWidget *>("DirectoryEntryTile"))
            QVERIFY2(tile->minimumSizeHint().width() <= f.host->width(),
                     qPrintable(QString::number(tile->minimumSizeHint().width())));
    }

    // A cached list shows at once and is replaced by the refreshed one; the refresh button
    // asks again with the stored ETag.
    void showsTheCacheThenTheRefreshedList()
    {
        DirectoryFixture f;
        // The first answer holds only the first entry and carries ETag "v1".
        f.hub.enqueue(
                "GET", directoryPath,
                directoryAnswer(QJsonArray{sampleDirectory().at(0)}).withHeader("ETag", "\"v1\""));
        // Runs a refresh to completion before the screen exists, so the cache holds that one
        // entry.
        runTask(DirectoryRepository::refresh());
        // The screen's own refresh is held back 300 ms and returns only the second entry.
        f.open(false, directoryAnswer(QJsonArray{sampleDirectory().at(1)}).withDelay(300));
        QTRY_COMPARE(f.shownList(), (QStringList{"# 組織のユーザー（内線番号）", "山田 太郎"}));
        // With a cache, the ring stays hidden during the refresh.
        QVERIFY(!f.loadingShown());
        QTRY_COMPARE(f.shownList(), (QStringList{"# 組織のユーザー（内線番号）", "佐藤 花子"}));

        // A 304 with no body leaves the cached list in place.
        f.hub.enqueue("GET", directoryPath, Response::empty(304));
        // Cleared so that nextRequest finds the refresh button's GET and not the earlier ones.
        f.hub.clearRequests();
        QTest::mouseClick(f.find(QStringLiteral("DirectoryRefresh")), Qt::LeftButton);
        const auto request = Settle::nextRequest(f.hub, "GET", directoryPath);
        QVERIFY(request);
        // After the 304, the list still shows the second entry.
        QTRY_COMPARE(f.shownList(), (QStringList{"# 組織のユーザー（内線番号）", "佐藤 花子"}));
    }

    // The picker lists only outside numbers of the dialable form and closes with the number.
    void pickModeListsDialableNumbers()
    {
        DirectoryFixture f;
        f.open(true, directoryAnswer(sampleDirectory()));
        // Users and the dashed, short and non-0 numbers are gone; the sections keep their order.
        QTRY_COMPARE(f.shownList(),
                     (QStringList{"# 社外連絡先", "株式会社みどり商事", "携帯 田中",
                                  "# 端末の連絡帳", "受付の電話"}));
        QVERIFY(!f.screenshot(QStringLiteral("directory_screen_pick")).isEmpty());
        // A user's name finds nothing in pick mode.
        f.search(QStringLiteral("山田"));
        QCOMPARE(f.message(), QStringLiteral("一致する連絡先がありません"));
        f.search(QStringLiteral("携帯"));
        // In pick mode a single tap closes the page with the entry's dial value; no sheet opens.
        QTest::mouseClick(f.tile(QStringLiteral("携帯 田中")), Qt::LeftButton);
        QTRY_VERIFY(f.result->popped);
        QCOMPARE(f.result->value.toString(), QStringLiteral("09012345678"));
    }

    void emptyStates_data()
    {
        QTest::addColumn<bool>("pickMode");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<QString>("message");
        // Only a user and a dashed number: nothing can be dialled, so the picker's own message
        // shows.
        QTest::newRow("no number to dial")
                << true << true << QJsonArray{sampleDirectory().at(0), sampleDirectory().at(3)}
                << "発信できる外線番号の連絡先がありません";
        QTest::newRow("empty directory")
                << false << true << QJsonArray() << "連絡帳に表示できる連絡先がありません";
        // Signed out, the message is built from the brand's user label.
        QTest::newRow("signed out")
                << false << false << QJsonArray()
                << BrandTerms::current().userLabel() + "でログインすると連絡帳を表示できます";
    }

    void emptyStates()
    {
        QFETCH(bool, pickMode);
        QFETCH(bool, withToken);
        QFETCH(QJsonArray, entries);
        QFETCH(QString, message);
        DirectoryFixture f(withToken);
        f.open(pickMode, directoryAnswer(entries));
        QTRY_COMPARE(f.message(), message);
        // The data tag names the screenshot, with spaces turned into underscores.
        QVERIFY(!f.screenshot(QStringLiteral("directory_screen_empty_")
                              + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'))
                         .isEmpty());
    }

    // "発信" posts the call request with the entry's number and name; the secret DM is only
    // offered to organisation users.
    void callActionPostsTheRequest()
    {
        DirectoryFixture f;
        f.open(false, directoryAnswer(sampleDirectory()));
        QTRY_VERIFY(f.tile(QStringLiteral("山田 太郎")));
        QTest::mouseClick(f.tile(QStringLiteral("山田 太郎")), Qt::LeftButton);
        // An organisation user gets three actions, the last being the secret DM.
        QTRY_COMPARE(f.sheetActions(),
                     (QStringList{"発信", "新規ルームでチャット", "シークレットDM"}));
        QVERIFY(!f.screenshot(QStringLiteral("directory_screen_sheet")).isEmpty());
        QTest::mouseClick(f.sheetAction(QStringLiteral("発信")), Qt::LeftButton);
        QTRY_VERIFY(OutgoingCallRequest::notifier().value());
        // The request carries 201 and the name, and is a plain call: not a room, conference or
        // park pickup, and with no room id.
        const OutgoingCallTarget target = *OutgoingCallRequest::notifier().value();
        QCOMPARE(target.number, QStringLiteral("201"));
        QCOMPARE(target.name, QStringLiteral("山田 太郎"));
        QVERIFY(!target.isRoomCall && !target.isConferenceCall && !target.isParkPickup);
        QVERIFY(!target.roomId);

        // Calling closes the sheet.
        QTRY_VERIFY(f.sheetActions().isEmpty());
        QTest::mouseClick(f.tile(QStringLiteral("株式会社みどり商事")), Qt::LeftButton);
        // An outside contact is offered no secret DM.
        QTRY_COMPARE(f.sheetActions(), (QStringList{"発信", "新規ルームでチャット"}));
        // Escape closes the sheet without calling, so the notifier still holds the earlier 201
        // request.
        QTest::keyClick(f.sheetAction(QStringLiteral("発信")), Qt::Key_Escape);
        QTRY_VERIFY(f.sheetActions().isEmpty());
        QCOMPARE(OutgoingCallRequest::notifier().value()->number, QStringLiteral("201"));
    }

    // A new room is created and the person added (organisation user) or invited by number
    // (anyone else); then the conversation opens.
    void chatActionCreatesARoom_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("followUpPath");
        QTest::addColumn<QJsonObject>("followUpBody");
        // member-12 becomes user_id 12 in the add request to room 55.
        QTest::newRow("organisation user")
                << "山田 太郎"
                << "/api/chat/room/55/users" << QJsonObject{{"user_id", 12}};
        // An outside contact is invited by its dial value instead.
        QTest::newRow("outside contact")
                << "株式会社みどり商事"
                << "/api/rooms/55/invite" << QJsonObject{{"identifier", "0312345678"}};
    }

    void chatActionCreatesARoom()
    {
        QFETCH(QString, name);
        QFETCH(QString, followUpPath);
        QFETCH(QJsonObject, followUpBody);
        DirectoryFixture f;
        f.open(false, directoryAnswer(sampleDirectory()));
        QTRY_VERIFY(f.tile(name));
        // Serves room 55, so the chat page can open once the room exists.
        FakeChatHub(f.hub).serveRoom(55);
        // Queued in the order the screen sends them: create first, then add or invite.
        f.hub.enqueue("POST", "/api/chat/room",
                      Response::json(201, QJsonObject{{"id", 55}, {"name", "新規ルーム"}}));
        f.hub.enqueue("POST", followUpPath, Response::json(200, QJsonObject()));
        f.choose(name, QStringLiteral("新規ルームでチャット"));
        const auto created = Settle::nextRequest(f.hub, "POST", "/api/chat/room");
        QVERIFY(created);
        // The name is a fixed prefix plus the date, so only its start is checked.
        QVERIFY(created->json().value("name").toString().startsWith("新規ルーム-20"));
        const auto followUp = Settle::nextRequest(f.hub, "POST", followUpPath);
        QVERIFY(followUp);
        QCOMPARE(followUp->json(), followUpBody);
        // The chat room page ends up on top of the navigator.
        QTRY_VERIFY(qobject_cast<ChatRoomScreen *>(f.navigator()->topPage()));
    }

    void secretDmOpensTheConversation()
    {
        DirectoryFixture f;
        f.open(false, directoryAnswer(sampleDirectory()));
        QTRY_VERIFY(f.tile(QStringLiteral("佐藤 花子")));
        // Serves room 91, the id the DM answer returns.
        FakeChatHub(f.hub).serveRoom(91);
        f.hub.enqueue("POST", "/api/chat/dm",
                      Response::json(200, QJsonObject{{"room", QJsonObject{{"id", 91}}}}));
        f.choose(QStringLiteral("佐藤 花子"), QStringLiteral("シークレットDM"));
        const auto request = Settle::nextRequest(f.hub, "POST", "/api/chat/dm");
        QVERIFY(request);
        // member-7 becomes user_id 7.
        QCOMPARE(request->json(), (QJsonObject{{"user_id", 7}}));
        QTRY_VERIFY(qobject_cast<ChatRoomScreen *>(f.navigator()->topPage()));
    }

    // A refused step is logged and shown in the banner; the screen stays.
    void chatFailuresAreReported()
    {
        DirectoryFixture f;
        f.open(false, directoryAnswer(sampleDirectory()));
        QTRY_VERIFY(f.tile(QStringLiteral("株式会社みどり商事")));
        f.hub.enqueue("POST", "/api/chat/room",
                      Response::json(201, QJsonObject{{"id", 55}, {"name", "新規ルーム"}}));
        // A 422 on the invite. Its message is carried into the banner text.
        f.hub.enqueue("POST", "/api/rooms/55/invite",
                      Response::json(422, QJsonObject{{"message", "招待できない番号です"}}));
        f.choose(QStringLiteral("株式会社みどり商事"), QStringLiteral("新規ルームでチャット"));
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("チャットを開始できませんでした: 招待できない番号です"));
        // memberUserId is null for an outside contact.
        QVERIFY(f.log.contains("DirectoryScreen: チャット開始に失敗 memberUserId=null"));
        // The directory stays on top after the failure.
        QCOMPARE(f.navigator()->topPage(), f.screen.data());

        // A bare 500 for the DM; only the banner's prefix is checked.
        f.hub.enqueue("POST", "/api/chat/dm", Response::json(500, QJsonObject()));
        f.choose(QStringLiteral("山田 太郎"), QStringLiteral("シークレットDM"));
        QTRY_VERIFY(shownAppMessage().startsWith(QStringLiteral("DM を開始できませんでした: ")));
        // userId 12 comes from member-12.
        QVERIFY(f.log.contains("DirectoryScreen: DM 開始に失敗 userId=12"));
        QVERIFY(!f.screenshot(QStringLiteral("directory_screen_failure")).isEmpty());
    }

    void roomNames_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("name");
        // Month, day, hour and minute are padded to two digits: 3, 7, 9 and 5 become 03-07-09:05.
        QTest::newRow("padded") << QDateTime(QDate(2025, 3, 7), QTime(9, 5))
                                << "新規ルーム-2025-03-07-09:05";
        QTest::newRow("year end") << QDateTime(QDate(2024, 12, 31), QTime(23, 59))
                                  << "新規ルーム-2024-12-31-23:59";
        // Midnight prints as 00:00, not 24:00.
        QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0))
                                  << "新規ルーム-2026-01-01-00:00";
    }

    void roomNames()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, name);
        QCOMPARE(newRoomNameFromDate(date), name);
    }

    // In the application, "発信" on the contacts tab brings the phone tab forward.
    void theShellShowsThePhoneTabOnCall()
    {
        HubAccountFixture f;
        // The SIP variant, single-pane layout and no active call are set before the app is built.
        AppVariant::setCurrent(AppVariant::sip);
        WindowSettings::saveTwoPane(false);
        ActiveCallSignal::active().setValue(false);
        OutgoingCallRequest::consume();
        // Standing answers for the unread count and the directory, for requests the app sends on
        // its own.
        f.hub.setDefault("GET", "/api/chat/unread-count",
                         Response::json(200, QJsonObject{{"unread_count", 0}}));
        f.hub.setDefault("GET", directoryPath, directoryAnswer(sampleDirectory()));
        auto app = std::make_unique<MyApp>();
        app->resize(430, 780);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        // Signs in once the window is exposed; the shell then loads the directory.
        QVERIFY(f.logIn(7));
        app->shell()->selectTab(AppShell::contacts);
        QPointer<DirectoryScreen> directory;
        // Waits until the contacts tab has built its directory screen.
        QTRY_VERIFY((directory = app->shell()->findChild<DirectoryScreen *>()));
        QWidget *row = nullptr;
        // QTRY re-runs the lambda on each retry until the tile appears.
        QTRY_VERIFY((row = [&]() -> QWidget * {
            for (QWidget *tile :
                 directory->findChildren<QWidget *>(QStringLiteral("DirectoryEntryTile")))
                if (tile->accessibleName() == QStringLiteral("株式会社みどり商事"))
                    return tile;
            return nullptr;
        }()));
        QTest::mouseClick(row, Qt::LeftButton);
        QWidget *call = nullptr;
        // Re-run the same way until the sheet's call action is visible.
        QTRY_VERIFY((call = [&]() -> QWidget * {
            for (QWidget *action :
                 app->findChildren<QWidget *>(QStringLiteral("DirectorySheetAction")))
                if (action->isVisible() && action->accessibleName() == QStringLiteral("発信"))
                    return action;
            return nullptr;
        }()));
        QTest::mouseClick(call, Qt::LeftButton);
        // A call from the contacts tab switches the shell to the phone tab.
        QTRY_COMPARE(app->shell()->index(), AppShell::phone);
        // Returns the global navigator, if one exists, to its first page before the app is
        // destroyed.
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        app.reset();
        // Clears the request this call left behind.
        OutgoingCallRequest::consume();
    }
};

TAMSEL_TEST(DirectoryScreenTest)
#include "directory_screen_test.moc"
