/*
 * Drives the account page against a fake hub. init builds a fresh HubAccountFixture and
 * OverlayHost and gives every hub path a default answer. A test may store a login with logIn, then
 * pushes the page with open and checks what the page shows, what it stores and which requests
 * reached the hub. Failures are staged by queuing or defaulting bad answers, or by refusing
 * connections, and the expected Japanese messages are the shared constants. Lookups go through
 * find, which skips hidden widgets, so an absence check means "not shown". cleanup pops the page
 * and destroys the host before the fixture.
 */
#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/browser_stub.h"
#include "support/hub_account_fixture.h"
#include "support/long_texts.h"
#include "support/screenshot.h"
#include "support/settle.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "auth/logout_incomplete_error.h"
#include "auth/pick_avatar_image.h"
#include "auth/tamsel_account_screen.h"
#include "auth/user_login_screen.h"
#include "feedback/feedback_history_screen.h"
#include "feedback/feedback_screen.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_endpoint_info.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/active_call_signal.h"
#include "update/app_version_service.h"
#include "utils/app_window.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/elided_label.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/switch_control.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// These are the hub paths the page requests, and tests count the requests sent to them by method
// and path. The avatar path ends in 7, the user id that logIn stores by default, so the default
// PNG answer in init only serves that id.
const QString membershipPath = QStringLiteral("/api/me/organization");
const QString userPath = QStringLiteral("/api/user");
const QString unreadPath = QStringLiteral("/api/feedback/unread-count");
const QString versionPath = QStringLiteral("/api/app/version-status");
const QString avatarImagePath = QStringLiteral("/api/profile/avatar/7");
// These are the messages the page is expected to show. A refused connection gives offline, an
// error answer with no usable message gives hubDefault, and a 409 whose code the page does not
// handle specially gives generic.
const QString offline = QStringLiteral("通信できませんでした。電波状況をご確認ください。");
const QString generic = QStringLiteral("処理に失敗しました。時間をおいて再度お試しください。");
const QString hubDefault =
        QStringLiteral("エラーが発生しました。ご不便をおかけし申し訳ございません。");

// Encodes a small red PNG in memory through a QBuffer. The same bytes serve as the hub's avatar
// image and as the picked upload, whose multipart body is then checked to contain them.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a membership answer. An Undefined value leaves its key out entirely, while Null keeps the
// key with a null name, and membershipRows tells the two apart. For example, membership(false,
// Undefined, Undefined) gives just {"belongs_to_organization": false}.
FakeHub::Response membership(bool belongs, const QJsonValue &orgName, const QJsonValue &groupName)
{
    QJsonObject body{{"belongs_to_organization", belongs}};
    if (!orgName.isUndefined())
        body.insert("organization", QJsonObject{{"id", 3}, {"name", orgName}});
    if (!groupName.isUndefined())
        body.insert("user_group", QJsonObject{{"name", groupName}});
    return FakeHub::Response::json(200, body);
}

// How a hub answer can go wrong, for the failure tables.
enum class Trouble { serverError, notJson, refused };

} // namespace

// These metatypes let the data tables use Trouble, hub responses, optional ids, variants,
// registration states and org statuses as columns.
Q_DECLARE_METATYPE(Trouble)
Q_DECLARE_METATYPE(FakeHub::Response)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(AppVariant::Value)
Q_DECLARE_METATYPE(RegistrationState)
Q_DECLARE_METATYPE(OrgEndpointStatus)

class TamselAccountScreenTest : public QObject
{
    Q_OBJECT

private:
    // The fixture owns the fake hub, the preferences, the secret store and the log. init creates
    // it fresh for each test, so no queued answer, stored key or log line carries over to the next
    // test.
    std::unique_ptr<HubAccountFixture> _fixture;
    std::unique_ptr<OverlayHost> _host;
    // The QPointer becomes null once the page is deleted. Tests use that to see that closing it
    // destroyed it, and find checks it so lookups afterwards return nullptr.
    QPointer<TamselAccountScreen> _screen;

    FakeHub &hub() const { return _fixture->hub; }

    Navigator *navigator() const { return _host->navigator(); }

    // Writes the identity keys and the hub token, then runs AuthService::init to completion so the
    // service starts from them. With no userId the id key is not written at all, which gives the
    // "ID: —" row in identityLines.
    void logIn(std::optional<qint64> userId = 7, const QString &name = QStringLiteral("山田 太郎"),
               const QString &email = QStringLiteral("taro@example.com"))
    {
        if (userId)
            PreferencesStore::setInt("auth_user_id", *userId);
        PreferencesStore::setString("auth_user_name", name);
        PreferencesStore::setString("auth_user_email", email);
        _fixture->secrets->setValue("hub_auth_token", "tok-7");
        runTask(AuthService::init());
    }

    // Opens the page and waits for its loads to have reached the hub.
    void open()
    {
        _screen = new TamselAccountScreen;
        auto pushed = navigator()->push(_screen);
        Q_UNUSED(pushed);
        // The unread and membership loads happen only when logged in, so waiting for them while
        // logged out would time out; loggedOutShowsOnlyTheLoginEntry checks that those paths stay
        // empty. The version check is awaited in both cases.
        if (AuthService::isAuthenticated()) {
            QTRY_VERIFY(!hub().requestsTo("GET", unreadPath).isEmpty());
            QTRY_VERIFY(!hub().requestsTo("GET", membershipPath).isEmpty());
        }
        QTRY_VERIFY(!hub().requestsTo("GET", versionPath).isEmpty());
    }

    // The widget of that name that the page shows; a hidden one counts as absent.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // With no page, or once it is deleted, nothing matches.
        if (!_screen)
            return nullptr;
        // Several children can share a name; the first one visible relative to the page wins.
        // isVisibleTo judges against the page, not against whether the window is shown.
        for (T *widget : _screen->findChildren<T *>(name)) {
            if (widget->isVisibleTo(_screen))
                return widget;
        }
        return nullptr;
    }

    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    AppDialog *openDialog() const { return openAppDialog(_host.get()); }

    static QString dialogText(AppDialog *dialog) { return appDialogText(dialog); }

    bool pressDialogButton(const QString &label) const
    {
        return pressAppDialogButton(_host.get(), label);
    }

    // Presses the dialog's button and waits until the dialog is gone and the page has taken
    // its answer.
    bool pressDialogButtonAndSettle(const QString &label) const
    {
        // The dialog is captured before the press, because once pressed openDialog may no longer
        // return it; untilDeleted then waits for that exact object. If the button was not found,
        // the && skips the wait.
        AppDialog *dialog = openDialog();
        return pressDialogButton(label) && Settle::untilDeleted(dialog);
    }

    void clickRow(const QString &name) const
    {
        // The click lands at (5, 5) inside the row, so the row must be visible and at least that
        // large.
        QWidget *row = find(name);
        QVERIFY2(row, qPrintable(name));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
    }

    void answer(const QByteArray &method, const QString &path, Trouble trouble)
    {
        // serverError and notJson queue a failing answer for the given method and path. refused
        // makes the hub turn away every request until setRefusing(false), which is why tests that
        // retry or check later requests switch it off again.
        switch (trouble) {
        case Trouble::serverError:
            hub().enqueue(method, path, FakeHub::Response::json(500, QJsonObject{}));
            break;
        case Trouble::notJson:
            hub().enqueue(method, path, FakeHub::Response::raw(500, "<html>oops</html>"));
            break;
        case Trouble::refused:
            hub().setRefusing(true);
            break;
        }
    }

    // Each failure table is a Trouble and the message the page should then show.
    static void addTroubleColumns()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QString>("shown");
    }

    // No wrapped text of the scrolled `content` is cut at its bottom: each label is as tall as
    // its lines, and what holds it shows all of it.
    static void checkNoWrappedTextCut(QWidget *content)
    {
        // Pending layout events run first so the sizes measured are current ones.
        QCoreApplication::processEvents();
        for (const QLabel *label : content->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(content) || !label->wordWrap() || label->text().isEmpty())
                continue;
            QRect shown = label->rect();
            // Clips the label's rect by each ancestor, up to and including content, in label
            // coordinates. Example: a label 50 tall at y=40 in a holder 70 tall gets the holder's
            // rect at y −40..30, so shown is 30 tall and the check fails against 50.
            for (const QWidget *holder = label->parentWidget(); holder != content->parentWidget();
                 holder = holder->parentWidget())
                shown &= QRect(label->mapFrom(holder, QPoint(0, 0)), holder->size());
            // heightForWidth at the label's current width is the height all of its wrapped lines
            // need.
            const int needed = label->heightForWidth(label->width());
            QVERIFY2(shown.height() >= needed,
                     qPrintable(QStringLiteral("%1 (%2): %3 < %4")
                                        .arg(label->objectName(), label->text().left(20))
                                        .arg(shown.height())
                                        .arg(needed)));
        }
    }

