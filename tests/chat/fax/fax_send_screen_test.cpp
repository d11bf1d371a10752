/*
 * Drives FaxSendScreen for room 12, pushed into a window by FaxPageFixture. The fixture queues the
 * sender lookup before the page is built, so the page can show its form or a notice. Tests find
 * widgets by object name, type into the number field and click the send or directory button. Each
 * answer a click will need is queued on the fixture's hub just before that click, and QTRY_* then
 * waits for the result to reach the UI. Outcomes are read from the app message banner, the popped
 * flag of the page result, the hub's recorded requests and saved screenshots.
 */
#include "fax_routes.h"
#include "support/long_texts.h"
#include "support/page_fixture.h"
#include "support/short_change_wait.h"
#include "support/test_registry.h"

#include "chat/fax/fax_send_screen.h"
#include "chat/widgets/icon_busy_button.h"
#include "sip/directory/directory_repository.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// Lets data columns carry whole hub responses.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

using Response = FakeHub::Response;

// Fetched when the directory button is clicked; the directory tests queue answers on this route.
const QString directoryPath = QStringLiteral("/api/me/organization/directory");
const QByteArray pdf("%PDF-1.4\n%%EOF\n");

// Every entry is external with the same dial value. Only name, kana and fax vary, and kana or fax
// may be JSON null to test sorting and skipping.
QJsonObject contact(const QString &name, const QJsonValue &kana, const QJsonValue &fax)
{
    return QJsonObject{{"type", "external"},
                       {"name", name},
                       {"kana", kana},
                       {"dial", QJsonObject{{"value", "0312340000"}, {"kind", "external"}}},
                       {"fax", fax}};
}

// Wraps entries under "directory_entries" in a 200 answer.
Response directoryOf(const QJsonArray &entries)
{
    return Response::json(200, QJsonObject{{"directory_entries", entries}});
}

// The fax page for room 12 and "見積書.pdf", pushed in a window, its sender answered.
struct FaxPageFixture : PageFixture
{
    // A sender answer of status 0 stands for a hub that cannot be reached.
    explicit FaxPageFixture(const Response &sender = FaxRoutes::canSend(),
                            const QString &documentName = QStringLiteral("見積書.pdf"))
    {
        AuthService::setToken(QStringLiteral("tok-1"));
        // A refusing hub fails the sender lookup itself, which is how rows with status 0 reach the
        // unreachable notice.
        if (sender.status == 0)
            hub.setRefusing(true);
        else
            hub.enqueue("GET", FaxRoutes::sender(12), sender);
        // The page is built only after its sender answer is queued, so the first request finds it.
        page = new FaxSendScreen(12, pdf, documentName);
        // push returns the PageResult whose popped flag tells the tests whether the page closed.
        result = push(page);
    }

    // page is a QPointer, so it turns null once the page is deleted, and find then returns nullptr
    // instead of touching a dead widget.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return page ? page->findChild<T *>(name) : nullptr;
    }
    QLineEdit *field() const { return find<QLineEdit>(QStringLiteral("FaxNumberField")); }
    IconBusyButton *sendButton() const
    {
        return find<IconBusyButton>(QStringLiteral("FaxSendButton"));
    }
    bool formShown() const
    {
        auto *form = find(QStringLiteral("FaxSendForm"));
        return form && form->isVisible();
    }
    // Clearing first makes a second call replace the number rather than append to it.
    void typeNumber(const QString &digits)
    {
        field()->clear();
        QTest::keyClicks(field(), digits);
    }
    // Searches the whole host window rather than the page. Only visible rows count, so a closed
    // sheet gives an empty list.
    QList<QPushButton *> sheetRows() const
    {
        QList<QPushButton *> rows;
        for (QPushButton *row :
             host->findChildren<QPushButton *>(QStringLiteral("FaxDirectoryRow")))
            if (row->isVisible())
                rows.append(row);
        return rows;
    }

    QPointer<FaxSendScreen> page;
    std::shared_ptr<PageResult> result;
};

// Joins a row's name and number labels with "/", so each row compares as one string.
QString rowText(QPushButton *row)
{
    return row->findChild<QLabel *>(QStringLiteral("FaxDirectoryName"))->text() + QLatin1Char('/')
            + row->findChild<QLabel *>(QStringLiteral("FaxDirectoryNumber"))->text();
}

} // namespace

