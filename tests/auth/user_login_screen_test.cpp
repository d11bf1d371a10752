/*
 * Qt Test suite that drives the login screen and the one-time-code screen against a fake hub, and
 * checks the requests they send, the app messages they show, what the navigator holds and whether
 * AuthService ends up authenticated. init gives each test a fresh HubAccountFixture and
 * OverlayHost, and the hub's send-otp answers 200 by default, so reaching the code page only needs
 * a queued exists answer. pushLogin pushes a UserLoginScreen above a plain root and records the
 * push's eventual result in _loginResult through keepResult. reachCodePage submits an identifier
 * and waits until the code page is on top and its first code request has arrived. cleanup pops
 * back to the root, destroys the host before the fixture and resets the brand.
 */
#include "support/app_message_probe.h"
#include "support/hub_account_fixture.h"
#include "support/screenshot.h"
#include "support/short_change_wait.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "auth/otp_code_box.h"
#include "auth/user_login_screen.h"
#include "auth/user_otp_screen.h"
#include "theme/app_icons.h"
#include "utils/user_facing_error.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <optional>

namespace {

// Paths the fake hub matches requests on; the tests count what reached each method and path with
// requestsTo.
const QString existsPath = QStringLiteral("/api/users/exists");
const QString sendPath = QStringLiteral("/api/auth/send-otp");
const QString verifyPath = QStringLiteral("/api/auth/verify-otp");
// Sentences that follow a screen's prefix: the first when the hub refuses the connection
// (setRefusing), the second when an answer cannot be read. Tests compare the whole message, prefix
// and sentence together.
const QString offline = QStringLiteral("通信できませんでした。電波状況をご確認ください。");
const QString generic = QStringLiteral("処理に失敗しました。時間をおいて再度お試しください。");

using PushResult = std::shared_ptr<std::optional<QVariant>>;

// Keeps what a push completed with. Each push has a holder of its own: a push that a test left
// open completes (queued) only after the next test has begun.
QCoro::Task<> keepResult(QCoro::Task<QVariant> push, PushResult result)
{
    *result = co_await std::move(push);
}

// Lookup answer whose "exists" flag decides the outcome: true moves the login page on to the code
// page, and false ends at the refusal message with no code requested (looksUpByTheIdentifierRule).
FakeHub::Response exists(bool known)
{
    return FakeHub::Response::json(200, QJsonObject{{"exists", known}});
}

// Successful code check: a token plus a user object, whose id 42 is what AuthService::userId()
// must report after a login.
FakeHub::Response loggedIn()
{
    return FakeHub::Response::json(
            200,
            QJsonObject{{"token", "tok-42"},
                        {"user",
                         QJsonObject{{"id", 42}, {"name", "山田"}, {"email", "a@example.com"}}}});
}

} // namespace

// Lets FakeHub::Response be a QTest data column, as the rows of
// answersThatCannotBeReadShowJapaneseOnly_data need.
Q_DECLARE_METATYPE(FakeHub::Response)

class UserLoginScreenTest : public QObject
{
    Q_OBJECT

private:
    // Rebuilt by init for every test, so requests, queued answers and the log never carry over
    // from one test to the next.
    std::unique_ptr<HubAccountFixture> _fixture;
    std::unique_ptr<OverlayHost> _host;
    // Holder for the current pushLogin push: empty while the login page is open, then true after a
    // login or an invalid QVariant after leaving by back.
    PushResult _loginResult;

    FakeHub &hub() const { return _fixture->hub; }
    Navigator *navigator() const { return _host->navigator(); }

    // The login page pushed above a first page, as the account screen opens it.
    UserLoginScreen *pushLogin(std::function<void()> onKioskSetup = {})
    {
        // An empty onKioskSetup builds a page without the kiosk button;
        // theKioskEntryOnlyCallsItsAction checks both cases.
        auto *page = new UserLoginScreen(std::move(onKioskSetup));
        // A new holder on every call, so a push from an earlier test that completes late writes to
        // its own holder and not to this one.
        _loginResult = std::make_shared<std::optional<QVariant>>();
        // The returned Task is not awaited here; whatever the push completes with lands in
        // _loginResult, which tests poll with QTRY.
        keepResult(navigator()->push(page), _loginResult);
        return page;
    }

