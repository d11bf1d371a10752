/*
 * Tests the room settings page's phone and fax number cards and its webhooks card against the fake
 * hub, through the RoomSettingsPage fixture. Each test builds a page for room 12 as the owner or a
 * member in one app flavour, and queues the hub's answers with answer, answerJson or setDefault
 * before opening, because the page starts its loads as soon as it is pushed. It then drives
 * buttons and dialogs with the mouse, and checks what the cards show, the banner text from
 * shownAppMessage, and the requests the hub recorded. The anonymous helpers read webhook tiles by
 * object name and find a tile through its "webhookId" property, so a row can be checked or clicked
 * without knowing its position.
 */
#include "room_settings_page.h"

#include "support/test_registry.h"

#include "theme/app_theme.h"
#include "widgets/busy_button.h"
#include "widgets/segmented_buttons.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

using Response = FakeHub::Response;

// The rows of the webhooks card, each "name|url|buttons" with buttons "3" or "0".
QStringList webhookRows(const RoomSettingsPage &page)
{
    // A page without the webhook card gives an empty list, so a comparison fails on its contents
    // instead of on a null card.
    QStringList rows;
    QWidget *card = page.find("webhookCard");
    if (!card)
        return rows;
    // Tiles are read in the order findChildren returns them, which the comparisons below take as
    // the order of the rows on the card.
    for (QWidget *tile : card->findChildren<QWidget *>("webhookTile")) {
        const QString name = tile->findChild<QLabel *>("webhookName")->text();
        // The URL is taken from the label's "url" property rather than from its shown text, so the
        // row holds the full address the tile carries.
        const QString url = tile->findChild<QLabel *>("webhookUrl")->property("url").toString();
        // Every tool button inside the tile is counted: an owner's unmasked tile carries copy,
        // regenerate and revoke (three), and a masked tile carries none.
        const qsizetype buttons = tile->findChildren<QToolButton *>().size();
        rows.append(name + QLatin1Char('|') + url + QLatin1Char('|') + QString::number(buttons));
    }
    return rows;
}

// Returns the tool button of that object name in the tile whose "webhookId" property equals
// webhookId. It returns null when there is no card, no such tile or no such button, which lets a
// test check that a revoked row is gone.
QToolButton *tileButton(const RoomSettingsPage &page, qint64 webhookId, const QString &name)
{
    QWidget *card = page.find("webhookCard");
    // With no card, the loop runs over an empty list and falls through to the null return.
    for (QWidget *tile : card ? card->findChildren<QWidget *>("webhookTile") : QList<QWidget *>()) {
        if (tile->property("webhookId").toLongLong() == webhookId)
            return tile->findChild<QToolButton *>(name);
    }
    return nullptr;
}