// The fax page against the fake hub: the sender check, the number rule, the send and its
// failure texts, and the pick from the directory.
class FaxSendScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the happy path: the form shows the document name and sender, the field keeps only
    // digits, and a 201 closes the page.
    void sendsAndCloses()
    {
        FaxPageFixture f;
        QTRY_VERIFY(f.formShown());
        QCOMPARE(f.find<QLabel>(QStringLiteral("FaxDocumentName"))->text(),
                 QStringLiteral("原稿: 見積書.pdf"));
        QCOMPARE(f.find<QLabel>(QStringLiteral("FaxSenderNumber"))->text(),
                 QStringLiteral("0312345679"));
        QVERIFY(!f.find(QStringLiteral("FaxNotice"))->isVisible());
        // Only digits get into the field.
        QTest::keyClicks(f.field(), QStringLiteral("03-1234 ab5678"));
        // The dashes, space and letters were dropped, leaving ten digits.
        QCOMPARE(f.field()->text(), QStringLiteral("0312345678"));
        QVERIFY(!f.screenshot(QStringLiteral("fax_send_form")).isEmpty());

        // The 300 ms delay keeps the POST pending, so the busy state can be checked between
        // requestSeen and the answer.
        f.hub.enqueue("POST", FaxRoutes::send, Response::json(201, QJsonObject()).withDelay(300));
        // The spy exists before the click, so the signal cannot be missed.
        QSignalSpy seen(&f.hub, &FakeHub::requestSeen);
        QTest::mouseClick(f.sendButton(), Qt::LeftButton);
        QVERIFY(seen.wait());
        QVERIFY(f.sendButton()->isBusy());
        QCOMPARE(f.sendButton()->label(), QStringLiteral("送信中…"));
        QVERIFY(!f.field()->isEnabled());
        QVERIFY(!f.find(QStringLiteral("FaxDirectoryButton"))->isEnabled());

        // A 201 pops the page, shows the sent banner and leaves exactly one POST, whose callee
        // part holds the typed digits.
        QTRY_VERIFY(f.result->popped);
        QCOMPARE(shownAppMessage(), QStringLiteral("FAX を送信しました"));
        QCOMPARE(f.hub.requestsTo("POST", FaxRoutes::send).size(), 1);
        QVERIFY(f.hub.requestsTo("POST", FaxRoutes::send)
                        .first()
                        .body.contains("name=\"callee_phonenumber\"\r\n\r\n0312345678\r\n"));
    }

    // Accepts 10 or 11 digits that start with 0. Any other input, including nothing, shows the
    // banner asking for a number that starts with 0, and sends nothing.
    void checksTheNumberBeforeSending_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("10 digits") << "0312345678" << true;
        QTest::newRow("11 digits") << "09012345678" << true;
        QTest::newRow("9 digits") << "031234567" << false;
        QTest::newRow("12 digits") << "031234567890" << false;
        QTest::newRow("10 digits not from 0") << "3123456789" << false;
        QTest::newRow("nothing") << "" << false;
    }

    void checksTheNumberBeforeSending()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        FaxPageFixture f;
        QTRY_VERIFY(f.formShown());
        // A default answer serves every accepted row, so the final request count alone shows
        // whether the page sent.
        f.hub.setDefault("POST", FaxRoutes::send, Response::json(201, QJsonObject()));
        f.typeNumber(typed);

        QTest::mouseClick(f.sendButton(), Qt::LeftButton);

        if (sent) {
            QTRY_VERIFY(f.result->popped);
        } else {
            QCOMPARE(shownAppMessage(), QStringLiteral("0 から始まる電話番号を入力してください"));
            QVERIFY(!f.result->popped);
        }
        QCOMPARE(f.hub.requestsTo("POST", FaxRoutes::send).size(), sent ? 1 : 0);
    }

    // A refusal shows the hub's own wording, or the text for its code; the form stays for
    // another try.
    void showsWhySendingFailed_data()
    {
        QTest::addColumn<Response>("response"); // status 0: the hub cannot be reached
        QTest::addColumn<QString>("banner");
        // over_cap without a message shows the page's own text for that code.
        QTest::newRow("over the cap")
                << Response::json(422, QJsonObject{{"code", "over_cap"}})
                << "今月の FAX 送信ページが上限に達しているため送信できません。";
        // A hub message other than the default wins over the code's text.
        QTest::newRow("over the cap in the hub's words") << Response::json(
                422,
                QJsonObject{{"code", "over_cap"}, {"message", "上限に達しました（管理者へ連絡）"}})
                                                         << "上限に達しました（管理者へ連絡）";
        // When the hub's message equals the default text, the code's own text is shown instead.
        QTest::newRow("quota with the default message")
                << Response::json(422,
                                  QJsonObject{{"code", "quota_exceeded"},
                                              {"message", "FAX を送信できませんでした"}})
                << "今月の送信ページ枠を超えるため送信できません。";
        // A 200 is still a refusal here, and its message is shown.
        QTest::newRow("200 with a message")
                << Response::json(200, QJsonObject{{"message", "宛先の FAX が応答しません"}})
                << "宛先の FAX が応答しません";
        QTest::newRow("unreachable")
                << Response::empty(0) << "通信できませんでした。電波状況をご確認ください。";
        // The hub may have sent it: no proof of a refusal is no failure to send again.
        const QString unknown =
                QStringLiteral("FAXがサーバーに届いたか、まだ確認できていません。"
                               "送り直す前に、届いていないことを確かめてください。");
        // These four cases get the outcome-unknown text rather than a failure: a 5xx without JSON,
        // a gateway error, a connection reset after the request was taken, and no answer at all.
        QTest::newRow("500, not JSON") << Response::raw(500, "Internal Server Error") << unknown;
        QTest::newRow("a gateway's 504")
                << Response::raw(504, "<html>Gateway Time-out</html>") << unknown;
        QTest::newRow("taken, then the connection cut")
                << Response::cutWith(Response::Cut::reset) << unknown;
        QTest::newRow("taken, never answered") << Response::silence() << unknown;
    }

    void showsWhySendingFailed()
    {
        QFETCH(Response, response);
        QFETCH(QString, banner);
        // A hub that never answers: the send ends at its bound.
        const auto shortWait = ShortChangeWait::forEnding(
                QTest::currentDataTag() == QByteArray("taken, never answered") ? "silence" : "");
        FaxPageFixture f;
        QTRY_VERIFY(f.formShown());
        f.typeNumber(QStringLiteral("0312345678"));
        // Refusing only after the form is up makes the send fail while the sender lookup has
        // already succeeded.
        if (response.status == 0)
            f.hub.setRefusing(true);
        else
            f.hub.enqueue("POST", FaxRoutes::send, response);

        QTest::mouseClick(f.sendButton(), Qt::LeftButton);

        QTRY_COMPARE(shownAppMessage(), banner);
        // After any failure the page is back to its ready state, with the number kept and the page
        // still open, so the user can try again.
        QTRY_VERIFY(!f.sendButton()->isBusy());
        QVERIFY(f.sendButton()->isEnabled() && f.field()->isEnabled());
        QCOMPARE(f.sendButton()->label(), QStringLiteral("FAX を送信"));
        QCOMPARE(f.field()->text(), QStringLiteral("0312345678"));
        QVERIFY(!f.result->popped);
        // Only rows whose response is a cut connection take this screenshot, after
        // appMessageShownWhole holds.
        if (response.cut != Response::Cut::none) {
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!f.screenshot(QStringLiteral("fax_send_outcome_unknown")).isEmpty());
        }
    }

    // Without a sender that may send, the page shows why and offers no form.
    void showsANoticeWithoutASender_data()
    {
        QTest::addColumn<Response>("sender"); // status 0: the hub cannot be reached
        QTest::addColumn<QString>("notice");
        // can_send false with a null number gives the no-fax-number notice. A 500 shows a fixed
        // text, not the hub's message, and a refusing hub shows the connection text.
        QTest::newRow("cannot send")
                << Response::json(
                           200,
                           QJsonObject{{"phone_number", QJsonValue::Null}, {"can_send", false}})
                << "このルームには FAX 番号が設定されていません。組織の管理者にご確認ください。";
        QTest::newRow("500") << Response::json(500, QJsonObject{{"message", "障害"}})
                             << "発信元番号を取得できませんでした";
        QTest::newRow("unreachable")
                << Response::empty(0) << "通信できませんでした。電波状況をご確認ください。";
    }

    void showsANoticeWithoutASender()
    {
        QFETCH(Response, sender);
        QFETCH(QString, notice);
        FaxPageFixture f(sender);

        auto *label = f.find<QLabel>(QStringLiteral("FaxNotice"));
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), notice);
        QVERIFY(!f.formShown());
        // The screenshot is taken for the "cannot send" row only, chosen by tag text.
        if (QTest::currentDataTag() == QByteArray("cannot send"))
            QVERIFY(!f.screenshot(QStringLiteral("fax_send_no_fax_number")).isEmpty());
    }

    // The directory's entries with a fax number, by reading; the picked number arrives as
    // digits only.
    void picksANumberFromTheDirectory()
    {
        // Shows which entries the directory offers and what the pick puts in the field.
        FaxPageFixture f;
        QTRY_VERIFY(f.formShown());
        // Of the five entries, the null fax and the blank fax are dropped, leaving three rows.
        // Those with kana sort by kana, and here the entry with null kana comes last. The shown
        // number is trimmed and prefixed with "FAX: ".
        f.hub.enqueue(
                "GET", directoryPath,
                directoryOf(QJsonArray{contact("青木工業", QJsonValue::Null, "0120-000-111"),
                                       contact("山田商店", "やまだしょうてん", "(045) 123-4567"),
                                       contact("佐藤", "さとう", QJsonValue::Null),
                                       contact("株式会社サンプル", "さんぷる", " 03-1234-5679 "),
                                       contact("鈴木", "すずき", "  ")}));

        QTest::mouseClick(f.find<QToolButton>(QStringLiteral("FaxDirectoryButton")),
                          Qt::LeftButton);

        QTRY_COMPARE(f.sheetRows().size(), 3);
        QStringList rows;
        for (QPushButton *row : f.sheetRows())
            rows.append(rowText(row));
        QCOMPARE(rows,
                 (QStringList{"株式会社サンプル/FAX: 03-1234-5679", "山田商店/FAX: (045) 123-4567",
                              "青木工業/FAX: 0120-000-111"}));
        QCOMPARE(f.host->findChild<QLabel *>(QStringLiteral("FaxDirectoryHeading"))->text(),
                 QStringLiteral("連絡帳から FAX 番号を選ぶ"));
        QVERIFY(!f.screenshot(QStringLiteral("fax_send_directory_sheet")).isEmpty());

        // Row 1 holds the parenthesised number. Picking it fills the field with its ten digits and
        // closes the sheet.
        QTest::mouseClick(f.sheetRows().at(1), Qt::LeftButton);

        QTRY_COMPARE(f.field()->text(), QStringLiteral("0451234567"));
        QTRY_VERIFY(f.sheetRows().isEmpty());
    }

    // The document's name, the sender number and the directory's names and numbers, each
    // 300,000 characters long, are laid out a line's worth each; the page and the sheet stay
    // a few screens tall.
    void laysOutABoundedPartOfLongTexts()
    {
        FaxPageFixture f(FaxRoutes::canSend(), LongTexts::text());
        f.hub.setAnswerFilter(LongTexts::filter());
        QTRY_VERIFY(f.formShown());
        // Checks the page against the bound of 4'000 with the number field passed separately.
        LongTexts::checkScreen(f.page, QStringLiteral("fax_send"), 4'000, {f.field()});
        // If the page check failed, the sheet check is skipped so the same cause is not reported
        // twice.
        if (QTest::currentTestFailed())
            return;
        f.hub.enqueue("GET", directoryPath,
                      directoryOf(QJsonArray{contact("青木工業", "あおき", "0120-000-111"),
                                             contact("山田商店", "やまだ", "(045) 123-4567")}));
        QTest::mouseClick(f.find<QToolButton>(QStringLiteral("FaxDirectoryButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(f.sheetRows().size(), 2);
        LongTexts::checkScreen(f.host.get(), QStringLiteral("fax_send_directory"), 4'000,
                               {f.field()});
    }

    // A refresh that fails falls back to the cached directory; nothing with a fax number gives
    // a banner and no sheet.
    void fallsBackToTheCachedDirectory()
    {
        FaxPageFixture f;
        QTRY_VERIFY(f.formShown());
        f.hub.enqueue("GET", directoryPath,
                      directoryOf(QJsonArray{contact("山田商店", "やまだ", "045-123-4567")}));
        // Fills the repository's cache through DirectoryRepository directly, before the page asks
        // for the directory.
        QVERIFY(runTask(DirectoryRepository::refresh()).status == DirectorySyncStatus::ok);
        // The page's own fetch gets a 500, so the one row that follows must come from the cache.
        f.hub.enqueue("GET", directoryPath, Response::json(500, QJsonObject()));

        QTest::mouseClick(f.find<QToolButton>(QStringLiteral("FaxDirectoryButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(f.sheetRows().size(), 1);
        QTest::mouseClick(f.sheetRows().first(), Qt::LeftButton);
        QTRY_COMPARE(f.field()->text(), QStringLiteral("0451234567"));

        // A successful answer with no fax numbers replaces the cached entry, so this click shows
        // the banner and no sheet.
        f.hub.enqueue("GET", directoryPath,
                      directoryOf(QJsonArray{contact("佐藤", "さとう", QJsonValue::Null)}));
        QTest::mouseClick(f.find<QToolButton>(QStringLiteral("FaxDirectoryButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("連絡帳に FAX 番号が登録された連絡先がありません。"));
        QVERIFY(f.sheetRows().isEmpty());
        // One refresh plus two button clicks: each click fetches again rather than reusing the
        // cache.
        QCOMPARE(f.hub.requestsTo("GET", directoryPath).size(), 3);
    }
};

TAMSEL_TEST(FaxSendScreenTest)
#include "fax_send_screen_test.moc"