    // setText sends no key events to the field; the click on the next button is what starts the
    // lookup.
    static void submitIdentifier(UserLoginScreen *page, const QString &identifier)
    {
        page->findChild<QLineEdit *>("LoginIdentifierField")->setText(identifier);
        page->findChild<QPushButton *>("LoginNextButton")->click();
    }

    // Through the lookup to the code page, once it has asked for its code; null when it does
    // not get there.
    UserOtpScreen *reachCodePage(UserLoginScreen *page, const QString &identifier)
    {
        // Queues a passing lookup. The code request that follows takes the default answer from
        // init, unless the test set another default first, as aFailedFirstCodeRequestShowsNothing
        // does with a 500.
        hub().enqueue("GET", existsPath, exists(true));
        submitIdentifier(page, identifier);
        // Needs both conditions at once: the code page on top and exactly one send-otp request. If
        // qWaitFor times out, the helper returns null, so callers wrap it in QVERIFY.
        const bool reached = QTest::qWaitFor([&] {
            return qobject_cast<UserOtpScreen *>(navigator()->topPage())
                    && hub().requestsTo("POST", sendPath).size() == 1;
        });
        return reached ? qobject_cast<UserOtpScreen *>(navigator()->topPage()) : nullptr;
    }

    static QLineEdit *codeField(UserOtpScreen *page)
    {
        // Found by object name; this is the single line edit that feeds the six OtpCodeBox
        // widgets.
        return page->findChild<QLineEdit *>("OtpCodeField");
    }

private Q_SLOTS:
    void init()
    {
        _fixture = std::make_unique<HubAccountFixture>();
        // Every code request succeeds with an empty object unless an answer was queued for it. The
        // silence queued in theCodeStepsEndWhenTheHubNeverAnswers is served ahead of this default.
        hub().setDefault("POST", sendPath, FakeHub::Response::json(200, QJsonObject{}));
        // Variant and brand are set before the host and its pages are built;
        // theLogoFollowsTheBrand changes the brand again afterwards.
        AppVariant::setCurrent(AppVariant::sip);
        Brand::setCurrent(Brand::tamsel);
        _host = std::make_unique<OverlayHost>();
        // A plain first page, so a pushed login page has a back button and a result.
        // aLoginOnTheFirstPageLeavesItInPlace replaces this root with the login page itself.
        navigator()->setRoot(new QWidget);
        // The size named in the saved screenshots ("login-430x780", "code-430x780").
        _host->resize(430, 780);
        _host->show();
    }

    void cleanup()
    {
        // Pops the pages a test left open while the navigator still exists; only then are the host
        // and, after it, the fixture destroyed.
        navigator()->popUntilFirst();
        _host.reset();
        _fixture.reset();
        // Undoes a brand that theLogoFollowsTheBrand set for skervane.
        Brand::setCurrent(Brand::tamsel);
    }