// Mouse-clicks a tile's button at its centre, like a user would, so the button's clicked signal
// runs.
void clickTileButton(const RoomSettingsPage &page, qint64 webhookId, const QString &name)
{
    QToolButton *button = tileButton(page, webhookId, name);
    // The failure message is the button's object name, so the report says which action had no
    // button.
    QVERIFY2(button, qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

// The phone and fax number cards with their requests, and the webhooks card, on the room
// settings page.
class RoomNumbersAndWebhooksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the phone-number state the hub returns and the expected "title|detail|button"
    // of the phone and fax cards; "none" stands for no card or no request button. For example, an
    // assigned number hides any request button and shows the number itself as the detail.
    void showsTheNumberCards_data()
    {
        QTest::addColumn<QJsonObject>("state");
        QTest::addColumn<QString>("phone"); // title|detail|button, or "none"
        QTest::addColumn<QString>("fax");
        // Assigned numbers win over pending requests on both cards, and an admin gets no request
        // button once a number exists.
        QTest::newRow("assigned numbers over pending requests")
                << QJsonObject({{"phone_number", "0501234567"},
                                {"request", QJsonObject{{"status", "pending"}}},
                                {"fax_number", "0312345678"},
                                {"fax_request", QJsonObject{{"status", "pending"}}},
                                {"is_org_admin", true}})
                << "この通話ルームの電話番号|0501234567|none"
                << "このルームの FAX 番号|0312345678|none";
        // Pending requests show the review text on both cards, even with can_request_fax false,
        // and no request button because this state carries no is_org_admin.
        QTest::newRow("requests under review")
                << QJsonObject({{"request", QJsonObject{{"status", "pending"}}},
                                {"fax_request", QJsonObject{{"status", "pending"}}},
                                {"can_request_fax", false}})
                << "電話番号を申請中|審査をお待ちください|none"
                << "FAX 番号を申請中|審査をお待ちください|none";
        // A rejected phone request reads as no request, so an admin is offered the request button.
        // The fax card is offered because can_request_fax is true.
        QTest::newRow("an admin may request, a rejected request counts as none")
                << QJsonObject({{"request", QJsonObject{{"status", "rejected"}}},
                                {"can_request_fax", true},
                                {"is_org_admin", true}})
                << "電話番号の追加|この通話ルームに電話番号を付ける申請ができます。承認後に着信でき"
                   "るようになります。|電話番号を申請"
                << "FAX 番号の追加|このルームに FAX 受信専用の番号を付ける申請ができます。承認後、"
                   "その番号宛の FAX をチャットに PDF で受信できます。|FAX 番号を申請";
        // An empty state still yields the phone card with the ask-your-admin text, but no fax card
        // because can_request_fax is absent.
        QTest::newRow("others ask their admin, no fax without the hub's leave")
                << QJsonObject({})
                << "電話番号の追加|電話番号の追加は組織管理者にお問い合わせください。|none"
                << "none";
    }

    // Opens as a member with the phone-number state of the row, and compares both cards after the
    // first load ends.
    void showsTheNumberCards()
    {
        QFETCH(QJsonObject, state);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::member);
        // The 100 ms delay keeps the load running, so the check right after open() sees the page
        // before any card is built.
        page.chat.answer(FakeChatHub::phoneNumber(12), Response::json(200, state).withDelay(100));
        page.open();
        // Neither card shows until the first load has ended.
        QVERIFY(!page.find("phoneNumberCard") && !page.find("faxNumberCard"));
        QTRY_VERIFY(page.find("phoneNumberCard"));
        // Builds a row string: the card's title and detail labels, and the request button's text.
        // The request button is looked up anywhere on the page, not only inside the card.
        const auto shown = [&page](const QString &card, const QString &button) {
            if (!page.find(card))
                return QStringLiteral("none");
            auto *request = page.find<QPushButton>(button);
            return page.textIn(card, "phoneRowTitle") + QLatin1Char('|')
                    + page.textIn(card, "phoneRowDetail") + QLatin1Char('|')
                    + (request ? request->text() : QStringLiteral("none"));
        };
        QTEST(shown("phoneNumberCard", "phoneRequestButton"), "phone");
        QTEST(shown("faxNumberCard", "faxRequestButton"), "fax");
    }

    // A failed first load leaves both cards out, as the phone flavour always does.
    void noCardsWithoutANumberState()
    {
        // Runs once in the chat flavour and once in the sip flavour with the same failing answer,
        // so both flavours end with the same result.
        for (const AppVariant::Value flavour : {AppVariant::chat, AppVariant::sip}) {
            RoomSettingsPage page(flavour, RoomSettingsPage::owner);
            page.chat.answerJson(FakeChatHub::phoneNumber(12), 500, QJsonObject());
            page.openAndSettle();
            // The chat flavour asks for the number state exactly once and does not retry after the
            // 500. The sip flavour never asks, so its cards are absent whatever the hub holds.
            QTRY_COMPARE(page.chat.seen(FakeChatHub::phoneNumber(12)).size(),
                         flavour == AppVariant::chat ? 1 : 0);
            QVERIFY(!page.find("phoneNumberCard") && !page.find("faxNumberCard"));
            // The failed load shows no banner message.
            QVERIFY(shownAppMessage().isEmpty());
        }
    }

    // The body column is the exact JSON the request sends. Monthly is the default and sends {};
    // only a yearly choice adds billing_interval, and a fax request adds kind. For example, the
    // yearly fax row sends {"kind":"fax","billing_interval":"yearly"}.
    void requestsANumber_data()
    {
        QTest::addColumn<bool>("fax");
        QTest::addColumn<bool>("yearlyOffered");
        QTest::addColumn<QString>("interval"); // the segment pressed, when offered
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("monthly telephone number")
                << false << true << "monthly" << QByteArray("{}")
                << "電話番号を申請しました。審査をお待ちください。";
        QTest::newRow("yearly telephone number")
                << false << true << "yearly" << QByteArray(R"({"billing_interval":"yearly"})")
                << "電話番号を申請しました。審査をお待ちください。";
        // The interval is empty here because, with no yearly option, the dialog shows no segments
        // to press.
        QTest::newRow("fax number without a yearly choice")
                << true << false << "" << QByteArray(R"({"kind":"fax"})")
                << "FAX 番号を申請しました。審査をお待ちください。";
        QTest::newRow("yearly fax number")
                << true << true << "yearly"
                << QByteArray(R"({"kind":"fax","billing_interval":"yearly"})")
                << "FAX 番号を申請しました。審査をお待ちください。";
    }

    // The dialog offers the billing cycle only when the hub allows a yearly one; the button
    // reads "送信中…" while the request runs, and the card then shows what the hub reports.
    void requestsANumber()
    {
        // The fetched message column is compared later through QTEST, so it is not fetched here.
        QFETCH(bool, fax);
        QFETCH(bool, yearlyOffered);
        QFETCH(QString, interval);
        QFETCH(QByteArray, body);
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::member);
        const QJsonObject before{{"is_org_admin", true},
                                 {"can_request_fax", true},
                                 {"phone_number_yearly_enabled", yearlyOffered}};
        // After the request, the reloaded state differs only in a pending request of the kind
        // asked for.
        QJsonObject after = before;
        after.insert(fax ? "fax_request" : "request", QJsonObject{{"status", "pending"}});
        // The two answers are queued in order: the first load gets `before` and the reload after
        // the request gets `after`, which is what makes the card's detail show the pending text.
        page.chat.answerJson(FakeChatHub::phoneNumber(12), 200, before);
        page.chat.answerJson(FakeChatHub::phoneNumber(12), 200, after);
        // The 150 ms delay keeps the request running long enough to see the button's busy text and
        // disabled state.
        page.chat.answer(FakeChatHub::requestPhoneNumber(12),
                         Response::json(201, QJsonObject()).withDelay(150));
        page.openAndSettle();
        const QString card = fax ? "faxNumberCard" : "phoneNumberCard";
        const QString button = fax ? "faxRequestButton" : "phoneRequestButton";
        QTRY_VERIFY(page.find(button));

        QVERIFY(page.click(button));
        QTRY_COMPARE(page.dialogTitle(),
                     fax ? QStringLiteral("FAX 番号を申請") : QStringLiteral("電話番号を申請"));
        auto *cycle = page.dialog()->findChild<SegmentedButtons *>("billingInterval");
        // The billing control exists exactly when phone_number_yearly_enabled is true in the
        // state.
        QCOMPARE(cycle != nullptr, yearlyOffered);
        if (cycle) {
            // Monthly is preselected, so the monthly row presses the segment that is already
            // chosen and sends {}.
            QCOMPARE(cycle->selected(), QStringLiteral("monthly"));
            auto *segment = cycle->findChild<QToolButton *>("segment_" + interval);
            QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
            QCOMPARE(cycle->selected(), interval);
        }
        QVERIFY(page.pressDialogButton("申請する"));
        QTRY_COMPARE(page.find<QPushButton>(button)->text(), QStringLiteral("送信中…"));
        QVERIFY(!page.find<QPushButton>(button)->isEnabled());

        // The detail changes only after the second load returns `after`, so this waits for the
        // reload, not only for the request.
        QTRY_COMPARE(page.textIn(card, "phoneRowDetail"), QStringLiteral("審査をお待ちください"));
        QTEST(shownAppMessage(), "message");
        const QList<FakeHub::Request> sent = page.chat.seen(FakeChatHub::requestPhoneNumber(12));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().body, body);
        // Two loads in all: the first load when the page opened, and one reload after the 201.
        QCOMPARE(page.chat.seen(FakeChatHub::phoneNumber(12)).size(), 2);
    }

    // A refusal shows the hub's text alone and enables the button again; cancelling sends
    // nothing.
    void aRefusedRequestCanBeSentAgain()
    {
        // setDefault answers every load with the same admin state, so a reload would not change
        // what the card shows.
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::member);
        page.chat.setDefault(FakeChatHub::phoneNumber(12),
                             Response::json(200, QJsonObject{{"is_org_admin", true}}));
        // A 422 with a per-field errors object: the banner is expected to show the room error text
        // alone, with no prefix.
        page.chat.answerJson(
                FakeChatHub::requestPhoneNumber(12), 422,
                QJsonObject{{"errors", QJsonObject{{"room", QJsonArray{"既に申請済みです"}}}}});
        page.openAndSettle();
        QTRY_VERIFY(page.find("phoneRequestButton"));
        QVERIFY(page.click("phoneRequestButton"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(page.pressDialogButton("キャンセル"));
        QTRY_VERIFY(!page.dialog());
        // Cancelling the dialog closes it without sending any request.
        QVERIFY(page.chat.seen(FakeChatHub::requestPhoneNumber(12)).isEmpty());

        QVERIFY(page.click("phoneRequestButton"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(page.pressDialogButton("申請する"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("既に申請済みです"));
        // After the refusal, the button reads its idle label again and is enabled, so the same
        // request can be sent a second time.
        QCOMPARE(page.find<QPushButton>("phoneRequestButton")->text(),
                 QStringLiteral("電話番号を申請"));
        QVERIFY(page.find<QPushButton>("phoneRequestButton")->isEnabled());
        // Still one load: a refused request is not followed by a reload.
        QCOMPARE(page.chat.seen(FakeChatHub::phoneNumber(12)).size(), 1);
    }

    // The owner issues (a blank name sends {}), copies, regenerates and revokes; a masked
    // webhook offers nothing.
    void theOwnerManagesTheWebhooks()
    {
        // Sip flavour as the owner. The list holds 501 unmasked, and 502 built with the extra true
        // argument, which the hub masks.
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::owner);
        page.chat.setDefault(
                FakeChatHub::webhooks(12),
                Response::json(200,
                               QJsonObject{{"webhooks",
                                            QJsonArray{FakeChatHub::webhookJson(501, "着信通知"),
                                                       FakeChatHub::webhookJson(502, "日報ボット",
                                                                                true)}}}));
        page.openAndSettle();
        const QString url501 = FakeChatHub::webhookUrl(501);
        // The owner sees 501 whole with its three buttons; 502 comes with the masked URL and no
        // buttons.
        QCOMPARE(webhookRows(page),
                 (QStringList{"着信通知|" + url501 + "|3",
                              "日報ボット|https://hub.example.jp/api/webhooks/incoming/502/"
                              "whk_••••••••|0"}));
        QCOMPARE(page.textIn("webhookCard", "webhookLastUsed"),
                 QStringLiteral("最終利用: 2024-05-01 10:15"));

        // Issue: a name of blanks sends the empty object and the hub names the webhook.
        page.chat.answerJson(FakeChatHub::createWebhook(12), 201,
                             QJsonObject{{"webhook",
                                          QJsonObject{{"id", 503},
                                                      {"name", QJsonValue::Null},
                                                      {"url", "https://hub/503"}}}});
        auto *name = page.find<QLineEdit>("webhookNameField");
        // An ideographic space (U+3000) and an ASCII space: both count as blank, so the name is
        // left out and the body is {}.
        RoomSettingsPage::type(name, QStringLiteral("\u3000 "));
        QVERIFY(page.click("issueWebhookButton"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("Webhook を発行しました"));
        QCOMPARE(page.chat.seen(FakeChatHub::createWebhook(12)).first().body, QByteArray("{}"));
        // The hub's null name is shown as "Webhook", and the new row is added after the existing
        // rows.
        QCOMPARE(webhookRows(page).last(), QStringLiteral("Webhook|https://hub/503|3"));
        // A successful issue empties the name field.
        QCOMPARE(page.find<QLineEdit>("webhookNameField")->text(), QString());

        // A name of 80 characters is taken whole, the 81st not at all.
        name = page.find<QLineEdit>("webhookNameField");
        // 81 copies of one CJK character typed key by key; the field keeps 80, so the 81st
        // keystroke is refused instead of cutting the text.
        RoomSettingsPage::type(name, QString(81, QChar(0x8B66)));
        QCOMPARE(name->text().size(), 80);
        QVERIFY(page.click("issueWebhookButton"));
        // Waits both for the button to leave its busy state and for the second create request to
        // be recorded.
        QTRY_VERIFY(page.find<BusyButton>("issueWebhookButton")->isBusy() == false
                    && page.chat.seen(FakeChatHub::createWebhook(12)).size() == 2);
        QCOMPARE(page.chat.seen(FakeChatHub::createWebhook(12)).last().body,
                 "{\"name\":\"" + QString(80, QChar(0x8B66)).toUtf8() + "\"}");

        // Copy.
        clickTileButton(page, 501, "copyWebhookButton");
        // Copy puts the full unmasked URL on the system clipboard and confirms with a banner,
        // without any request to the hub.
        QCOMPARE(QGuiApplication::clipboard()->text(), url501);
        QCOMPARE(shownAppMessage(), QStringLiteral("Webhook URL をコピーしました"));

        // Regenerate: cancelled, then confirmed.
        clickTileButton(page, 501, "regenerateWebhookButton");
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("トークンを再生成"));
        QCOMPARE(page.dialogText(),
                 QStringLiteral("現在の URL は無効になります。よろしいですか？"));
        QVERIFY(page.pressDialogButton("キャンセル"));
        QTRY_VERIFY(!page.dialog());
        // A cancelled regenerate sends nothing.
        QVERIFY(page.chat.seen(FakeChatHub::regenerateWebhook(501)).isEmpty());
        clickTileButton(page, 501, "regenerateWebhookButton");
        QTRY_VERIFY(page.dialog());
        QVERIFY(page.pressDialogButton("OK"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("トークンを再生成しました"));
        // The fake hub's regenerated URL is the old one with "-renewed" appended; the row is
        // updated in place and stays first.
        QCOMPARE(webhookRows(page).first(), "着信通知|" + url501 + "-renewed|3");
        // Regenerate sends an empty body.
        QCOMPARE(page.chat.seen(FakeChatHub::regenerateWebhook(501)).first().body, QByteArray());

        // Revoke: a 204 is no success, nor a refusal: the list is read back, and the row stays
        // as the hub still has it; then it goes.
        const qsizetype lists = page.chat.seen(FakeChatHub::webhooks(12)).size();
        // Only the first delete of 501 gets this 204.
        page.chat.answer(FakeChatHub::deleteWebhook(501), Response::empty(204));
        clickTileButton(page, 501, "revokeWebhookButton");
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("Webhook を失効"));
        QCOMPARE(page.dialogText(),
                 QStringLiteral("この Webhook を削除します。以後この URL では投稿できません。"));
        QVERIFY(page.pressDialogButton("OK"));
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("設定の変更がサーバーに届いたか、まだ確認できていません。"));
        QTRY_COMPARE(page.chat.seen(FakeChatHub::webhooks(12)).size(), lists + 1);
        // The list as the hub holds it: the fake hub lists 501 and 502 only.
        QTRY_COMPARE(webhookRows(page).size(), 2);
        // The second delete has no queued answer; the test expects it to succeed and the row to
        // leave the card.
        clickTileButton(page, 501, "revokeWebhookButton");
        QTRY_VERIFY(page.dialog());
        QVERIFY(page.pressDialogButton("OK"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("Webhook を失効しました"));
        QCOMPARE(webhookRows(page).size(), 1);
        QVERIFY(!tileButton(page, 501, "revokeWebhookButton"));
        // Two delete requests in all, one per confirmed revoke.
        QCOMPARE(page.chat.seen(FakeChatHub::deleteWebhook(501)).size(), 2);

        // None of this counts as a change of the room.
        QVERIFY(page.goBack());
        QTRY_VERIFY(page.result().has_value());
        // Leaving by the back button yields false as the page's result, since no webhook action
        // changes the room.
        QCOMPARE(page.result()->toBool(), false);
    }

    // A failed issue keeps the name; the button shows progress while it runs.
    void aFailedIssueKeepsTheName()
    {
        // The 403 is delayed 150 ms so the button can still be seen busy right after the click.
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::owner);
        page.chat.answer(FakeChatHub::createWebhook(12),
                         Response::json(403, QJsonObject()).withDelay(150));
        page.openAndSettle();
        auto *name = page.find<QLineEdit>("webhookNameField");
        RoomSettingsPage::type(name, QStringLiteral("監視アラート"));
        QVERIFY(page.click("issueWebhookButton"));
        QVERIFY(page.find<BusyButton>("issueWebhookButton")->isBusy());
        // A 403 shows the issue-failure prefix with the refusal wording.
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("発行失敗: 権限がありません"));
        QVERIFY(!page.find<BusyButton>("issueWebhookButton")->isBusy());
        // On failure the typed name stays in the field, so it can be sent again without retyping.
        QCOMPARE(page.find<QLineEdit>("webhookNameField")->text(), QStringLiteral("監視アラート"));
        QCOMPARE(page.chat.seen(FakeChatHub::createWebhook(12)).first().body,
                 QByteArray(R"({"name":"監視アラート"})"));
        // The fake hub's default list still gives two rows; the failed issue added none.
        QCOMPARE(webhookRows(page).size(), 2);
    }

    // Others see the list as the hub masks it and the owner-only note, never the name field.
    void othersSeeMaskedRowsOnly()
    {
        // A member whose list holds one webhook, masked by the hub.
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::member);
        page.chat.setDefault(FakeChatHub::webhooks(12),
                             Response::json(200,
                                            QJsonObject{{"webhooks",
                                                         QJsonArray{FakeChatHub::webhookJson(
                                                                 501, "着信通知", true)}}}));
        page.openAndSettle();
        QCOMPARE(webhookRows(page),
                 QStringList("着信通知|https://hub.example.jp/api/webhooks/incoming/501/"
                             "whk_••••••••|0"));
        QCOMPARE(page.text("webhookOwnerNote"),
                 QStringLiteral("URL の閲覧・発行・再生成・失効はルームのオーナーのみ行えます。"));
        // Either an absent field or a hidden one passes; what matters is that a member cannot type
        // a name.
        QVERIFY(!page.find("webhookNameField") || !page.find("webhookNameField")->isVisible());
        // Without the issue button, a member has no way to create a webhook.
        QVERIFY(!page.find("issueWebhookButton"));
    }

    // The list is asked for once; a failure says so and leaves the list empty.
    void aFailedListSaysSo()
    {
        // The list gets a 500 with an empty JSON body.
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::owner);
        page.chat.answerJson(FakeChatHub::webhooks(12), 500, QJsonObject());
        page.openAndSettle();
        // The banner joins the list-failure prefix with the generic hub failure wording.
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("Webhook 一覧の取得失敗: エラーが発生しました。"
                                    "ご不便をおかけし申し訳ございません。"));
        QCOMPARE(page.text("webhooksEmpty"), QStringLiteral("まだ Webhook はありません"));
        // The owner can still issue a webhook after the list fails to load.
        QVERIFY(page.find("issueWebhookButton"));
        QCOMPARE(page.chat.seen(FakeChatHub::webhooks(12)).size(), 1);
    }

    // The owner's page with every card filled, in the application's theme, and its request
    // dialog, saved for a look.

    // A load or an action lands on its own cards in their place: the column and the cards
    // already there stay the same widgets, the page keeps its scroll, and the webhook name
    // being typed keeps its focus and its text while the telephony cards arrive above it.
    void changesLandOnTheCardsInPlace()
    {
        // A 480×700 window, so the page's column is taller than the window and can scroll.
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        page.host->resize(480, 700);
        // The telephony record is held back 800 ms, so it arrives after openAndSettle returns,
        // while the page has been scrolled and the name field holds text.
        page.chat.answer(FakeChatHub::telephony(12),
                         Response::json(200, FakeChatHub::telephonyJson()).withDelay(800));
        page.openAndSettle();
        QTRY_VERIFY(page.find("issueWebhookButton") && page.find("phoneNumberCard"));
        // Shows that the telephony cards are not built yet at this point.
        QVERIFY(!page.find("incomingModeCard"));
        const QStringList kept{"roomSettingsContent", "roomHeaderCard", "notificationCard",
                               "phoneNumberCard",     "webhookCard",    "deleteSection"};
        // QPointer turns into null if the widget is deleted, so a rebuilt card fails the identity
        // check instead of being compared through a dangling pointer.
        QList<QPointer<QWidget>> before;
        for (const QString &name : kept)
            before.append(page.find(name));
        auto *scroll = page.find<QScrollArea>("roomSettingsScroll")->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        const int scrolled = scroll->value();
        // Requires a real scroll offset; at zero, keeping the scroll position would prove nothing.
        QVERIFY(scrolled > 0);
        // Focus checks need an active window, so the host is activated and the test waits until it
        // is.
        page.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.host.get()));
        auto *name = page.find<QLineEdit>("webhookNameField");
        name->setFocus();
        RoomSettingsPage::type(name, QStringLiteral("監視"));

        QTRY_VERIFY(page.find("incomingModeCard"));
        QVERIFY(!page.find("notifyWindowCard"));
        // Each card and the column must be the very same widget object as before the load, not a
        // new one with the same name.
        for (int index = 0; index < kept.size(); ++index)
            QVERIFY2(before[index] && before[index] == page.find(kept[index]),
                     qPrintable(kept[index]));
        QCOMPARE(scroll->value(), scrolled);
        QVERIFY(name->hasFocus());
        QCOMPARE(name->text(), QStringLiteral("監視"));
        // Tab still goes down the column, through the cards that came later too.
        QWidget *content = page.find("roomSettingsContent");
        QWidget *stop = page.find("roomIcon");
        int previous = -1;
        int stops = 0;
        do {
            if (stop->isVisible() && (stop->focusPolicy() & Qt::TabFocus)
                && content->isAncestorOf(stop)) {
                const int middle = stop->mapTo(content, stop->rect().center()).y();
                QVERIFY2(middle >= previous - 4, qPrintable(stop->objectName()));
                previous = middle;
                ++stops;
            }
            stop = stop->nextInFocusChain();
        } while (stop && stop != page.find("roomIcon"));
        // More than five stops are required, so the order check covers more than a few widgets.
        QVERIFY(stops > 5);

        // Issuing adds its row to the same card and empties the same field.
        const qsizetype tiles =
                page.find("webhookCard")->findChildren<QWidget *>("webhookTile").size();
        QVERIFY(page.click("issueWebhookButton"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("Webhook を発行しました"));
        // The webhook card stays the same widget after the issue.
        QCOMPARE(page.find("webhookCard"), before[kept.indexOf("webhookCard")].data());
        QCOMPARE(page.find("webhookCard")->findChildren<QWidget *>("webhookTile").size(),
                 tiles + 1);
        // The name field is the same widget, now emptied.
        QCOMPARE(page.find<QLineEdit>("webhookNameField"), name);
        QCOMPARE(name->text(), QString());
    }
    // Themes the whole application for the pictures. The scope guard restores the style sheet,
    // palette and font even when a check returns early, so later tests do not run themed.
    void ownerPagePicture()
    {
        const QString styleSheet = qApp->styleSheet();
        const QPalette palette = QApplication::palette();
        const QFont font = QApplication::font();
        applyAppTheme(*qApp);
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(styleSheet);
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        });
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        QJsonObject telephony = FakeChatHub::telephonyJson();
        // has_phone_number is set false in the telephony record, while the number state below
        // still gives the page its fax card.
        telephony.insert("has_phone_number", false);
        page.chat.setDefault(FakeChatHub::telephony(12), Response::json(200, telephony));
        QJsonObject room = FakeChatHub::roomJson(12, "営業部 東京オフィス");
        room.insert("notify_window", QJsonObject{{"start", "09:00"}, {"end", "18:30"}});
        page.chat.setDefault(FakeChatHub::enterRoom(12),
                             Response::json(200, QJsonObject{{"room", room}}));
        QJsonObject state = FakeChatHub::phoneNumberJson();
        // With no fax request, the fax card shows its request button, which is clicked below.
        state.insert("fax_request", QJsonValue::Null);
        page.chat.setDefault(FakeChatHub::phoneNumber(12), Response::json(200, state));
        page.host->resize(480, 1500);
        // The room carries a notify window, and its end time appears on the windowEndButton once
        // the room is loaded.
        page.openAndSettle(room);
        QTRY_COMPARE(page.find<QPushButton>("windowEndButton")->text(), QStringLiteral("18:30"));
        QTRY_VERIFY(page.find("faxNumberCard"));

        // The pictures go to the directory named by TAMSEL_TEST_HOME, or to the temp directory if
        // it is unset; the directory is created if missing.
        const QDir home(qEnvironmentVariable("TAMSEL_TEST_HOME", QDir::tempPath()));
        QVERIFY(QDir().mkpath(home.path()));
        const QString path = home.filePath("room_settings_owner.png");
        QVERIFY(page.host->grab().save(path));
        qInfo("room settings picture: %s", qPrintable(path));
        // The column fits the window: nothing scrolls sideways.
        QVERIFY(page.find("roomSettingsContent")->width() <= page.host->width());

        QVERIFY(page.click("faxRequestButton"));
        QTRY_VERIFY(page.dialog() && page.dialog()->isVisible());
        const QString dialogPath = home.filePath("room_settings_fax_request.png");
        // Only a 480×700 band starting 300 px down is grabbed for the dialog picture.
        QVERIFY(page.host->grab(QRect(0, 300, 480, 700)).save(dialogPath));
        qInfo("fax request dialog picture: %s", qPrintable(dialogPath));
        QVERIFY(page.pressDialogButton("キャンセル"));
    }
};

TAMSEL_TEST(RoomNumbersAndWebhooksTest)
#include "room_numbers_and_webhooks_test.moc"