private Q_SLOTS:
    // Each test starts from the same world: a member of Acme in group 営業, no unread feedback, an
    // empty version answer, the SIP variant of the Tamsel brand at version 1.4.0, and registration
    // status reset so no badge state leaks between tests.
    void init()
    {
        _fixture = std::make_unique<HubAccountFixture>();
        FakeHub &hub = _fixture->hub;
        hub.setDefault("GET", membershipPath, membership(true, "Acme", "営業"));
        hub.setDefault(
                "GET", userPath,
                FakeHub::Response::json(
                        200, QJsonObject{{"name", "山田 太郎"}, {"email", "taro@example.com"}}));
        hub.setDefault("GET", unreadPath, FakeHub::Response::json(200, QJsonObject{{"unread", 0}}));
        // An empty version answer gives no badge, which is the "unknown" row of versionFooter.
        hub.setDefault("GET", versionPath, FakeHub::Response::json(200, QJsonObject{}));
        hub.setDefault("GET", avatarImagePath,
                       FakeHub::Response::raw(200, pngBytes(), "image/png"));
        SipRegistrationStatus::resetForTest();
        WindowSettings::initTwoPane();
        AppVariant::setCurrent(AppVariant::sip);
        Brand::setCurrent(Brand::tamsel);
        AppVersionService::setCurrentVersionForTest("1.4.0");
        AppWindow::initialize();
        _host = std::make_unique<OverlayHost>();
        // A placeholder root lets the page be pushed above something; cleanup's popUntilFirst
        // returns to it and so removes the page.
        navigator()->setRoot(new QWidget);
        _host->resize(480, 900);
        _host->show();
    }

    // The picker lambda is cleared so the next test cannot pick a file. Pages are popped before
    // the host goes, the host before AppWindow is reset, and the fixture last.
    void cleanup()
    {
        setAvatarImagePicker({});
        navigator()->popUntilFirst();
        _host.reset();
        AppWindow::reset();
        AppVersionService::setCurrentVersionForTest(QString());
        _fixture.reset();
    }

    // Logged out, the page shows only the login entry and the guide, disables the avatar and hides
    // every member-only section. It also sends no profile, membership or unread request.
    void loggedOutShowsOnlyTheLoginEntry()
    {
        open();
        QCOMPARE(
                text("accountIntro"),
                QStringLiteral(
                        "Tamsel ユーザーは電話（通話）とチャットの両方で使う共通のログインです。"));
        QCOMPARE(text("accountName"), QStringLiteral("ログインしていません"));
        QCOMPARE(text("accountStatus"), QStringLiteral("ログイン"));
        QVERIFY(find<QPushButton>("loginButton"));
        QVERIFY(!find("logoutButton"));
        QVERIFY(!find<QToolButton>("avatar")->isEnabled());
        QVERIFY(!find("avatarCamera"));
        QVERIFY(!find("membershipCard"));
        QVERIFY(!find("feedbackRow"));
        QVERIFY(!find("feedbackHistoryRow"));
        QVERIFY(!find("deletionSection") && !find("deletionCard"));
        QVERIFY(find("guideRow"));
        QVERIFY(hub().requestsTo("GET", membershipPath).isEmpty());
        QVERIFY(hub().requestsTo("GET", userPath).isEmpty());
        QVERIFY(hub().requestsTo("GET", unreadPath).isEmpty());
    }

    // Pressing login pushes the login page. The test logs in while that page is on top, as the
    // login page would, and returns; the account page then reloads membership, which the
    // organisation line shows.
    void theLoginButtonOpensTheLoginPageAndReloadsAfterIt()
    {
        open();
        find<QPushButton>("loginButton")->click();
        auto *login = qobject_cast<UserLoginScreen *>(navigator()->topPage());
        QVERIFY(login);
        // Logged in meanwhile, as the login page would have done.
        logIn();
        Navigator::popPage(login, true);
        QTRY_COMPARE(text("accountName"), QStringLiteral("山田 太郎"));
        QTRY_COMPARE(text("organizationValue"), QStringLiteral("Acme"));
        // The profile and the unread count are not reloaded.
        QVERIFY(hub().requestsTo("GET", userPath).isEmpty());
        QVERIFY(hub().requestsTo("GET", unreadPath).isEmpty());
    }

    void identityLines_data()
    {
        QTest::addColumn<std::optional<qint64>>("userId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("secondLine");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("full identity") << std::optional<qint64>(7) << "山田 太郎"
                                       << "taro@example.com"
                                       << "山田 太郎"
                                       << "ログイン済み（ID: 7）"
                                       << "image";
        // With no id and an empty name, the first line falls back to 「ログイン中」, the id shows as a
        // dash, and the avatar shows the person icon without fetching an image.
        QTest::newRow("empty name, no id") << std::optional<qint64>() << ""
                                           << ""
                                           << "ログイン中"
                                           << "ログイン済み（ID: —）"
                                           << "personIcon";
    }

    void identityLines()
    {
        QFETCH(std::optional<qint64>, userId);
        QFETCH(QString, name);
        QFETCH(QString, email);
        // The held identity stays as it is: the profile refresh fails.
        hub().setDefault("GET", userPath, FakeHub::Response::json(500, QJsonObject{}));
        hub().setDefault("GET", membershipPath,
                         membership(false, QJsonValue::Undefined, QJsonValue::Undefined));
        logIn(userId, name, email);
        open();
        QTEST(text("accountName"), "firstLine");
        QTEST(text("accountStatus"), "secondLine");
        // The email line is shown only when an email is stored.
        QCOMPARE(find("accountEmail") != nullptr, !email.isEmpty());
        QVERIFY(find<QToolButton>("editNameButton"));
        QVERIFY(find<QToolButton>("logoutButton"));
        QFETCH(QString, avatar);
        QTRY_COMPARE(find<QToolButton>("avatar")->property("shows").toString(), avatar);
        // The avatar image is requested only when there is a user id to put in its path.
        QCOMPARE(hub().requestsTo("GET", avatarImagePath).isEmpty(), !userId.has_value());
    }

    void membershipRows_data()
    {
        QTest::addColumn<bool>("belongs");
        QTest::addColumn<QJsonValue>("orgName");
        QTest::addColumn<QJsonValue>("groupName");
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<QString>("group");
        QTest::newRow("member with group")
                << true << QJsonValue("Acme") << QJsonValue("営業") << "Acme"
                << "営業";
        // A null organisation name shows a dash, and an empty group name hides the group row.
        QTest::newRow("organisation without name")
                << true << QJsonValue(QJsonValue::Null) << QJsonValue("") << "—"
                << "<none>";
        // Outside any organisation, the organisation line shows 未所属 and there is no group row.
        QTest::newRow("outside any organisation") << false << QJsonValue(QJsonValue::Undefined)
                                                  << QJsonValue(QJsonValue::Undefined) << "未所属"
                                                  << "<none>";
    }

    void membershipRows()
    {
        QFETCH(bool, belongs);
        QFETCH(QJsonValue, orgName);
        QFETCH(QJsonValue, groupName);
        hub().setDefault("GET", membershipPath, membership(belongs, orgName, groupName));
        logIn();
        open();
        QTRY_VERIFY(find("organizationValue"));
        QTEST(text("organizationValue"), "organisation");
        QTEST(text("userGroupValue"), "group");
    }

    // Plain ints are used rather than Trouble because this table adds a fourth case: a 200 answer
    // whose organization is a string instead of an object.
    void membershipFailureOffersRetry_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("500") << 0;
        QTest::newRow("not JSON") << 1;
        QTest::newRow("wrong shape") << 2;
        QTest::newRow("refused") << 3;
    }

    void membershipFailureOffersRetry()
    {
        QFETCH(int, kind);
        logIn();
        // The failure is queued for the first membership request only, except for refusal, so the
        // retry below gets init's default Acme answer once refusal is switched off.
        if (kind == 0)
            hub().enqueue("GET", membershipPath, FakeHub::Response::json(500, QJsonObject{}));
        else if (kind == 1)
            hub().enqueue("GET", membershipPath, FakeHub::Response::raw(200, "not json"));
        else if (kind == 2)
            hub().enqueue("GET", membershipPath,
                          FakeHub::Response::json(200, QJsonObject{{"organization", "Acme"}}));
        else
            hub().setRefusing(true);
        // The page is pushed without open(), so nothing waits for the requests that open() checks
        // for.
        _screen = new TamselAccountScreen;
        auto pushed = navigator()->push(_screen);
        QTRY_VERIFY(find("membershipRetry"));
        // A failed membership load leaves the held name, on the page and in the stored
        // preferences, and shows no message; only the retry button tells of it.
        QCOMPARE(text("accountName"), QStringLiteral("山田 太郎"));
        QCOMPARE(PreferencesStore::getString("auth_user_name"), QStringLiteral("山田 太郎"));
        QVERIFY(shownAppMessage().isEmpty());
        hub().setRefusing(false);
        find<QToolButton>("membershipRetry")->click();
        QTRY_COMPARE(text("organizationValue"), QStringLiteral("Acme"));
    }

    void avatarIsFetchedAgainAfterEachUpload()
    {
        logIn();
        open();
        QTRY_COMPARE(find<QToolButton>("avatar")->property("shows").toString(),
                     QStringLiteral("image"));
        // The first image fetch carries v=0 and the bearer token that logIn stored.
        const auto first = hub().requestsTo("GET", avatarImagePath);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().rawQuery, QStringLiteral("v=0"));
        QCOMPARE(first.first().header("Authorization"), QByteArray("Bearer tok-7"));

        const QByteArray bytes = pngBytes();
        setAvatarImagePicker(
                [bytes] { return std::optional<PickedAvatar>(PickedAvatar(bytes, "me.png")); });
        // The answer names an avatar_url elsewhere, yet every later image fetch still goes to the
        // fixed avatar path.
        hub().setDefault(
                "POST", "/api/profile/avatar",
                FakeHub::Response::json(
                        200, QJsonObject{{"avatar_url", "https://elsewhere.example/x.png"}}));
        // Each successful upload bumps the version by one and fetches again. After upload n there
        // are n + 1 image requests and the last one asks for v=n; for example, the second upload
        // leaves three, the last with v=2.
        for (int upload = 1; upload <= 2; ++upload) {
            find<QToolButton>("avatar")->click();
            QTRY_COMPARE(hub().requestsTo("POST", "/api/profile/avatar").size(), upload);
            QTRY_COMPARE(shownAppMessage(), QStringLiteral("アバターを更新しました"));
            QTRY_COMPARE(hub().requestsTo("GET", avatarImagePath).size(), upload + 1);
            QCOMPARE(hub().requestsTo("GET", avatarImagePath).last().rawQuery,
                     QStringLiteral("v=%1").arg(upload));
            QTRY_VERIFY(find<QToolButton>("avatar")->isEnabled());
            // Overwriting the message with "-" makes the next round's wait see a fresh success
            // message rather than the one still shown from this round.
            showAppMessage(_host.get(), "-");
        }
        // The upload is multipart form data: field avatar, the picked file's name, and its bytes.
        const FakeHub::Request upload = hub().requestsTo("POST", "/api/profile/avatar").first();
        QVERIFY(upload.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(upload.body.contains("name=\"avatar\"; filename=\"me.png\""));
        QVERIFY(upload.body.contains(bytes));
        QCOMPARE(upload.header("Authorization"), QByteArray("Bearer tok-7"));
    }

    // A change of the page's state updates the widgets it shows; nothing is built again, and
    // the avatar is not fetched again while its URL stays.
    void changesUpdateThePageInPlace()
    {
        logIn();
        open();
        QTRY_COMPARE(find<QToolButton>("avatar")->property("shows").toString(),
                     QStringLiteral("image"));
        QTRY_VERIFY(find("organizationValue"));
        // These pointers become null if the widgets are deleted, so the later comparisons catch a
        // rebuild as well as a replacement.
        const QPointer<QWidget> name = find("accountName");
        const QPointer<QWidget> avatar = find("avatar");
        find<SwitchControl>("alwaysOnTopSwitch")->click();
        find<SwitchControl>("twoPaneSwitch")->click();
        // Queued for the reload that closing the history page triggers, so the badge then reads 5.
        hub().enqueue("GET", unreadPath, FakeHub::Response::json(200, QJsonObject{{"unread", 5}}));
        clickRow("feedbackHistoryRow");
        QTRY_VERIFY(qobject_cast<FeedbackHistoryScreen *>(navigator()->topPage()));
        Navigator::popPage(navigator()->topPage());
        QTRY_COMPARE(text("feedback-unread-badge"), QStringLiteral("5"));
        QVERIFY(name && avatar);
        QCOMPARE(find("accountName"), name.data());
        QCOMPARE(find("avatar"), avatar.data());
        QCOMPARE(find<QToolButton>("avatar")->property("shows").toString(),
                 QStringLiteral("image"));
        QCOMPARE(hub().requestsTo("GET", avatarImagePath).size(), 1);
    }

    void avatarUploadFailures_data()
    {
        addTroubleColumns();
        // A 413 gets a file-size reason of its own; answer() is bypassed here because its
        // serverError would queue a 500 JSON answer instead of an empty 413.
        QTest::newRow("413") << Trouble::serverError
                             << "アバターの更新に失敗しました: ファイルサイズが大きすぎます";
        // A non-JSON error body gives hubDefault, and a refused connection gives offline, each
        // after the same prefix.
        QTest::newRow("not JSON") << Trouble::notJson
                                  << "アバターの更新に失敗しました: " + hubDefault;
        QTest::newRow("refused") << Trouble::refused << "アバターの更新に失敗しました: " + offline;
    }

    void avatarUploadFailures()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QString, shown);
        logIn();
        open();
        setAvatarImagePicker(
                [] { return std::optional<PickedAvatar>(PickedAvatar("x", "x.png")); });
        if (trouble == Trouble::serverError)
            hub().enqueue("POST", "/api/profile/avatar", FakeHub::Response::empty(413));
        else
            answer("POST", "/api/profile/avatar", trouble);
        find<QToolButton>("avatar")->click();
        QTRY_COMPARE(shownAppMessage(), shown);
        QTRY_VERIFY(find<QToolButton>("avatar")->isEnabled());
        // The uploading indicator is gone and the avatar is usable again.
        QVERIFY(!find("avatarUploading"));
        hub().setRefusing(false);
        // A failed upload never bumps the version, so every image fetch still asks for v=0.
        for (const FakeHub::Request &request : hub().requestsTo("GET", avatarImagePath))
            QCOMPARE(request.rawQuery, QStringLiteral("v=0"));
    }

    void cancelledPickerSendsNothing()
    {
        logIn();
        open();
        // An empty optional stands for a cancelled picker: no request is sent and the avatar stays
        // enabled.
        setAvatarImagePicker([] { return std::optional<PickedAvatar>(); });
        find<QToolButton>("avatar")->click();
        QVERIFY(hub().requestsTo("POST", "/api/profile/avatar").isEmpty());
        QVERIFY(find<QToolButton>("avatar")->isEnabled());
        // The next upload is the first one the hub sees.
        setAvatarImagePicker(
                [] { return std::optional<PickedAvatar>(PickedAvatar("picked", "me.png")); });
        hub().setDefault("POST", "/api/profile/avatar",
                         FakeHub::Response::json(200, QJsonObject{}));
        find<QToolButton>("avatar")->click();
        const auto upload = Settle::nextRequest(hub(), "POST", "/api/profile/avatar");
        QVERIFY(upload);
        QVERIFY(upload->body.contains("picked"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("アバターを更新しました"));
        QCOMPARE(hub().requestsTo("POST", "/api/profile/avatar").size(), 1);
    }

    void pickedFileIsReadWithItsName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("face.jpg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("JPEGDATA");
        file.close();
        // readPickedAvatar keeps only the file name part of the path along with the file's bytes.
        // A missing file or an empty path gives an empty optional.
        const auto picked = readPickedAvatar(path);
        QVERIFY(picked);
        QCOMPARE(picked->name(), QStringLiteral("face.jpg"));
        QCOMPARE(picked->bytes(), QByteArray("JPEGDATA"));
        QVERIFY(!readPickedAvatar(dir.filePath("missing.png")));
        QVERIFY(!readPickedAvatar(QString()));
    }

    void editNameSendsTheTrimmedName()
    {
        logIn();
        open();
        find<QToolButton>("editNameButton")->click();
        QTRY_VERIFY(openDialog());
        // The field starts with the held name, with a placeholder and a 30-character limit.
        auto *field = openDialog()->findChild<QLineEdit *>("nameField");
        QCOMPARE(field->text(), QStringLiteral("山田 太郎"));
        QCOMPARE(field->placeholderText(), QStringLiteral("名前を入力"));
        QCOMPARE(field->maxLength(), 30);
        QVERIFY(pressDialogButtonAndSettle("キャンセル"));
        QVERIFY(hub().requestsTo("POST", "/api/profile/name").isEmpty());

        hub().enqueue("POST", "/api/profile/name", FakeHub::Response::json(200, QJsonObject{}));
        find<QToolButton>("editNameButton")->click();
        QTRY_VERIFY(openDialog());
        // Surrounding spaces, full-width or not, are trimmed before sending: the hub receives 花子,
        // and the page and the stored name take the same value.
        openDialog()->findChild<QLineEdit *>("nameField")->setText("  花子 ");
        QVERIFY(pressDialogButton("保存"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("名前を更新しました"));
        QCOMPARE(hub().requestsTo("POST", "/api/profile/name")
                         .first()
                         .json()
                         .value("name")
                         .toString(),
                 QStringLiteral("花子"));
        QCOMPARE(text("accountName"), QStringLiteral("花子"));
        QCOMPARE(PreferencesStore::getString("auth_user_name"), QStringLiteral("花子"));

        // A blank name is not sent.
        find<QToolButton>("editNameButton")->click();
        QTRY_VERIFY(openDialog());
        // A name that is blank after trimming closes the dialog without sending anything, so the
        // count of name posts stays at one.
        openDialog()->findChild<QLineEdit *>("nameField")->setText("   ");
        QVERIFY(pressDialogButtonAndSettle("保存"));
        QCOMPARE(hub().requestsTo("POST", "/api/profile/name").size(), 1);
        // The next name sent follows the first one directly.
        hub().enqueue("POST", "/api/profile/name", FakeHub::Response::json(200, QJsonObject{}));
        find<QToolButton>("editNameButton")->click();
        QTRY_VERIFY(openDialog());
        openDialog()->findChild<QLineEdit *>("nameField")->setText("次郎");
        QVERIFY(pressDialogButton("保存"));
        QTRY_COMPARE(text("accountName"), QStringLiteral("次郎"));
        QStringList sent;
        for (const FakeHub::Request &request : hub().requestsTo("POST", "/api/profile/name"))
            sent.append(request.json().value("name").toString());
        QCOMPARE(sent, QStringList({"花子", "次郎"}));
    }

    void editNameFailures_data()
    {
        addTroubleColumns();
        // A 500 and a non-JSON body both give hubDefault, and a refused connection gives offline;
        // after each, the page and the stored name keep the old value.
        QTest::newRow("500") << Trouble::serverError << "名前の更新に失敗しました: " + hubDefault;
        QTest::newRow("not JSON") << Trouble::notJson << "名前の更新に失敗しました: " + hubDefault;
        QTest::newRow("refused") << Trouble::refused << "名前の更新に失敗しました: " + offline;
    }

    void editNameFailures()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QString, shown);
        logIn();
        open();
        answer("POST", "/api/profile/name", trouble);
        find<QToolButton>("editNameButton")->click();
        QTRY_VERIFY(openDialog());
        openDialog()->findChild<QLineEdit *>("nameField")->setText("花子");
        QVERIFY(pressDialogButton("保存"));
        QTRY_COMPARE(shownAppMessage(), shown);
        QCOMPARE(text("accountName"), QStringLiteral("山田 太郎"));
        QCOMPARE(PreferencesStore::getString("auth_user_name"), QStringLiteral("山田 太郎"));
    }

    void validationMessageOfARefusedName()
    {
        logIn();
        open();
        // A 422 answer carries the reasons per field. The message joins the prefix with the entry
        // under errors.name, whatever the field held, here the unchanged name.
        hub().enqueue(
                "POST", "/api/profile/name",
                FakeHub::Response::json(
                        422,
                        QJsonObject{{"errors",
                                     QJsonObject{{"name", QJsonArray{"名前が長すぎます"}}}}}));
        find<QToolButton>("editNameButton")->click();
        QTRY_VERIFY(openDialog());
        QVERIFY(pressDialogButton("保存"));
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("名前の更新に失敗しました: 名前が長すぎます"));
    }

    void deletionReservedThenCancelled()
    {
        logIn();
        open();
        QVERIFY(find<QToolButton>("deleteAccountButton"));
        find<QToolButton>("deleteAccountButton")->click();
        QTRY_VERIFY(openDialog());
        // The confirmation opens with the explanation of what leaving deletes. Cancelling it sends
        // no DELETE.
        QVERIFY(dialogText(openDialog())
                        .startsWith("退会すると、当月末にあなたのTamsel "
                                    "ユーザーと、メッセージ・内線設定などの関連データが削除されます"
                                    "。"));
        QVERIFY(pressDialogButtonAndSettle("キャンセル"));
        QVERIFY(hub().requestsTo("DELETE", "/api/me").isEmpty());

        // The answer's scheduled_deletion_at is shown as a Japanese year-month-day date, both in
        // the message and in the card. The card replaces the delete button.
        hub().enqueue("DELETE", "/api/me",
                      FakeHub::Response::json(
                              200, QJsonObject{{"scheduled_deletion_at", "2025-03-15T12:00:00Z"}}));
        find<QToolButton>("deleteAccountButton")->click();
        QTRY_VERIFY(openDialog());
        QVERIFY(pressDialogButton("退会を予約する"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("2025年3月15日 に退会予定です"));
        QCOMPARE(text("deletionText"),
                 QStringLiteral(
                         "2025年3月15日 に退会予定です。\nそれまで通常どおりご利用いただけます。"));
        QVERIFY(!find("deleteAccountButton"));
        QCOMPARE(hub().requestsTo("DELETE", "/api/me").size(), 1);
        QCOMPARE(hub().requestsTo("DELETE", "/api/me").first().header("Authorization"),
                 QByteArray("Bearer tok-7"));

        // Cancelling the reservation removes the card, brings the delete button back and forgets
        // the stored date.
        hub().enqueue("POST", "/api/me/cancel-deletion",
                      FakeHub::Response::json(200, QJsonObject{}));
        find<QToolButton>("cancelDeletionButton")->click();
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("退会予約を取り消しました"));
        QVERIFY(!find("deletionCard"));
        QVERIFY(find<QToolButton>("deleteAccountButton")->isEnabled());
        QVERIFY(!PreferencesStore::contains("auth_scheduled_deletion_at"));
    }

    void deletionWithoutDateKeepsTheButton()
    {
        logIn();
        open();
        // A plain "ok" body gives no date, so only a generic success message is shown and the
        // delete button stays usable.
        hub().enqueue("DELETE", "/api/me", FakeHub::Response::raw(200, "ok"));
        find<QToolButton>("deleteAccountButton")->click();
        QTRY_VERIFY(openDialog());
        QVERIFY(pressDialogButton("退会を予約する"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("退会を予約しました"));
        QVERIFY(find<QToolButton>("deleteAccountButton")->isEnabled());
    }

    void refusedDeletion_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<QString>("shown");
        // A 409 whose code is not the sole-admin one, or that has no code at all, shows generic
        // rather than the hub's message. A 500 HTML body gives hubDefault, and an empty 403 gives
        // a permission message.
        QTest::newRow("another reason") << FakeHub::Response::json(
                409, QJsonObject{{"message", "未払いがあります"}, {"code", "unpaid"}})
                                        << generic;
        QTest::newRow("message without code")
                << FakeHub::Response::json(409, QJsonObject{{"message", "できません"}}) << generic;
        QTest::newRow("500 not JSON") << FakeHub::Response::raw(500, "<html>") << hubDefault;
        QTest::newRow("403 empty")
                << FakeHub::Response::empty(403) << QStringLiteral("権限がありません");
    }

    void refusedDeletion()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(QString, shown);
        logIn();
        open();
        hub().enqueue("DELETE", "/api/me", response);
        find<QToolButton>("deleteAccountButton")->click();
        QTRY_VERIFY(openDialog());
        QVERIFY(pressDialogButton("退会を予約する"));
        QTRY_COMPARE(shownAppMessage(), shown);
        // After any refusal the button is usable again, no date is stored and no dialog is left
        // open.
        QTRY_VERIFY(find<QToolButton>("deleteAccountButton")->isEnabled());
        QVERIFY(!PreferencesStore::contains("auth_scheduled_deletion_at"));
        QVERIFY(!openDialog());
    }

    void deletionOverAConnectionRefused()
    {
        logIn();
        open();
        find<QToolButton>("deleteAccountButton")->click();
        QTRY_VERIFY(openDialog());
        // Refusal starts only once the dialog is open, so the page's loads succeeded and only the
        // DELETE is refused.
        hub().setRefusing(true);
        QVERIFY(pressDialogButton("退会を予約する"));
        QTRY_COMPARE(shownAppMessage(), offline);
        QTRY_VERIFY(find<QToolButton>("deleteAccountButton")->isEnabled());
    }

    void soleOrganisationAdminGetsTheHubsExplanation()
    {
        logIn();
        open();
        const QString explanation = QStringLiteral(
                "組織の唯一の管理者は退会できません。先に管理者を追加してください。");
        // With the code sole_org_admin, the hub's own explanation appears in a dialog titled
        // 退会について instead of a message, and closing it shows no message either.
        hub().enqueue(
                "DELETE", "/api/me",
                FakeHub::Response::json(
                        409, QJsonObject{{"message", explanation}, {"code", "sole_org_admin"}}));
        find<QToolButton>("deleteAccountButton")->click();
        QTRY_VERIFY(openDialog());
        QVERIFY(pressDialogButton("退会を予約する"));
        QTRY_VERIFY(openDialog() && dialogText(openDialog()) == explanation);
        QCOMPARE(openDialog()->findChild<QLabel *>("AppDialogTitle")->text(),
                 QStringLiteral("退会について"));
        QVERIFY(find<QToolButton>("deleteAccountButton")->isEnabled());
        QVERIFY(pressDialogButton("閉じる"));
        QTRY_VERIFY(!openDialog());
        QVERIFY(shownAppMessage().isEmpty());
        QVERIFY(find<QToolButton>("deleteAccountButton")->isEnabled());
    }

    void cancellationFailures_data()
    {
        addTroubleColumns();
        QTest::newRow("500") << Trouble::serverError
                             << "退会予約を取り消せませんでした: " + hubDefault;
        QTest::newRow("refused") << Trouble::refused
                                 << "退会予約を取り消せませんでした: " + offline;
    }

    void cancellationFailures()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QString, shown);
        // The date is both stored and returned by the profile, so the page opens with the cancel
        // button showing.
        PreferencesStore::setString("auth_scheduled_deletion_at", "2025-03-15T12:00:00.000Z");
        hub().setDefault("GET", userPath,
                         FakeHub::Response::json(
                                 200,
                                 QJsonObject{{"name", "山田 太郎"},
                                             {"scheduled_deletion_at", "2025-03-15T12:00:00Z"}}));
        logIn();
        open();
        QTRY_VERIFY(find("cancelDeletionButton"));
        answer("POST", "/api/me/cancel-deletion", trouble);
        find<QToolButton>("cancelDeletionButton")->click();
        QTRY_COMPARE(shownAppMessage(), shown);
        QTRY_VERIFY(find<QToolButton>("cancelDeletionButton")->isEnabled());
        // A failed cancellation keeps the stored date and makes the cancel button usable again.
        QVERIFY(PreferencesStore::contains("auth_scheduled_deletion_at"));
    }

    // Texts from the hub (the user's name, the organisation and the group, the PBX extension's
    // user name), each 300,000 characters long, are laid out a line's worth each, and the page
    // stays a few screens tall.
    void laysOutABoundedPartOfLongTexts()
    {
        // The extension's user part is 300,000 digits long, so the extension line gets one of the
        // long texts too.
        const QJsonArray accounts{QJsonObject{
                {"id", "b"},
                {"label", "内線"},
                {"sipUri", "sip:" + QString(300'000, QLatin1Char('2')) + "@pbx.example"},
                {"origin", "hub"},
                {"isPbxExtension", true}}};
        PreferencesStore::setString("sip_accounts_v2",
                                    QString::fromUtf8(QJsonDocument(accounts).toJson()));
        hub().setAnswerFilter(LongTexts::filter());
        logIn(7, LongTexts::text());
        open();
        QTRY_VERIFY(find("organizationValue"));
        QTRY_VERIFY(find("userGroupValue"));
        QTRY_VERIFY(find("pbxExtensionUsername"));
        LongTexts::checkScreen(_screen, QStringLiteral("tamsel_account"), 4'000);
        checkNoWrappedTextCut(find("accountContent"));
    }

    void logoutAsksFirstAndKeepsThePageOpen()
    {
        // One local account and one synced hub extension; the extension line shows the user part
        // of the second account's URI.
        const QJsonArray accounts{QJsonObject{{"id", "a"},
                                              {"label", "自分"},
                                              {"sipUri", "sip:100@pbx.example"},
                                              {"origin", "local"}},
                                  QJsonObject{{"id", "b"},
                                              {"label", "内線"},
                                              {"sipUri", "sip:200@pbx.example"},
                                              {"origin", "hub"},
                                              {"isPbxExtension", true}}};
        PreferencesStore::setString("sip_accounts_v2",
                                    QString::fromUtf8(QJsonDocument(accounts).toJson()));
        logIn();
        open();
        QTRY_COMPARE(text("pbxExtensionUsername"), QStringLiteral("200"));
        QTRY_COMPARE(find<QToolButton>("avatar")->property("shows").toString(),
                     QStringLiteral("image"));
        QTRY_VERIFY(find("organizationValue"));
        const int requestsBefore = hub().requests().size();
        find<QToolButton>("logoutButton")->click();
        QTRY_VERIFY(openDialog());
        QCOMPARE(dialogText(openDialog()),
                 QStringLiteral("Tamsel ユーザーからログアウトしますか？"));
        // Cancelling the question keeps the login.
        QVERIFY(pressDialogButtonAndSettle("キャンセル"));
        QVERIFY(AuthService::isAuthenticated());

        find<QToolButton>("logoutButton")->click();
        QTRY_VERIFY(openDialog());
        QVERIFY(pressDialogButton("ログアウト"));
        // The logout keeps this page on top and shows it logged out, with the membership, deletion
        // and extension sections gone.
        QTRY_COMPARE(text("accountName"), QStringLiteral("ログインしていません"));
        QCOMPARE(navigator()->topPage(), _screen.data());
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(!find("membershipCard") && !find("deletionSection") && !find("pbxExtensionLine"));
        // Only the synced account is dropped from the stored list, and the local one stays.
        const QJsonArray kept =
                QJsonDocument::fromJson(PreferencesStore::getString("sip_accounts_v2")->toUtf8())
                        .array();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().toObject().value("id").toString(), QStringLiteral("a"));
        // Local only: nothing went to the hub.
        QCOMPARE(hub().requests().size(), requestsBefore);
    }

    // During a call the question says that the call goes on; the logout waits for its end, also
    // when the page is closed meanwhile.
    void aLogoutDuringACallWaitsForItsEnd()
    {
        ThemeFixture theme;
        logIn();
        open();
        ActiveCallSignal::active().setValue(true);
        // The scope guard clears the call flag even when a check fails and leaves early, so the
        // next test does not start mid-call.
        const auto idle = qScopeGuard([] { ActiveCallSignal::active().setValue(false); });
        find<QToolButton>("logoutButton")->click();
        QTRY_VERIFY(openDialog());
        QCOMPARE(dialogText(openDialog()),
                 QStringLiteral("Tamsel ユーザーからログアウトしますか？\n\n"
                                "通話中です。通話は切れず、終了後にログアウトします。"));
        QVERIFY(!saveScreenshot(_host.get(), "account_logout_during_call").isEmpty());
        QVERIFY(pressDialogButtonAndSettle("ログアウト"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("通話終了後にログアウトします"));
        // A short wait shows that the logout does not happen while the call lasts.
        QTest::qWait(100);
        QVERIFY(AuthService::isAuthenticated());

        // Closing the page does not drop the waiting logout: once the page is deleted, the call's
        // end still logs out.
        navigator()->popUntilFirst();
        QTRY_VERIFY(!_screen);
        ActiveCallSignal::active().setValue(false);
        QTRY_VERIFY(!AuthService::isAuthenticated());
    }

    // A logout waiting for the call's end shows on the page in place of the logout button, also
    // once the page is closed and opened again, and can be cancelled there: the call's end then
    // logs nobody out.
    void aWaitingLogoutShowsOnThePageAndCanBeCancelled()
    {
        ThemeFixture theme;
        logIn();
        open();
        ActiveCallSignal::active().setValue(true);
        const auto idle = qScopeGuard([] { ActiveCallSignal::active().setValue(false); });
        QVERIFY(!find("logoutPendingLine") && !find("cancelLogoutButton"));
        find<QToolButton>("logoutButton")->click();
        QTRY_VERIFY(openDialog());
        QVERIFY(pressDialogButtonAndSettle("ログアウト"));
        // The waiting line takes the logout button's place, while the status still reads logged
        // in.
        QTRY_VERIFY(find("logoutPendingLine"));
        QCOMPARE(text("logoutPendingLine"), QStringLiteral("通話終了後にログアウトします"));
        QCOMPARE(text("accountStatus"), QStringLiteral("ログイン済み（ID: 7）"));
        QVERIFY(!find("logoutButton"));

        navigator()->popUntilFirst();
        QTRY_VERIFY(!_screen);
        // The reopened page shows the waiting state again, so that state is held outside the page.
        open();
        QVERIFY(find("logoutPendingLine"));
        QVERIFY(!find("logoutButton"));
        auto *cancel = find<QToolButton>("cancelLogoutButton");
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("ログアウトを取り消す"));
        QTRY_VERIFY(find("organizationValue"));
        QVERIFY(!saveScreenshot(_host.get(), "account_logout_pending").isEmpty());
        // A narrower window, for a second picture of the same state.
        _host->resize(360, 900);
        QCoreApplication::processEvents();
        QVERIFY(!saveScreenshot(_host.get(), "account_logout_pending_narrow").isEmpty());

        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(shownAppMessage(), QStringLiteral("ログアウトを取り消しました"));
        QVERIFY(!find("logoutPendingLine") && !find("cancelLogoutButton"));
        QVERIFY(find("logoutButton"));
        // Cancelling removes the stored flag hub_logout_after_call.
        QVERIFY(!PreferencesStore::contains("hub_logout_after_call"));
        ActiveCallSignal::active().setValue(false);
        // These passes let queued reactions to the call's end run, so the checks below see their
        // result: still logged in, with the token kept.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(AuthService::isAuthenticated());
        QVERIFY(_fixture->secrets->contains("hub_auth_token"));
    }

    // A settings file that cannot be written: the logout still forgets the login and says what
    // it could not remove; the next start removes it.
    void logoutWithUnwritablePreferencesIsFinishedAtTheNextStart()
    {
        const QJsonArray accounts = {
                QJsonObject{
                        {"id", "a"}, {"label", "A"}, {"sipUri", "sip:100@x"}, {"origin", "local"}},
                QJsonObject{{"id", "b"},
                            {"label", "組織"},
                            {"sipUri", "sip:200@x"},
                            {"origin", "hub"}}};
        PreferencesStore::setString("sip_accounts_v2",
                                    QString::fromUtf8(QJsonDocument(accounts).toJson()));
        // Each account's password is kept in the secret store under its repository key.
        const QString passwordA = AccountRepository::passwordKeyFor("a");
        const QString passwordB = AccountRepository::passwordKeyFor("b");
        _fixture->secrets->setValue(passwordA, "pw-a");
        _fixture->secrets->setValue(passwordB, "pw-b");
        logIn();
        open();
        QTRY_VERIFY(find("organizationValue"));
        // Writes are blocked only after the page has loaded, so only the logout's own writes fail.
        _fixture->preferences.blockWrites();

        QTest::mouseClick(find<QToolButton>("logoutButton"), Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        QVERIFY(pressDialogButton("ログアウト"));
        // The logout reports that it could not finish, in Japanese only.
        QTRY_COMPARE(shownAppMessage(), LogoutIncompleteError::message());
        QVERIFY(isJapaneseOnly(shownAppMessage()));
        // Nobody is logged in: the token is gone and the page says so.
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(!_fixture->secrets->contains("hub_auth_token"));
        QCOMPARE(text("accountName"), QStringLiteral("ログインしていません"));
        // The synced account is still listed, so its password stays until the purge is stored.
        QCOMPARE(_fixture->secrets->values().value(passwordA), QStringLiteral("pw-a"));
        QCOMPARE(_fixture->secrets->values().value(passwordB), QStringLiteral("pw-b"));

        // The next start, with a file that can be written again.
        _screen->deleteLater();
        _fixture->preferences.allowWrites();
        _fixture->preferences.reopen();
        // The identity keys survived, because the logout could not remove them from the file.
        QVERIFY(PreferencesStore::contains("auth_user_id"));
        // The next init finishes the logout: it removes the identity keys, the synced account and
        // its password, keeps the local account, and logs the purge with its reason.
        runTask(AuthService::init());
        QVERIFY(!AuthService::isAuthenticated());
        QCOMPARE(AuthService::userId(), std::nullopt);
        for (const char *key : {"auth_user_id", "auth_user_name", "auth_user_email"})
            QVERIFY2(!PreferencesStore::contains(key), key);
        const QJsonArray kept =
                QJsonDocument::fromJson(PreferencesStore::getString("sip_accounts_v2")->toUtf8())
                        .array();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().toObject().value("id").toString(), QStringLiteral("a"));
        QVERIFY(_fixture->log.contains("purgeSyncedData: reason=logout"));
        QCOMPARE(_fixture->secrets->values().value(passwordA), QStringLiteral("pw-a"));
        QVERIFY(!_fixture->secrets->contains(passwordB));
        // Finished once: a later start has nothing left to do.
        QVERIFY(!_fixture->secrets->contains("hub_logout_pending"));
        // A second init finds nothing pending and logs no further purge.
        const int purges = _fixture->log.count("purgeSyncedData:");
        runTask(AuthService::init());
        QCOMPARE(_fixture->log.count("purgeSyncedData:"), purges);
    }

    void anUnwritablePreferencesFileShowsJapaneseOnly()
    {
        open();
        _fixture->preferences.blockWrites();
        auto *onTop = find<SwitchControl>("alwaysOnTopSwitch");
        // Turning always-on-top on while writes are blocked shows the write-failure message. The
        // switch and the window stay as they were.
        QTest::mouseClick(onTop, Qt::LeftButton);
        QTRY_VERIFY(!shownAppMessage().isEmpty());
        QCOMPARE(shownAppMessage(),
                 QStringLiteral("設定ファイルに書き込めませんでした。"
                                "空き容量と設定フォルダの権限を確認してください。"));
        QVERIFY(isJapaneseOnly(shownAppMessage()));
        // The switch shows what is stored, and the window stays as it was.
        QVERIFY(!onTop->isChecked());
        QVERIFY(!(AppWindow::window()->windowFlags() & Qt::WindowStaysOnTopHint));
    }

    void theDeletionDialogShowsItsQuestionAndButtonsAt430()
    {
        ThemeFixture theme;
        _host->resize(430, 780);
        logIn();
        open();
        QTest::mouseClick(find<QToolButton>("deleteAccountButton"), Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        AppDialog *dialog = openDialog();
        QCoreApplication::processEvents();
        QVERIFY(dialogText(dialog).endsWith(QStringLiteral("退会を予約しますか？")));
        // All of the text is in view, the question included, and so are both buttons.
        auto *body = dialog->findChild<QScrollArea *>("AppDialogBody");
        auto *label = dialog->findChild<QLabel *>("AppDialogText");
        QCOMPARE(body->verticalScrollBar()->maximum(), 0);
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->mapTo(body->viewport(), QPoint(0, label->height())).y()
                <= body->viewport()->height());
        const QRect window(QPoint(0, 0), _host->size());
        for (QPushButton *button : dialog->findChildren<QPushButton *>("AppDialogButton"))
            QVERIFY(window.contains(
                    QRect(button->mapTo(_host.get(), QPoint(0, 0)), button->size())));
        QVERIFY(!saveScreenshot(_host.get(), "deletion-dialog-430x780").isEmpty());
        QVERIFY(pressDialogButtonAndSettle("キャンセル"));
    }

    // At the narrowest window the page fits its width, logged out and logged in: nothing
    // scrolls sideways and the account card's first line is whole.
    void thePageFitsTheNarrowestWindow_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("logged out") << false;
        QTest::newRow("logged in") << true;
    }

    void thePageFitsTheNarrowestWindow()
    {
        QFETCH(bool, loggedIn);
        ThemeFixture theme;
        // The smallest size WindowSettings allows, for both the logged-out and logged-in rows.
        _host->resize(WindowSettings::minimumSize);
        if (loggedIn)
            logIn();
        open();
        QVERIFY(!saveScreenshot(_host.get(),
                                QStringLiteral("account-360-")
                                        + QString(QTest::currentDataTag()).replace(' ', '-'))
                         .isEmpty());
        auto *scroll = _screen->findChild<QScrollArea *>("accountScroll");
        QVERIFY(scroll);
        QCoreApplication::processEvents();
        QTRY_COMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        auto *name = find<ElidedLabel>("accountName");
        QVERIFY(name);
        // The first line of the account card is whole, and so is the email when logged in.
        QVERIFY2(!name->isElided(), qPrintable(name->text()));
        if (loggedIn)
            QVERIFY(!find<ElidedLabel>("accountEmail")->isElided());
        QWidget *button = find(loggedIn ? "logoutButton" : "loginButton");
        QVERIFY(button);
        QWidget *card = find("accountCard");
        // The login or logout button lies wholly inside the account card.
        QVERIFY(card->rect().contains(QRect(button->mapTo(card, QPoint(0, 0)), button->size())));
        QWidget *content = scroll->widget();
        QVERIFY(content->width() <= scroll->viewport()->width());
        checkNoWrappedTextCut(content);
        QVERIFY(!saveScreenshot(content,
                                QStringLiteral("account-360-")
                                        + QString(QTest::currentDataTag()).replace(' ', '-')
                                        + QStringLiteral("-page"))
                         .isEmpty());
    }

    void theNameIsCutToOneLineAndItsFieldStandsOut()
    {
        ThemeFixture theme;
        _host->resize(430, 780);
        const QString longName =
                QStringLiteral("山田 太郎左衛門（株式会社アクメ商事 東京本社 営業第一部 第三課）");
        hub().setDefault("GET", userPath,
                         FakeHub::Response::json(200, QJsonObject{{"name", longName}}));
        logIn(7, longName);
        open();
        auto *name = find<QLabel>("accountName");
        QTRY_VERIFY(name->text().endsWith(QStringLiteral("…")));
        // A name too long for one line is elided with an ellipsis to under two lines' height, and
        // the tooltip keeps the whole name.
        QVERIFY(name->height() < 2 * name->fontMetrics().height());
        QCOMPARE(name->toolTip(), longName);

        QTest::mouseClick(find<QToolButton>("editNameButton"), Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        AppDialog *dialog = openDialog();
        auto *field = dialog->findChild<QLineEdit *>("nameField");
        // The whole name the hub holds, longer than a typed one may be: a save keeps it.
        QCOMPARE(field->text(), longName);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QCoreApplication::processEvents();
        // The whole field is in view: its body does not scroll.
        auto *body = dialog->findChild<QScrollArea *>("AppDialogBody");
        QCOMPARE(body->verticalScrollBar()->maximum(), 0);
        // The viewport matches the field's size, so the body holds nothing but the field.
        QCOMPARE(body->viewport()->size(), field->size());
        // The field's fill differs from the dialog's white around it.
        const QImage picture = dialog->grab().toImage();
        // The grabbed image is in device pixels, so points in widget coordinates are scaled by its
        // ratio before sampling.
        const qreal ratio = picture.devicePixelRatio();
        const QPoint inField =
                field->mapTo(dialog, QPoint(field->width() - 30, field->height() / 2));
        // The sample six pixels above the field must be white, and the one 30 pixels in from the
        // field's right edge must not be.
        const QPoint beside = field->mapTo(dialog, QPoint(field->width() / 2, -6));
        QCOMPARE(picture.pixelColor(beside * ratio), QColor(Qt::white));
        QVERIFY(picture.pixelColor(inField * ratio) != QColor(Qt::white));
        QVERIFY(!saveScreenshot(_host.get(), "name-dialog-430x780").isEmpty());
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!openDialog());
    }

    void pbxExtensionLineNeedsAStoredExtension_data()
    {
        QTest::addColumn<QString>("accounts");
        QTest::addColumn<QString>("username");
        // No list stored, no extension flagged, a URI with no user part, or a list that is not
        // JSON each hide the line.
        QTest::newRow("none stored") << ""
                                     << "<none>";
        QTest::newRow("no extension") << R"([{"id":"a","label":"A","sipUri":"sip:100@x"}])"
                                      << "<none>";
        // Of several flagged extensions the first in the list is shown, giving 201 rather than
        // 202.
        QTest::newRow("first extension")
                << R"([{"id":"a","label":"A","sipUri":"sip:100@x"},{"id":"b","label":"B","sipUri":"sip:201@x","isPbxExtension":true},{"id":"c","label":"C","sipUri":"sip:202@x","isPbxExtension":true}])"
                << "201";
        // A bare URI without scheme or host is used whole.
        QTest::newRow("bare uri")
                << R"([{"id":"b","label":"B","sipUri":"305","isPbxExtension":true}])"
                << "305";
        QTest::newRow("empty username")
                << R"([{"id":"b","label":"B","sipUri":"sip:@x","isPbxExtension":true}])"
                << "<none>";
        QTest::newRow("unreadable list") << "{not json"
                                         << "<none>";
    }

    void pbxExtensionLineNeedsAStoredExtension()
    {
        QFETCH(QString, accounts);
        if (!accounts.isEmpty())
            PreferencesStore::setString("sip_accounts_v2", accounts);
        logIn();
        open();
        // The in-memory key store answers at once: the accounts are read while the page opens.
        QTEST(text("pbxExtensionUsername"), "username");
    }

    void pbxExtensionBadgeReadsTheRegistrationAtEachRedraw_data()
    {
        QTest::addColumn<QString>("activeLabel");
        QTest::addColumn<RegistrationState>("state");
        QTest::addColumn<OrgEndpointStatus>("org");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("the active account, registered")
                << "内線" << RegistrationState::registered << OrgEndpointStatus::activeItself
                << "登録済み";
        QTest::newRow("dual registered") << "自宅" << RegistrationState::registered
                                         << OrgEndpointStatus::dualRegistered << "登録済み";
        QTest::newRow("on demand")
                << "自宅" << RegistrationState::registered << OrgEndpointStatus::onDemand
                << "常時登録は不要です（ルーム通話の発信時のみ登録します）";
        QTest::newRow("the active account, failed") << "内線" << RegistrationState::failed
                                                    << OrgEndpointStatus::activeItself << "未登録";
        QTest::newRow("nothing registered")
                << "" << RegistrationState::none << OrgEndpointStatus::notProvisioned << "未登録";
    }

    void pbxExtensionBadgeReadsTheRegistrationAtEachRedraw()
    {
        QFETCH(QString, activeLabel);
        QFETCH(RegistrationState, state);
        QFETCH(OrgEndpointStatus, org);
        PreferencesStore::setString(
                "sip_accounts_v2",
                R"([{"id":"b","label":"内線","sipUri":"sip:201@pbx.example","origin":"hub","isPbxExtension":true}])");
        // The registration state is set before the page opens. An empty label means no active
        // account, and notProvisioned leaves the org status unset.
        if (!activeLabel.isEmpty())
            SipRegistrationStatus::setActive(
                    SipEndpointInfo{activeLabel, "u", "pbx.example", "UDP"});
        SipRegistrationStatus::setState(state);
        if (org != OrgEndpointStatus::notProvisioned)
            SipRegistrationStatus::updateOrg(std::nullopt, org);
        logIn();
        open();
        QTRY_VERIFY(find("pbxBadge"));
        QTEST(find("pbxBadge")->toolTip(), "tooltip");
    }

    void feedbackUnreadBadge_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<QString>("badge");
        // A zero count hides the badge and 2.9 is cut to 2. A 500 hides it whatever its body says,
        // as does a non-JSON body, and none of them shows a message.
        QTest::newRow("none unread")
                << FakeHub::Response::json(200, QJsonObject{{"unread", 0}}) << "<none>";
        QTest::newRow("three") << FakeHub::Response::json(200, QJsonObject{{"unread", 3}}) << "3";
        QTest::newRow("fraction") << FakeHub::Response::json(200, QJsonObject{{"unread", 2.9}})
                                  << "2";
        QTest::newRow("500") << FakeHub::Response::json(500, QJsonObject{{"unread", 4}})
                             << "<none>";
        QTest::newRow("not JSON") << FakeHub::Response::raw(200, "four") << "<none>";
    }

    void feedbackUnreadBadge()
    {
        QFETCH(FakeHub::Response, response);
        hub().enqueue("GET", unreadPath, response);
        logIn();
        open();
        // The service logs each answer it read or could not read.
        QTRY_VERIFY(_fixture->log.contains("feedback-thread: 未読数"));
        QTEST(text("feedback-unread-badge"), "badge");
        QVERIFY(shownAppMessage().isEmpty());
    }

    void historyReloadsTheUnreadCountWhenItCloses()
    {
        hub().enqueue("GET", unreadPath, FakeHub::Response::json(200, QJsonObject{{"unread", 3}}));
        logIn();
        open();
        QTRY_COMPARE(text("feedback-unread-badge"), QStringLiteral("3"));
        clickRow("feedbackHistoryRow");
        QTRY_VERIFY(qobject_cast<FeedbackHistoryScreen *>(navigator()->topPage()));
        // Opening the history does not load again; closing it does, with a JSON Accept header and
        // the bearer token.
        QCOMPARE(hub().requestsTo("GET", unreadPath).size(), 1);
        Navigator::popPage(navigator()->topPage());
        QTRY_COMPARE(hub().requestsTo("GET", unreadPath).size(), 2);
        QTRY_COMPARE(text("feedback-unread-badge"), QStringLiteral("<none>"));
        const FakeHub::Request request = hub().requestsTo("GET", unreadPath).last();
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-7"));

        clickRow("feedbackRow");
        QTRY_VERIFY(qobject_cast<FeedbackScreen *>(navigator()->topPage()));
        QWidget *feedback = navigator()->topPage();
        Navigator::popPage(feedback);
        QVERIFY(Settle::untilDeleted(feedback));
        // Closing the feedback page does not reload the count.
        QCOMPARE(hub().requestsTo("GET", unreadPath).size(), 2);
        // Only the history asks again.
        clickRow("feedbackHistoryRow");
        QTRY_VERIFY(qobject_cast<FeedbackHistoryScreen *>(navigator()->topPage()));
        Navigator::popPage(navigator()->topPage());
        QVERIFY(Settle::nextRequest(hub(), "GET", unreadPath));
        QCOMPARE(hub().requestsTo("GET", unreadPath).size(), 3);
    }

    void switchesStoreAndApplyTheWindowOptions()
    {
        open();
        QWidget *window = AppWindow::window();
        QVERIFY(!find<SwitchControl>("alwaysOnTopSwitch")->isChecked());
        find<SwitchControl>("alwaysOnTopSwitch")->click();
        // Always-on-top is stored and applied to the window's flags at once, both on and off.
        QCOMPARE(PreferencesStore::getBool("always_on_top"), std::optional<bool>(true));
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(find<SwitchControl>("alwaysOnTopSwitch")->isChecked());
        find<SwitchControl>("alwaysOnTopSwitch")->click();
        QCOMPARE(PreferencesStore::getBool("always_on_top"), std::optional<bool>(false));
        QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));

        find<SwitchControl>("twoPaneSwitch")->click();
        // Two panes are stored and resize the window to 1040×720. Turning them off returns it to
        // the one-pane size for the available screen area.
        QCOMPARE(PreferencesStore::getBool("desktop_two_pane"), std::optional<bool>(true));
        QVERIFY(WindowSettings::twoPaneEnabled().value());
        QCOMPARE(window->size(), QSize(1040, 720));
        find<SwitchControl>("twoPaneSwitch")->click();
        QCOMPARE(PreferencesStore::getBool("desktop_two_pane"), std::optional<bool>(false));
        QCOMPARE(window->size(), WindowSettings::onePaneSizeFor(AppWindow::availableGeometry()));
    }

    void switchesShowTheStoredValues()
    {
        PreferencesStore::setBool("always_on_top", true);
        PreferencesStore::setBool("desktop_two_pane", true);
        // initTwoPane runs again so WindowSettings picks up the stored two-pane value before the
        // page reads it.
        WindowSettings::initTwoPane();
        open();
        QVERIFY(find<SwitchControl>("alwaysOnTopSwitch")->isChecked());
        QVERIFY(find<SwitchControl>("twoPaneSwitch")->isChecked());
    }

    void versionFooter_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("opens");
        // The current version 1.4.0 equals the latest, so the level is upToDate. A newer latest
        // version is updateAvailable with or without a store link, and an empty answer gives no
        // level and no badge.
        QTest::newRow("up to date") << QJsonObject{{"latest_version", "1.4.0"}} << "upToDate"
                                    << "";
        QTest::newRow("update with link") << QJsonObject{{"latest_version", "1.5.0"},
                                                         {"store_url", "https://store.example/app"}}
                                          << "updateAvailable"
                                          << "https://store.example/app";
        QTest::newRow("update without link")
                << QJsonObject{{"latest_version", "1.5.0"}} << "updateAvailable"
                << "";
        QTest::newRow("unknown") << QJsonObject{} << ""
                                 << "";
    }

    void versionFooter()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, level);
        QFETCH(QString, opens);
        BrowserStub browser;
        hub().setDefault("GET", versionPath, FakeHub::Response::json(200, answer));
        open();
        // The footer shows the variant's name and the current version whatever the check answers.
        QCOMPARE(text("versionLine"), QStringLiteral("Tamsel SIP  1.4.0"));
        if (level.isEmpty()) {
            QTRY_VERIFY(!find("versionBadge"));
            return;
        }
        // The status of an earlier check stays published until this page's check ends.
        QTRY_COMPARE(AppVersionService::notifier().value().updateUrl().value_or(QString()), opens);
        QTRY_COMPARE(appUpdateLevelName(AppVersionService::notifier().value().level()), level);
        QTRY_COMPARE(find("versionBadge") ? find("versionBadge")->property("level").toString()
                                          : QString(),
                     level);
        QCOMPARE(text("versionBadgeText"),
                 level == "upToDate" ? QStringLiteral("最新") : QStringLiteral("更新があります"));
        // Clicking the badge opens the store link only when the answer gave one.
        clickRow("versionBadge");
        QCOMPARE(browser.opened.size(), opens.isEmpty() ? 0 : 1);
        if (!opens.isEmpty())
            QCOMPARE(browser.opened.first(), QUrl(opens));
    }

    void linksOpenTheGuideAndTheHub_data()
    {
        QTest::addColumn<AppVariant::Value>("flavour");
        QTest::addColumn<QString>("guidePath");
        // The guide's path depends on the variant. The hub link shows the hub host and opens the
        // hub's root.
        QTest::newRow("phone") << AppVariant::sip << "/guide";
        QTest::newRow("chat") << AppVariant::chat << "/guide/chat-usage";
    }

    void linksOpenTheGuideAndTheHub()
    {
        QFETCH(AppVariant::Value, flavour);
        QFETCH(QString, guidePath);
        AppVariant::setCurrent(flavour);
        BrowserStub browser;
        open();
        clickRow("guideRow");
        find<QPushButton>("hubLink")->click();
        QCOMPARE(find<QPushButton>("hubLink")->text(), Brand::hubHost());
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened.at(0), QUrl(hub().baseUrl() + guidePath));
        QCOMPARE(browser.opened.at(1), QUrl(hub().baseUrl() + "/"));
        AppVariant::setCurrent(AppVariant::sip);
    }

    void failingBackgroundLoadsLeaveTheHeldIdentity()
    {
        // A failing profile, an unread answer that is not an object and a 503 version check all
        // leave the held identity, show no badge and no message. The unread failure is logged.
        hub().setDefault("GET", userPath, FakeHub::Response::raw(500, "<html>"));
        hub().setDefault("GET", unreadPath, FakeHub::Response::raw(200, "[]"));
        hub().setDefault("GET", versionPath, FakeHub::Response::raw(503, ""));
        logIn();
        open();
        QTRY_VERIFY(!hub().requestsTo("GET", userPath).isEmpty());
        QTRY_VERIFY(_fixture->log.contains("feedback-thread: 未読数の取得で例外: "));
        QCOMPARE(text("accountName"), QStringLiteral("山田 太郎"));
        QCOMPARE(text("accountEmail"), QStringLiteral("taro@example.com"));
        QVERIFY(!find("versionBadge"));
        QVERIFY(shownAppMessage().isEmpty());
    }

    // Pictures of the page in its main states, for a person to look at: the whole scrolled
    // content and what the window shows of it.
    void screenshots_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("logged out") << "logged-out";
        QTest::newRow("member with an extension") << "member";
        QTest::newRow("deletion scheduled") << "deletion-scheduled";
    }

    // Each state is staged before open, then the test waits for its parts to load. The
    // deletion-scheduled state also fails membership, so the retry shows beside the deletion card.
    void screenshots()
    {
        QFETCH(QString, state);
        ThemeFixture theme;
        _host->resize(430, 780);
        if (state == "logged-out") {
            hub().setDefault(
                    "GET", versionPath,
                    FakeHub::Response::json(200, QJsonObject{{"latest_version", "1.4.0"}}));
        } else if (state == "member") {
            PreferencesStore::setString(
                    "sip_accounts_v2",
                    R"([{"id":"b","label":"内線","sipUri":"sip:201@pbx.example","origin":"hub","isPbxExtension":true}])");
            SipRegistrationStatus::setActive(SipEndpointInfo{"内線", "201", "pbx.example", "UDP"});
            SipRegistrationStatus::setState(RegistrationState::registered);
            hub().setDefault("GET", membershipPath,
                             membership(true, "株式会社アクメ商事", "東京本社 営業部"));
            hub().setDefault("GET", unreadPath,
                             FakeHub::Response::json(200, QJsonObject{{"unread", 3}}));
            hub().setDefault("GET", versionPath,
                             FakeHub::Response::json(
                                     200,
                                     QJsonObject{{"latest_version", "1.5.0"},
                                                 {"store_url", "https://store.example/app"}}));
        } else {
            PreferencesStore::setString("auth_scheduled_deletion_at", "2025-03-15T12:00:00.000Z");
            PreferencesStore::setBool("always_on_top", true);
            hub().setDefault("GET", userPath,
                             FakeHub::Response::json(200,
                                                     QJsonObject{{"name", "山田 太郎"},
                                                                 {"email", "taro@example.com"},
                                                                 {"scheduled_deletion_at",
                                                                  "2025-03-15T12:00:00Z"}}));
            hub().setDefault("GET", membershipPath, FakeHub::Response::json(500, QJsonObject{}));
        }
        if (state != "logged-out")
            logIn();
        open();
        if (state == "member") {
            QTRY_COMPARE(text("organizationValue"), QStringLiteral("株式会社アクメ商事"));
            QTRY_COMPARE(text("feedback-unread-badge"), QStringLiteral("3"));
            QTRY_VERIFY(find("versionBadge"));
        } else if (state == "deletion-scheduled") {
            QTRY_VERIFY(find("membershipRetry"));
            QTRY_VERIFY(find("deletionCard"));
        } else {
            QTRY_VERIFY(find("versionBadge"));
        }
        if (state != "logged-out")
            QTRY_COMPARE(find<QToolButton>("avatar")->property("shows").toString(),
                         QStringLiteral("image"));
        QWidget *content = find("accountContent");
        QVERIFY(content);
        QVERIFY(!saveScreenshot(content, "account-" + state + "-page").isEmpty());
        QVERIFY(!saveScreenshot(_host.get(), "account-" + state + "-window-430x780").isEmpty());
    }

    void aClosedPageIgnoresLateAnswers()
    {
        logIn();
        // The answer brings a new user name, which the service takes (and announces) before
        // the closed page's request resumes.
        const QJsonObject late{{"belongs_to_organization", true},
                               {"organization", QJsonObject{{"id", 3}, {"name", "Acme"}}},
                               {"user", QJsonObject{{"name", "山田 花子"}}}};
        // The membership answer is delayed 200 ms, so the page is popped and deleted before it
        // arrives.
        hub().setDefault("GET", membershipPath, FakeHub::Response::json(200, late).withDelay(200));
        _screen = new TamselAccountScreen;
        auto pushed = navigator()->push(_screen);
        Navigator::popPage(_screen);
        QTRY_VERIFY(_screen.isNull());
        // The service still takes the new name from the late answer and signals the auth revision
        // once. The closed page shows no message for it.
        QSignalSpy taken(&AuthService::authRevision(), &RevisionNotifier::changed);
        QTRY_COMPARE(hub().requestsTo("GET", membershipPath).size(), 1);
        QTRY_COMPARE(taken.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(AuthService::userName(), std::optional<QString>("山田 花子"));
        QVERIFY(shownAppMessage().isEmpty());
    }
};

TAMSEL_TEST(TamselAccountScreenTest)
#include "tamsel_account_screen_test.moc"