    // Each row gives the typed text, the query key the lookup must use and the value sent. Per the
    // rows, trimmed text with one at sign, a dot after it and no inner blank, wide U+3000
    // included, goes as email. Everything else goes as phone_number: "taro@example" has no dot
    // after the at sign, so it is sent as phone_number.
    void looksUpByTheIdentifierRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("e-mail") << "taro@example.co.jp"
                                << "email"
                                << "taro@example.co.jp";
        QTest::newRow("e-mail with blanks around") << "  taro@example.com \t"
                                                   << "email"
                                                   << "taro@example.com";
        QTest::newRow("no dot after the at sign") << "taro@example"
                                                  << "phone_number"
                                                  << "taro@example";
        QTest::newRow("space inside") << "ta ro@example.com"
                                      << "phone_number"
                                      << "ta ro@example.com";
        QTest::newRow("wide space inside") << "taro\u3000x@example.com"
                                           << "phone_number"
                                           << "taro\u3000x@example.com";
        QTest::newRow("two at signs") << "a@b@example.com"
                                      << "phone_number"
                                      << "a@b@example.com";
        QTest::newRow("phone number") << " 090-1234-5678 "
                                      << "phone_number"
                                      << "090-1234-5678";
    }

    void looksUpByTheIdentifierRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // exists(false) makes every row end at the refusal message, after which the single
        // lookup's query can be inspected.
        hub().enqueue("GET", existsPath, exists(false));
        UserLoginScreen *page = pushLogin();
        submitIdentifier(page, typed);
        // Busy immediately after the click, before the hub has answered.
        QVERIFY(page->isBusy());

        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("このアカウントはご利用いただけません。組織の管理者にお問い合わ"
                                    "せください。"));
        const auto seen = hub().requestsTo("GET", existsPath);
        QCOMPARE(seen.size(), 1);
        // Decoded fully, so the value compares unescaped; the next lines also require it to be the
        // only query item and the lookup to carry no Authorization header.
        QCOMPARE(seen[0].query().queryItemValue(key, QUrl::FullyDecoded), value);
        QCOMPARE(seen[0].query().queryItems().size(), 1);
        QVERIFY(!seen[0].hasHeader("Authorization"));
        QVERIFY(!page->isBusy());
        QCOMPARE(navigator()->topPage(), page);
        // An account the hub does not know gets no code request.
        QVERIFY(hub().requestsTo("POST", sendPath).isEmpty());
    }

    // Enter (either key) in the field moves on as "次へ" does; pressed again while the lookup
    // runs it asks nothing more.
    void enterInTheFieldMovesOn_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("keypad Enter") << Qt::Key_Enter;
    }

    void enterInTheFieldMovesOn()
    {
        QFETCH(Qt::Key, key);
        hub().enqueue("GET", existsPath, exists(true));
        UserLoginScreen *page = pushLogin();
        auto *field = page->findChild<QLineEdit *>("LoginIdentifierField");
        field->setText(QStringLiteral("taro@example.com"));
        field->setFocus();

        // The second press arrives while the first lookup is still busy; the count of one further
        // down proves that it started nothing.
        QTest::keyClick(field, key);
        QVERIFY(page->isBusy());
        QTest::keyClick(field, key);

        QTRY_VERIFY(qobject_cast<UserOtpScreen *>(navigator()->topPage()));
        QCOMPARE(hub().requestsTo("GET", existsPath).size(), 1);
    }

    void anEmptyIdentifierAsksForOne()
    {
        UserLoginScreen *page = pushLogin();
        // ASCII blanks around a wide U+3000 space trim to nothing, so the page asks for an
        // identifier and sends no request at all.
        submitIdentifier(page, QStringLiteral(" \u3000 "));
        QCOMPARE(shownAppMessage(),
                 QStringLiteral("メールアドレス または 電話番号を入力してください。"));
        QVERIFY(!page->isBusy());
        QVERIFY(hub().requests().isEmpty());
    }

    void aFailedLookupShowsItsPrefix()
    {
        UserLoginScreen *page = pushLogin();
        // Refusing is switched on after the page opens and before submitting, so the lookup itself
        // fails to connect.
        hub().setRefusing(true);
        submitIdentifier(page, QStringLiteral("taro@example.com"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("エラー: ") + offline);
        QVERIFY(!page->isBusy());
        // The failure leaves the next button enabled for another try.
        QVERIFY(page->findChild<QPushButton *>("LoginNextButton")->isEnabled());
    }

    // Answers that our own reading refuses (not JSON, JSON of another shape) say nothing
    // technical to the person: only the screen's prefix and the generic sentence.
    void answersThatCannotBeReadShowJapaneseOnly_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lookup not JSON") << "lookup" << FakeHub::Response::raw(200, "<html>")
                                         << QStringLiteral("エラー: ") + generic;
        QTest::newRow("lookup a list") << "lookup" << FakeHub::Response::raw(200, "[true]")
                                       << QStringLiteral("エラー: ") + generic;
        // A refusal whose message the hub wrote for developers reads as its status; one written
        // for the user is shown as it is.
        QTest::newRow("lookup refused in English")
                << "lookup" << FakeHub::Response::json(404, QJsonObject{{"message", "not found"}})
                << QStringLiteral("エラー: データが見つかりません");
        QTest::newRow("lookup refused in Japanese")
                << "lookup"
                << FakeHub::Response::json(403,
                                           QJsonObject{{"message", "このアカウントは停止中です"}})
                << QStringLiteral("エラー: このアカウントは停止中です");
        QTest::newRow("code check not JSON") << "verify" << FakeHub::Response::raw(200, "ok")
                                             << QStringLiteral("認証失敗: ") + generic;
        QTest::newRow("code check a wrong token")
                << "verify" << FakeHub::Response::json(200, QJsonObject{{"token", 42}})
                << QStringLiteral("認証失敗: ") + generic;
    }

    // Lookup rows type with real key events and a mouse click. Verify rows first reach the code
    // page, then type the six characters, which alone send nothing, and only then queue the answer
    // before Return triggers the check.
    void answersThatCannotBeReadShowJapaneseOnly()
    {
        QFETCH(QString, step);
        QFETCH(FakeHub::Response, answer);
        QFETCH(QString, shown);
        UserLoginScreen *page = pushLogin();
        if (step == "lookup") {
            hub().enqueue("GET", existsPath, answer);
            page->findChild<QLineEdit *>("LoginIdentifierField")->setFocus();
            QTest::keyClicks(page->findChild<QLineEdit *>("LoginIdentifierField"),
                             QStringLiteral("taro@example.com"));
            QTest::mouseClick(page->findChild<QPushButton *>("LoginNextButton"), Qt::LeftButton);
        } else {
            UserOtpScreen *otp = reachCodePage(page, QStringLiteral("taro@example.com"));
            QVERIFY(otp);
            QTest::keyClicks(codeField(otp), QStringLiteral("123456"));
            hub().enqueue("POST", verifyPath, answer);
            QTest::keyClick(codeField(otp), Qt::Key_Return);
        }
        QTRY_COMPARE(shownAppMessage(), shown);
        // Besides the exact text, no character outside Japanese may appear in the message.
        QVERIFY(isJapaneseOnly(shownAppMessage()));
        QVERIFY(!AuthService::isAuthenticated());
        // Only the English-refusal row also saves a screenshot, once the message is wholly
        // visible.
        if (QByteArray(QTest::currentDataTag()) == "lookup refused in English") {
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!saveScreenshot(_host.get(), "login-lookup-refused").isEmpty());
        }
    }

    void grabsOfTheLoginAndCodePages()
    {
        // Held for the whole test, across both screenshots.
        ThemeFixture theme;
        UserLoginScreen *page = pushLogin();
        QTest::keyClicks(page->findChild<QLineEdit *>("LoginIdentifierField"),
                         QStringLiteral("yamada.taro@example.co.jp"));
        // Lets layout run before the field's height is measured.
        QCoreApplication::processEvents();
        // The identifier field is as round as the theme says: radius 30 on a field 60 high.
        QCOMPARE(page->findChild<QLineEdit *>("LoginIdentifierField")->height(), 60);
        QVERIFY(!saveScreenshot(_host.get(), "login-430x780").isEmpty());

        UserOtpScreen *otp = reachCodePage(page, QStringLiteral("yamada.taro@example.co.jp"));
        QVERIFY(otp);
        QTest::keyClicks(codeField(otp), QStringLiteral("4821"));
        // Waits out the 120 ms border transition so the screenshot shows the settled boxes.
        QTest::qWait(150); // the boxes' borders change over 120 ms
        // Each of the codeLength boxes draws a 48x58 box and lies wholly inside the code page at
        // 430 wide.
        for (int i = 0; i < UserOtpScreen::codeLength; ++i) {
            auto *box = otp->findChild<OtpCodeBox *>(QStringLiteral("OtpCodeBox%1").arg(i));
            QCOMPARE(box->boxRect().size(), QSize(48, 58));
            QVERIFY(otp->rect().contains(QRect(box->mapTo(otp, QPoint(0, 0)), box->size())));
        }
        QVERIFY(!saveScreenshot(_host.get(), "code-430x780").isEmpty());
    }

    void aLoginClosesBothPagesWithTrue()
    {
        // Counts authRevision changes; a login must emit exactly one.
        QSignalSpy revision(&AuthService::authRevision(), &RevisionNotifier::changed);
        UserLoginScreen *page = pushLogin();
        // Blanks around the identifier are trimmed before it is sent to send-otp and shown as the
        // destination.
        UserOtpScreen *otp = reachCodePage(page, QStringLiteral("  taro@example.com "));
        QVERIFY(otp);
        // The login page stays busy underneath while the code page is open.
        QVERIFY(page->isBusy());
        QCOMPARE(hub().requestsTo("POST", sendPath)[0].json(),
                 QJsonObject({{"identifier", "taro@example.com"}}));
        QCOMPARE(otp->findChild<QLabel *>("OtpDestination")->text(),
                 QStringLiteral("送信先: taro@example.com"));

        // Mixed case is kept as typed, and the sixth character lands in box index 5.
        QTest::keyClicks(codeField(otp), QStringLiteral("ab12C9"));
        QCOMPARE(otp->findChild<OtpCodeBox *>("OtpCodeBox5")->character(), QStringLiteral("9"));
        QVERIFY(!otp->isBusy()); // six characters alone verify nothing

        hub().enqueue("POST", verifyPath, loggedIn());
        otp->findChild<QPushButton *>("OtpLoginButton")->click();

        // True closes both pages: depth 1 leaves only the root. The verify request carries the
        // trimmed identifier and the code exactly as typed.
        QTRY_VERIFY(_loginResult->has_value());
        QCOMPARE(**_loginResult, QVariant(true));
        QCOMPARE(navigator()->depth(), 1);
        const auto verify = hub().requestsTo("POST", verifyPath);
        QCOMPARE(verify.size(), 1);
        QCOMPARE(verify[0].json(),
                 QJsonObject({{"identifier", "taro@example.com"}, {"otp", "ab12C9"}}));
        QVERIFY(AuthService::isAuthenticated());
        QCOMPARE(AuthService::userId(), std::optional<qint64>(42));
        QCOMPARE(revision.size(), 1);
    }

    void aLoginOnTheFirstPageLeavesItInPlace()
    {
        // The login page as root has no push result; after the login it must stay on top at depth
        // 1 and be idle again.
        auto *page = new UserLoginScreen;
        navigator()->setRoot(page);
        UserOtpScreen *otp = reachCodePage(page, QStringLiteral("090-1234-5678"));
        QVERIFY(otp);
        QTest::keyClicks(codeField(otp), QStringLiteral("123456"));
        hub().enqueue("POST", verifyPath, loggedIn());
        QTest::keyClick(codeField(otp), Qt::Key_Return); // Enter verifies too

        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(navigator()->topPage(), page);
        QCOMPARE(navigator()->depth(), 1);
        QVERIFY(AuthService::isAuthenticated());
    }

    // Three stages on one page: five characters are refused locally with no request; a 401 shows
    // its own sentence without a prefix; a refused connection shows the prefix and the offline
    // sentence. The "6" typed later completes "123456", and the third click resends the same code.
    void theCodePageRefusesWhatCannotBeRight()
    {
        UserLoginScreen *page = pushLogin();
        UserOtpScreen *otp = reachCodePage(page, QStringLiteral("taro@example.com"));
        QVERIFY(otp);
        auto *login = otp->findChild<QPushButton *>("OtpLoginButton");

        QTest::keyClicks(codeField(otp), QStringLiteral("12345"));
        login->click();
        QCOMPARE(shownAppMessage(), QStringLiteral("6桁の認証コードを入力してください"));
        QVERIFY(hub().requestsTo("POST", verifyPath).isEmpty());

        QTest::keyClicks(codeField(otp), QStringLiteral("6"));
        hub().enqueue("POST", verifyPath,
                      FakeHub::Response::json(401, QJsonObject{{"message", "invalid"}}));
        login->click();
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("認証コードが違います"));
        QVERIFY(!otp->isBusy());
        QVERIFY(!AuthService::isAuthenticated());
        QCOMPARE(navigator()->topPage(), otp);

        hub().setRefusing(true);
        login->click();
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("認証失敗: ") + offline);
        QVERIFY(!otp->isBusy());
        QCOMPARE(navigator()->topPage(), otp);
    }

    void resendTellsWhatHappened()
    {
        UserLoginScreen *page = pushLogin();
        UserOtpScreen *otp = reachCodePage(page, QStringLiteral("taro@example.com"));
        QVERIFY(otp);
        auto *resend = otp->findChild<QPushButton *>("OtpResendButton");

        resend->click();
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("認証コードを送信しました"));
        // Two because the first code request, sent on reaching the page, is counted too.
        QCOMPARE(hub().requestsTo("POST", sendPath).size(), 2);

        hub().setRefusing(true);
        resend->click();
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("送信失敗: ") + offline);
        QCOMPARE(navigator()->topPage(), otp);
    }

    // A hub that takes a code request or a code check and never answers: the step ends at the
    // bound of a change's answer, says that the hub did not answer, and the page is usable.
    void theCodeStepsEndWhenTheHubNeverAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        // hubTimeoutText is decoded as UTF-8 and comes after each step's prefix.
        const QString noAnswer = QString::fromUtf8(hubTimeoutText);
        QTest::newRow("a code asked again") << sendPath << QStringLiteral("送信失敗: ") + noAnswer;
        QTest::newRow("the code checked") << verifyPath << QStringLiteral("認証失敗: ") + noAnswer;
    }

    void theCodeStepsEndWhenTheHubNeverAnswers()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        // Kept alive for the whole test, so it is still in effect during the silent request.
        const ShortChangeWait shortWait;
        UserLoginScreen *page = pushLogin();
        UserOtpScreen *otp = reachCodePage(page, QStringLiteral("taro@example.com"));
        QVERIFY(otp);
        // Counted beforehand because send-otp already holds the first code request; the step must
        // add exactly one.
        const qsizetype before = hub().requestsTo("POST", path).size();
        hub().enqueue("POST", path, FakeHub::Response::silence());
        if (path == sendPath) {
            otp->findChild<QPushButton *>("OtpResendButton")->click();
        } else {
            QTest::keyClicks(codeField(otp), QStringLiteral("123456"));
            QTest::keyClick(codeField(otp), Qt::Key_Return);
        }
        QTRY_COMPARE(shownAppMessage(), shown);
        QCOMPARE(hub().requestsTo("POST", path).size(), before + 1);
        QVERIFY(!otp->isBusy());
        // After the timeout the resend button is enabled again, so the page can still be used.
        QVERIFY(otp->findChild<QPushButton *>("OtpResendButton")->isEnabled());
        QCOMPARE(navigator()->topPage(), otp);
        QVERIFY(!AuthService::isAuthenticated());
    }

    void aFailedFirstCodeRequestShowsNothing()
    {
        // The default is set before reaching the page, so the automatic first code request fails
        // with a 500. reachCodePage still succeeds because it waits only for the request, not for
        // a good answer.
        hub().setDefault("POST", sendPath, FakeHub::Response::empty(500));
        UserLoginScreen *page = pushLogin();
        QVERIFY(reachCodePage(page, QStringLiteral("taro@example.com")));
        // A marker shown after the page opened; the failure is written to the log but must not
        // replace the marker.
        showAppMessage(_host.get(), QStringLiteral("before"));
        QTRY_VERIFY(_fixture->log.contains(
                "AuthService.sendOtp: POST /api/auth/send-otp 失敗 status=500"));
        QCOMPARE(shownAppMessage(), QStringLiteral("before"));
    }

    void backFromTheCodePageReturnsToAnIdleLoginPage()
    {
        UserLoginScreen *page = pushLogin();
        UserOtpScreen *otp = reachCodePage(page, QStringLiteral("taro@example.com"));
        QVERIFY(otp);
        auto *back = otp->findChild<QToolButton *>("AppBarBack");
        QVERIFY(back && back->isVisible());
        back->click();

        QTRY_COMPARE(navigator()->topPage(), page);
        QTRY_VERIFY(!page->isBusy());
        auto *next = page->findChild<QPushButton *>("LoginNextButton");
        QVERIFY(next->isEnabled());
        QCOMPARE(next->text(), QStringLiteral("次へ"));
        // Going back from the code page does not complete the login push, so its holder stays
        // empty.
        QVERIFY(!_loginResult->has_value());

        // Its own back button leaves without a result.
        page->findChild<QToolButton *>("AppBarBack")->click();
        QTRY_VERIFY(_loginResult->has_value());
        // Leaving by back completes the push with an invalid QVariant rather than false.
        QVERIFY(!(*_loginResult)->isValid());
    }

    void theCodeFieldKeepsSixCharactersWithoutBlanks_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("code");
        // The six-character limit cuts before blanks are removed: "1 2 3 4 5 6" keeps "1 2 3 " and
        // ends as "123".
        QTest::newRow("spaced six: the limit comes first") << "1 2 3 4 5 6"
                                                           << "123";
        QTest::newRow("wide and narrow blanks") << "a\u3000b c"
                                                << "abc";
        QTest::newRow("more than six") << "12345678"
                                       << "123456";
    }

    void theCodeFieldKeepsSixCharactersWithoutBlanks()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, code);
        // A code page built on its own, never pushed; it still asks for a code by itself, as the
        // wait at the end shows.
        UserOtpScreen otp(QStringLiteral("taro@example.com"));
        otp.show();
        codeField(&otp)->insert(pasted);
        QCOMPARE(codeField(&otp)->text(), code);
        QCOMPARE(codeField(&otp)->cursorPosition(), code.size());
        for (int i = 0; i < UserOtpScreen::codeLength; ++i) {
            auto *box = otp.findChild<OtpCodeBox *>(QStringLiteral("OtpCodeBox%1").arg(i));
            QCOMPARE(box->character(), i < code.size() ? QString(code.at(i)) : QString());
            // The box at min(length, 5) is the insertion point, earlier boxes are filled and later
            // ones empty. For "abc", box 3 is the insertion point and 0 to 2 are filled; for
            // "123456", min(6, 5) gives box 5, so the last box keeps the insertion mark and there
            // is no seventh.
            const auto expected = i == std::min<int>(code.size(), 5)
                    ? OtpCodeBox::State::insertionPoint
                    : i < code.size() ? OtpCodeBox::State::filled
                                      : OtpCodeBox::State::empty;
            QCOMPARE(box->state(), expected);
        }
        QTRY_VERIFY(hub().requestsTo("POST", sendPath).size() == 1);
    }

    void theKioskEntryOnlyCallsItsAction()
    {
        // Built without an action, the page has no kiosk button.
        UserLoginScreen plain;
        QVERIFY(!plain.findChild<QToolButton *>("LoginKioskSetupButton"));

        int calls = 0;
        UserLoginScreen *page = pushLogin([&calls] { ++calls; });
        auto *kiosk = page->findChild<QToolButton *>("LoginKioskSetupButton");
        QVERIFY(kiosk);
        QCOMPARE(kiosk->text(), QStringLiteral("据え置き設定"));
        // The click only runs the action once: no navigation and no request to the hub.
        kiosk->click();
        QCOMPARE(calls, 1);
        QCOMPARE(navigator()->topPage(), page);
        QVERIFY(hub().requests().isEmpty());
    }

    void theLogoFollowsTheBrand_data()
    {
        // The brand travels as an int column and is converted back with Brand::Value.
        QTest::addColumn<int>("brand");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("name");
        QTest::newRow("tamsel") << int(Brand::tamsel) << "sparkle"
                                << "Tamsel SIP";
        QTest::newRow("skervane") << int(Brand::skervane) << "appIcon"
                                  << "Skervane";
    }

    void theLogoFollowsTheBrand()
    {
        QFETCH(int, brand);
        QFETCH(QString, logo);
        QFETCH(QString, name);
        Brand::setCurrent(Brand::Value(brand));
        UserLoginScreen page;
        auto *label = page.findChild<QLabel *>("LoginLogo");
        QCOMPARE(label->property("logo").toString(), logo);
        QVERIFY(!label->pixmap().isNull());
        QCOMPARE(label->size(), QSize(80, 80));
        QCOMPARE(page.findChild<QLabel *>("LoginDisplayName")->text(), name);
        // For skervane the logo must be pixel-identical to that app icon loaded at 80.
        if (Brand::Value(brand) == Brand::skervane)
            QCOMPARE(label->pixmap().toImage(),
                     AppIcons::appIcon(QStringLiteral("assets/icon/app_icon_skervane.png"), 80)
                             .toImage());
    }

    void everyApplicationIconIsAResource()
    {
        // Each listed icon asset must load as a non-null image at 64.
        for (const char *asset : {"assets/icon/app_icon_sip.png", "assets/icon/app_icon_chat.png",
                                  "assets/icon/app_icon_skervane.png"})
            QVERIFY2(!AppIcons::appIcon(QString::fromLatin1(asset), 64).isNull(), asset);
    }
};

TAMSEL_TEST(UserLoginScreenTest)
#include "user_login_screen_test.moc"
