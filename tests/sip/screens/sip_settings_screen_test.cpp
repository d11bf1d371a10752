/*
 * Drives SipSettingsScreen inside a PageFixture whose FakeHub answers the page's hub requests, and
 * checks what the page shows and stores when accounts are switched, deleted, edited, added and
 * synced. Each test seeds AccountRepository first and then calls open(). open() pushes the screen
 * with a stub switch callback that records each requested account id, or "none", in _switches, and
 * waits until loading ends. The hub answers from the defaults set in init() unless a test enqueues
 * a response for a method and path. The helpers see only widgets visible within the screen, so a
 * hidden card or control reads as absent. cleanup() pops the screen, waits for its deletion and
 * drops the fixture, so no state carries into the next test.
 */
#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/page_fixture.h"
#include "support/pushed_account_record.h"
#include "support/settle.h"
#include "support/short_change_wait.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/kiosk_account.h"
#include "sip/accounts/unsaved_password_notice.h"
#include "sip/active_call_signal.h"
#include "sip/screens/sip_account_edit_screen.h"
#include "sip/screens/sip_settings_account_card.h"
#include "sip/screens/sip_settings_screen.h"
#include "sip/screens/sip_settings_switching_overlay.h"
#include "sip/screens/sync_deletion_dialog.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "sip/sync/sync_status_center.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/elided_label.h"
#include "widgets/segmented_buttons.h"
#include "widgets/switch_control.h"

#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

// Registers FakeHub::Response with the meta-type system so data-driven tests can hold it in a
// QTest column and read it back with QFETCH.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

// What a sync says of a push whose outcome its answer does not tell: not known yet, never
// failed.
const QString pushOutcomeUnknown =
        QStringLiteral("アカウントの登録がサーバーに届いたか、まだ確認できていません。"
                       "次回の同期で hub の一覧と照合します。");

// The three list endpoints are the GETs of the sync stages that init() answers by default:
// extension, organisation and personal. createPath is the POST target for pushes and, with "/<sync
// id>" appended, the path for PUT and DELETE.
const QString extensionPath = QStringLiteral("/api/me/sip-accounts/tamsel-extension");
const QString orgPath = QStringLiteral("/api/me/sip-accounts/org-distributed");
const QString personalPath = QStringLiteral("/api/me/sip-accounts/personal");
const QString createPath = QStringLiteral("/api/me/sip-accounts");
// A fixed ISO-8601 instant used both as every withOrigin account's updatedAt and as the stored
// last-sync time in the push-failure test.
const QString time1 = QStringLiteral("2026-03-01T09:00:00Z");

SipAccount account(const QString &id, const QString &label, const QString &transport = "UDP")
{
    SipAccount::Fields f;
    f.id = id;
    f.label = label;
    f.server = QStringLiteral("sip.example.jp:5070");
    f.sipUri = QStringLiteral("sip:") + id + QStringLiteral("@example.jp");
    f.sipDomain = QStringLiteral("example.jp");
    f.password = QStringLiteral("pw-") + id;
    f.transport = transport;
    return SipAccount(f);
}

// Copies all fields and marks the account as coming from the hub or organisation, with its hub
// sync id. The tests model the hidden PBX extension as an org account with pbx set to true.
SipAccount withOrigin(const SipAccount &a, AccountOrigin origin, const QString &syncId,
                      bool optOut = false, bool pbx = false)
{
    SipAccount::Fields f = a.fields();
    f.origin = origin;
    f.syncId = syncId;
    f.syncOptOut = optOut;
    f.isPbxExtension = pbx;
    f.updatedAt = QDateTime::fromString(time1, Qt::ISODate);
    return SipAccount(f);
}

// Sets only the opt-out flag and keeps the account's origin, so a run leaves it off the hub.
SipAccount optedOut(const SipAccount &a)
{
    SipAccount::Fields f = a.fields();
    f.syncOptOut = true;
    return SipAccount(f);
}

// A hub-side account record as the personal and organisation lists return it. The sync id doubles
// as the credential username, and the transport is lower case, unlike the local "UDP".
QJsonObject personalRecord(const QString &syncId, const QString &label)
{
    return QJsonObject{{"sync_id", syncId},
                       {"label", label},
                       {"server", "sip.hub.jp"},
                       {"transport", "udp"},
                       {"updated_at", time1},
                       {"credentials", QJsonObject{{"username", syncId}, {"password", "pw"}}}};
}

// Wraps records in a 200 answer under "sip_accounts". list({}) is the empty list that init()
// installs for every sync stage.
FakeHub::Response list(const QJsonArray &records)
{
    return FakeHub::Response::json(200, QJsonObject{{"sip_accounts", records}});
}

// A 201 answer to a push. The given sync id is what the hub assigns to the pushed account. The
// record's label is a placeholder that the tests do not read.
FakeHub::Response created(const QString &syncId)
{
    return FakeHub::Response::json(201, QJsonObject{{"sip_account", personalRecord(syncId, "x")}});
}

} // namespace

// The SIP settings page against a local hub and a stub account switch: the cards, switching
// with its overlay, deleting (on the hub first for synced accounts), the device-sync switch and
// "今すぐ同期" with their messages, the deletion dialog after a run, and the login rules.
class SipSettingsScreenTest : public QObject
{
    Q_OBJECT

private:
    // Built afresh in init() and dropped in cleanup(); it owns the host window, navigator, fake
    // hub, preferences and secure store.
    std::unique_ptr<PageFixture> _page;
    // A QPointer, so cleanup() can tell whether the screen still exists and Settle::untilDeleted
    // can wait for it to go.
    QPointer<SipSettingsScreen> _screen;
    // Held for the whole test from the moment open() pushes the screen.
    std::shared_ptr<PageResult> _result;
    QStringList _switches; // what the stub switch was given: an id or "none"

    // Sorts with sortAccountsForDisplay before saving, so the stored order that storedIds()
    // reports follows that sort, not the argument order. An empty active leaves no account active.
    // runTask blocks until each write has finished, so open() reads the seeded state.
    void seed(const QList<SipAccount> &accounts, const std::optional<QString> &active = {})
    {
        runTask(AccountRepository::saveAll(sortAccountsForDisplay(accounts)));
        runTask(AccountRepository::saveActiveId(active));
    }

    // The callback finishes at once, so any minimum time that a switch takes comes from the screen
    // itself. Tests therefore seed before calling open(), whose wait ends only when the first load
    // is done.
    void open()
    {
        _screen = new SipSettingsScreen([this](std::optional<SipAccount> a) -> QCoro::Task<> {
            _switches.append(a ? a->id() : QStringLiteral("none"));
            co_return;
        });
        _result = _page->push(_screen);
        QTRY_VERIFY(_screen->isVisible() && !_screen->isLoading());
    }

    // Cards hidden within the screen, such as an inactive PBX extension, are left out. The order
    // is findChildren's child order, which the display-order check in the first test compares
    // against.
    QList<SipSettingsAccountCard *> cards() const
    {
        QList<SipSettingsAccountCard *> shown;
        for (auto *card : _screen->findChildren<SipSettingsAccountCard *>()) {
            if (card->isVisibleTo(_screen))
                shown.append(card);
        }
        return shown;
    }

    // Returns nullptr while the card is not shown, so QTRY_VERIFY(!card(id)) waits for a deleted
    // account's card to go.
    SipSettingsAccountCard *card(const QString &id) const
    {
        for (auto *c : cards()) {
            if (c->account().id() == id)
                return c;
        }
        return nullptr;
    }

    // Returns the first visible widget of the type with that object name, or nullptr. Tests use
    // the nullptr to assert that a section or button is absent.
    template<typename T>
    T *shown(const QString &name) const
    {
        for (T *widget : _screen->findChildren<T *>(name)) {
            if (widget->isVisibleTo(_screen))
                return widget;
        }
        return nullptr;
    }

    // Prefers ElidedLabel's full text, so a label cut short on screen still compares whole. It
    // falls back to a plain QLabel, and to an empty string when neither exists, as for a local
    // account's empty chip.
    static QString cardText(SipSettingsAccountCard *c, const QString &name)
    {
        if (auto *e = c->findChild<ElidedLabel *>(name))
            return e->fullText();
        auto *label = c->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }

    // Reads the repository, not the widgets, so it shows what a deletion actually stored.
    QStringList storedIds() const
    {
        QStringList ids;
        for (const SipAccount &a : runTask(AccountRepository::loadAll()))
            ids.append(a.id());
        return ids;
    }

    // A null widget fails the test and returns from this helper before any click is sent.
    static void click(QWidget *widget)
    {
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Types over the field's text as an input method commits Japanese text.
    static void replaceText(QLineEdit *field, const QString &text)
    {
        // Selecting everything first makes the single commit replace the whole text instead of
        // appending to it.
        field->setFocus();
        field->selectAll();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(field, &commit);
    }

    // Drags from 10 px inside the right edge, through the middle, to 10 px from the left, pressed
    // the whole way. On a card this only opens the delete dialog; the tests check that the swipe
    // alone removes nothing.
    static void swipe(QWidget *widget)
    {
        const int y = widget->height() / 2;
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(widget->width() - 10, y));
        QTest::mouseMove(widget, QPoint(widget->width() / 2, y));
        QTest::mouseMove(widget, QPoint(10, y));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(10, y));
    }

    // The token is what the deletion test expects back as "Bearer tok-7". It returns true so that
    // callers can wrap it in QVERIFY.
    bool logIn()
    {
        AuthService::setToken(QStringLiteral("tok-7"));
        return true;
    }

    // Gives a run 8000 ms to end, enough for one that waits on several hub requests in turn.
    void waitSyncDone() { QTRY_VERIFY_WITH_TIMEOUT(!_screen->isSyncing(), 8000); }

private Q_SLOTS:
    // Each test starts with a new fixture, the SIP app variant and no recorded switches.
    void init()
    {
        _page = std::make_unique<PageFixture>();
        AppVariant::setCurrent(AppVariant::sip);
        _switches.clear();
        // Every test's hub: the membership refresh and empty sync stages unless scripted.
        _page->hub.setDefault("GET", "/api/me/organization",
                              FakeHub::Response::json(200, QJsonObject{{"organization", {}}}));
        _page->hub.setDefault("GET", extensionPath, list({}));
        _page->hub.setDefault("GET", orgPath, list({}));
        _page->hub.setDefault("GET", personalPath, list({}));
    }

    // Pops only if the screen is still alive, but always waits for its deletion. It also removes
    // the org stage's status label, which a run may register globally. The fixture goes last,
    // after the screen.
    void cleanup()
    {
        if (_screen)
            _page->navigator()->popUntilFirst();
        QVERIFY(Settle::untilDeleted(_screen));
        SyncStatusCenter::remove(SipAccountSyncCoordinator::orgStageLabel());
        _page.reset();
    }

    void cardsShowChipsInDisplayOrderWithoutTheExtension()
    {
        // Six accounts are seeded, covering local, org, synced hub, opted-out hub, PBX extension
        // and an unnamed local account, with the hub account "h" active.
        QVERIFY(logIn());
        seed({account("a", "自宅"),
              withOrigin(account("o", "代表番号"), AccountOrigin::org, "org-1"),
              withOrigin(account("h", "出張用"), AccountOrigin::hub, "p-1"),
              withOrigin(account("x", "社外"), AccountOrigin::hub, "p-2", true),
              withOrigin(account("pbx", "内線 201"), AccountOrigin::org, "ext-1", false, true),
              account("n", "")},
             QStringLiteral("h"));
        open();
        QStringList labels;
        QStringList chips;
        for (auto *c : cards()) {
            labels.append(cardText(c, "accountLabel"));
            chips.append(cardText(c, "accountOriginChipText"));
        }
        // Five cards for six accounts, because the inactive PBX extension is not listed. The
        // unnamed account shows "(名前なし)".
        QCOMPARE(labels, QStringList({"代表番号", "(名前なし)", "出張用", "社外", "自宅"}));
        // One chip per origin, in card order: org, nothing for the unnamed local account, synced
        // hub, opted-out hub, and nothing for the local account.
        QCOMPARE(chips, QStringList({"組織配信", "", "同期中", "対象外", ""}));
        QCOMPARE(cardText(card("h"), "accountActiveBadge"), "アクティブ");
        QCOMPARE(cardText(card("a"), "accountServer"), "sip.example.jp:5070  ·  UDP");
        QCOMPARE(cardText(card("a"), "accountUri"), "sip:a@example.jp");
        // The organisation's account can be chosen but not edited or swiped away.
        QVERIFY(card("o")->actions().tap);
        QVERIFY(!card("o")->actions().edit && !card("o")->actions().swipe);
        QVERIFY(shown<QWidget>("sipSyncSection"));
        QVERIFY(shown<QPushButton>("sipSyncNow"));
        QVERIFY(shown<QPushButton>("sipSettingsAdd"));
        // The screenshot must produce a file; an empty path means that capturing failed.
        QVERIFY(!_page->screenshot("sip_settings_list").isEmpty());
    }

    // At the narrowest window the logged-in page fits its width: nothing scrolls sideways,
    // and the cards, the sync section and its button lie within the page.
    void theLoggedInPageFitsTheNarrowestWindow()
    {
        QVERIFY(logIn());
        seed({account("a", "自宅"),
              withOrigin(account("o", "代表番号"), AccountOrigin::org, "org-1"),
              withOrigin(account("h", "出張用の長い名前のアカウント"), AccountOrigin::hub, "p-1"),
              withOrigin(account("x", "社外"), AccountOrigin::hub, "p-2", true)},
             QStringLiteral("h"));
        // Resizes before open(), so the page's first layout already has the minimum width.
        _page->host->resize(WindowSettings::minimumSize);
        open();
        auto *scroll = shown<QScrollArea>("sipSettingsList");
        QVERIFY(scroll);
        // Lets the pending layout run before the scroll bar's range is polled.
        QCoreApplication::processEvents();
        // A horizontal maximum of 0 means that nothing can scroll sideways.
        QTRY_COMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        const int width = scroll->viewport()->width();
        QList<QWidget *> parts;
        for (auto *c : cards())
            parts.append(c);
        parts << shown<QWidget>("sipSyncSection") << shown<QPushButton>("sipSyncNow");
        for (QWidget *part : parts) {
            QVERIFY(part);
            // Maps each part's right edge into viewport coordinates. It must not pass the
            // viewport's width, and the part's object name is printed on failure.
            const int right = part->mapTo(scroll->viewport(), QPoint(part->width(), 0)).x();
            QVERIFY2(right <= width, qPrintable(part->objectName()));
        }
        QVERIFY(!_page->screenshot("sip_settings_list_360").isEmpty());
    }

    void onlyExtensionsShowTheEmptyNoticeAndNoSyncWhileLoggedOut()
    {
        // Logged out, with only the extension stored: the screen has nothing to list, and without
        // a login there is no sync section and no add button.
        seed({withOrigin(account("pbx", "内線"), AccountOrigin::org, "ext-1", false, true)});
        open();
        QVERIFY(cards().isEmpty());
        QVERIFY(shown<QWidget>("sipSettingsEmpty"));
        QVERIFY(!shown<QPushButton>("sipSettingsAdd"));
        QVERIFY(!shown<QWidget>("sipSyncSection"));
        QVERIFY(!shown<QPushButton>("sipSyncNow"));
        QVERIFY(!_page->screenshot("sip_settings_empty").isEmpty());
    }

    void tappingSwitchesWithTheOverlayForAtLeastTheMinimum()
    {
        seed({account("a", "自宅"), account("b", "会社")}, QStringLiteral("a"));
        open();
        QElapsedTimer timer;
        timer.start();
        // The overlay, its text and the ring on the target card are checked right after the click,
        // without QTRY, so they must appear at once.
        click(card("b"));
        QVERIFY(_screen->isSwitching());
        QVERIFY(shown<SipSettingsSwitchingOverlay>("accountSwitchingOverlay"));
        QCOMPARE(shown<QLabel>("accountSwitchingText")->text(),
                 QStringLiteral("アカウントを切り替えています…"));
        QVERIFY(card("b")->findChild<QWidget *>("accountSwitchingRing"));
        // Taps on the list are swallowed while the switch runs.
        click(card("a"));
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->isSwitching(), 3000);
        // The stub switch returns at once, yet the switch lasts at least 600 ms: the overlay's
        // minimum time.
        QVERIFY2(timer.elapsed() >= 600, qPrintable(QString::number(timer.elapsed())));
        // Only "b" is recorded, which proves that the tap on "a" during the switch was swallowed.
        QCOMPARE(_switches, QStringList({"b"}));
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("b"));
        QVERIFY(!shown<SipSettingsSwitchingOverlay>("accountSwitchingOverlay"));

        // Tapping the active account leaves none active.
        timer.restart();
        // Tapping the active card is a switch to nothing: the stub gets "none", and the preference
        // key is removed rather than left empty.
        click(card("b"));
        QVERIFY(_screen->isSwitching());
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->isSwitching(), 3000);
        QVERIFY(timer.elapsed() >= 600);
        QCOMPARE(_switches, QStringList({"b", "none"}));
        QVERIFY(!AccountRepository::loadActiveId());
        QVERIFY(!PreferencesStore::contains(PreferenceKeys::sipActiveAccountId));
    }

    void loggedOutTcpAccountsAreInertAndAnActiveOneIsCleared()
    {
        // A TLS account is active while logged out; "u" is a UDP account beside it.
        seed({account("t", "TLS 回線", "TLS"), account("u", "UDP 回線")}, QStringLiteral("t"));
        open();
        // Opening the page clears the active TLS account by itself, through the switch callback.
        QTRY_COMPARE(_switches, QStringList({"none"}));
        QVERIFY(!AccountRepository::loadActiveId());
        // The inert card can still be edited and swiped away, but not tapped. Its face carries a
        // graphics effect that a live card lacks.
        QVERIFY(!card("t")->actions().tap);
        QVERIFY(card("t")->actions().edit && card("t")->actions().swipe);
        QVERIFY(card("t")->findChild<QWidget *>("accountCardFace")->graphicsEffect());
        // A click on the inert card starts no switch and records nothing more.
        click(card("t"));
        QVERIFY(!_screen->isSwitching());
        QCOMPARE(_switches, QStringList({"none"}));
    }

    // A login the key store has not told yet is no logout: the active TCP account stays chosen,
    // nothing is switched.
    void anUnknownLoginKeepsTheActiveTcpAccount()
    {
        // The scope guard resets the flag even when a failing check ends the test early, so later
        // tests see a known login state.
        AuthService::loginUnknown().setValue(true);
        const auto known = qScopeGuard([] { AuthService::loginUnknown().setValue(false); });
        seed({account("t", "TCP 回線", "TCP"), account("u", "UDP 回線")}, QStringLiteral("t"));
        open();
        QTRY_VERIFY(card("t"));
        // A clearing would have been stored before this load's turn came.
        runTask(AccountRepository::loadAll());
        QVERIFY(!_page->screenshot("sip_settings_login_unknown").isEmpty());
        QVERIFY(_switches.isEmpty());
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("t"));
    }

    // The kiosk's own account needs no login over TLS: logged out, it stays active and its card
    // is live, while a user's TLS account beside it stays inert.
    void theKioskAccountStaysActiveOverTlsLoggedOut()
    {
        // The kiosk id is a Latin-1 C string; it is seeded as the active account over TLS.
        const QString kiosk = QString::fromLatin1(kioskAccountId);
        seed({account(kiosk, "受付", "TLS"), account("t", "TLS 回線", "TLS")}, kiosk);
        open();
        QTRY_VERIFY(card(kiosk));
        QVERIFY(!card(kiosk)->findChild<QWidget *>("accountCardFace")->graphicsEffect());
        QVERIFY(card(kiosk)->actions().tap);
        QVERIFY(card("t")->findChild<QWidget *>("accountCardFace")->graphicsEffect());
        QVERIFY(!card("t")->actions().tap);
        QVERIFY(!_page->screenshot("sip_settings_kiosk_tls_logged_out").isEmpty());
        QVERIFY(_switches.isEmpty());
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>(kiosk));
    }

    // In the first half, logged in, a TLS account stays active and nothing is switched.
    void anActiveIdNamingNoAccountIsClearedWhileLoggedInItStays()
    {
        QVERIFY(logIn());
        seed({account("t", "TLS 回線", "TLS")}, QStringLiteral("t"));
        open();
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("t"));
        QVERIFY(_switches.isEmpty());
        // Closes the screen and waits for its deletion, so the next open() builds a fresh page
        // against the new state.
        _page->navigator()->popUntilFirst();
        QVERIFY(Settle::untilDeleted(_screen));

        // Clears the token to log out. The active id "gone" names no stored account, so opening
        // clears it with a switch to "none".
        AuthService::setToken(QString());
        seed({account("u", "UDP 回線")}, QStringLiteral("gone"));
        open();
        QTRY_COMPARE(_switches, QStringList({"none"}));
        QVERIFY(!AccountRepository::loadActiveId());
    }

    void deletingASyncedAccountAsksTheHubFirst()
    {
        // A hub-origin account, "h", beside an active local one.
        QVERIFY(logIn());
        seed({withOrigin(account("h", "出張用"), AccountOrigin::hub, "p-1"), account("a", "自宅")},
             QStringLiteral("a"));
        open();
        // The DELETE goes to the hub's sync id, "p-1", not the local id "h". The first attempt is
        // refused with 403.
        _page->hub.enqueue("DELETE", createPath + "/p-1",
                           FakeHub::Response::json(403, QJsonObject{{"message", "boom"}}));
        swipe(card("h"));
        QTRY_COMPARE(appDialogTitle(openAppDialog(_page->host.get())), "アカウントを削除");
        QCOMPARE(appDialogText(openAppDialog(_page->host.get())), "「出張用」を削除しますか？");
        QVERIFY(card("h")); // the swipe alone removes nothing
        QVERIFY(pressAppDialogButton(_page->host.get(), "削除"));
        QVERIFY(Settle::nextRequest(_page->hub, "DELETE", createPath + "/p-1"));
        QTRY_VERIFY(shownAppMessage().startsWith("削除に失敗しました: "));
        // A refused hub deletion keeps the account on the device, in its stored order.
        QCOMPARE(storedIds(), QStringList({"h", "a"}));

        // Accepted: the hub first, then the device.
        _page->hub.enqueue("DELETE", createPath + "/p-1", FakeHub::Response::empty(204));
        // Taken before the accepted deletion, to show that removing the account moves the
        // repository's revision forward.
        const int revisionBefore = AccountRepository::revision().value();
        swipe(card("h"));
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QVERIFY(pressAppDialogButton(_page->host.get(), "削除"));
        const auto request = Settle::nextRequest(_page->hub, "DELETE", createPath + "/p-1");
        QVERIFY(request);
        // The DELETE carries the token set by logIn() as a bearer header.
        QCOMPARE(request->header("Authorization"), "Bearer tok-7");
        QTRY_COMPARE(storedIds(), QStringList({"a"}));
        QVERIFY(AccountRepository::revision().value() > revisionBefore);
        QTRY_VERIFY(!card("h"));
        QVERIFY(_switches.isEmpty()); // another account was active
    }

    // A deletion the hub answered with a 500 or cut after reading it: not known, the account
    // stays until the hub's list tells. Gone there, it goes here too (and no later sync asks
    // about it); still there, the page says so; the list not read, the words stay.
    void aDeletionOfUnknownOutcomeAsksTheHubsList_data()
    {
        // Columns: the answer to the DELETE, the answer to the personal-list fetch that follows,
        // the expected message and the ids left stored.
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<FakeHub::Response>("list");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stored");
        const QString notKnown =
                QStringLiteral("アカウントの削除がサーバーに届いたか、まだ確認できていません。");
        // For each row, the list decides the outcome. An empty list removes the account, a list
        // still holding "p-1" keeps it with a plain "not deleted" message, and an unread list
        // (503) keeps it with the "not known" message.
        QTest::newRow("500, gone from the list") << FakeHub::Response::json(500, QJsonObject())
                                                 << list({}) << notKnown << QStringList({"a"});
        QTest::newRow("cut, still in the list")
                << FakeHub::Response::cutWith(FakeHub::Response::Cut::reset)
                << list({personalRecord("p-1", "出張用")})
                << "hub から削除されていません。もう一度お試しください。"
                << QStringList({"h", "a"});
        QTest::newRow("never answered, gone from the list")
                << FakeHub::Response::silence() << list({}) << notKnown << QStringList({"a"});
        QTest::newRow("cut, the list not read")
                << FakeHub::Response::cutWith(FakeHub::Response::Cut::fin)
                << FakeHub::Response::json(503, QJsonObject()) << notKnown
                << QStringList({"h", "a"});
    }

    void aDeletionOfUnknownOutcomeAsksTheHubsList()
    {
        QFETCH(FakeHub::Response, answer);
        QFETCH(FakeHub::Response, list);
        QFETCH(QString, message);
        QFETCH(QStringList, stored);
        ShortChangeWait shortWait; // a hub that never answers: the deletion ends at its bound
        QVERIFY(logIn());
        seed({withOrigin(account("h", "出張用"), AccountOrigin::hub, "p-1"), account("a", "自宅")},
             QStringLiteral("a"));
        open();
        _page->hub.enqueue("DELETE", createPath + "/p-1", answer);
        _page->hub.enqueue("GET", personalPath, list);
        swipe(card("h"));
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QVERIFY(pressAppDialogButton(_page->host.get(), "削除"));
        // Exactly one list fetch follows the unclear deletion.
        QTRY_COMPARE(_page->hub.requestsTo("GET", personalPath).size(), 1);
        // The fetch is unconditional, so the hub must send the list itself rather than a
        // not-modified answer.
        QVERIFY(!_page->hub.requestsTo("GET", personalPath).first().hasHeader("If-None-Match"));
        QTRY_COMPARE(storedIds(), stored);
        QTRY_COMPARE(shownAppMessage(), message);
        // The DELETE is not retried after an unclear outcome.
        QCOMPARE(_page->hub.requestsTo("DELETE", createPath + "/p-1").size(), 1);
        // The card's presence follows what stayed stored.
        QTRY_COMPARE(bool(card("h")), stored.contains("h"));
    }

    // Deleting the active account makes the first stored one active, even the organisation's
    // extension, which the list then shows.
    void deletingTheActiveAccountMovesToTheFirstStoredOne()
    {
        // Logged out, with a local account "a" active and a PBX extension stored after it.
        seed({account("a", "自宅"),
              withOrigin(account("pbx", "内線"), AccountOrigin::org, "ext-1", false, true)},
             QStringLiteral("a"));
        open();
        swipe(card("a"));
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QVERIFY(pressAppDialogButton(_page->host.get(), "削除"));
        // After the deletion the extension is first in storage, so it becomes active through the
        // switch callback.
        QTRY_COMPARE(_switches, QStringList({"pbx"}));
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("pbx"));
        // The local account's deletion sends nothing to the hub, and nothing is sent for the
        // extension either.
        QVERIFY(_page->hub.requestsTo("DELETE", createPath + "/ext-1").isEmpty());
        // The extension that took over is listed as the active line, the hub's to manage.
        QTRY_VERIFY(card("pbx"));
        QCOMPARE(cardText(card("pbx"), "accountActiveBadge"), "アクティブ");
        QVERIFY(!card("pbx")->actions().edit && !card("pbx")->actions().swipe);
        // Once the extension is active it is listed, so the empty notice stays hidden.
        QVERIFY(!shown<QWidget>("sipSettingsEmpty"));
        QVERIFY(!_page->screenshot("sip_settings_active_extension").isEmpty());
    }

    void aLoggedOutHubDeletionFailsAndKeepsTheAccount()
    {
        // Logged out, a hub account's deletion cannot reach the hub.
        seed({withOrigin(account("h", "出張用"), AccountOrigin::hub, "p-1")});
        open();
        swipe(card("h"));
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QVERIFY(pressAppDialogButton(_page->host.get(), "削除"));
        QTRY_VERIFY(shownAppMessage().startsWith("削除に失敗しました: "));
        // The message carries a reason after its prefix, not the prefix alone.
        QVERIFY(shownAppMessage().size() > QStringLiteral("削除に失敗しました: ").size());
        QCOMPARE(storedIds(), QStringList({"h"}));
        // No DELETE was sent at all: without a token the deletion fails before any request.
        QVERIFY(_page->hub.requestsTo("DELETE", createPath + "/p-1").isEmpty());
    }

    void theSyncSwitchRunsAndReportsAndOffRemovesTheKeys()
    {
        QVERIFY(logIn());
        seed({account("a", "自宅")});
        open();
        auto *toggle = shown<SwitchControl>("sipSyncSwitch");
        QVERIFY(toggle && !toggle->isChecked());
        // The hub already holds "p-9" from another device, and the local "a" is pushed and stored
        // as "p-10".
        _page->hub.enqueue("GET", personalPath, list({personalRecord("p-9", "他端末")}));
        _page->hub.enqueue("POST", createPath, created("p-10"));
        click(toggle);
        // Turning sync on begins with the personal-list fetch.
        QVERIFY(Settle::nextRequest(_page->hub, "GET", personalPath));
        waitSyncDone();
        QCOMPARE(shownAppMessage(), "同期を有効にしました。");
        QVERIFY(shown<SwitchControl>("sipSyncSwitch")->isChecked());
        QVERIFY(AccountRepository::loadSyncEnabled());
        QVERIFY(shown<QLabel>("sipSyncSubtitle")->text().startsWith("最終同期: "));
        // The local account plus the one fetched from the hub.
        QCOMPARE(cards().size(), 2);

        // Stores an ETag, so that turning sync off can be seen to remove it.
        PreferencesStore::setString(AccountRepository::syncEtagKeyFor(SyncEtagKind::personal),
                                    "\"p1\"");
        click(shown<SwitchControl>("sipSyncSwitch"));
        waitSyncDone();
        QCOMPARE(shownAppMessage(), "同期を無効にしました。");
        QVERIFY(!shown<SwitchControl>("sipSyncSwitch")->isChecked());
        // Turning off removes the sync preference rather than storing false.
        QVERIFY(!PreferencesStore::contains(PreferenceKeys::sipSyncEnabled));
        QVERIFY(!AccountRepository::loadSyncEtagFor(SyncEtagKind::personal));
        QCOMPARE(shown<QLabel>("sipSyncSubtitle")->text(),
                 "自分で追加した SIP アカウントを、他の端末（PC／スマホ）と同期します");
        QCOMPARE(cards().size(), 2); // disabling changes no account
    }

    void enablingThatFailsLeavesTheSwitchOff_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("forbidden")
                << 403 << "同期が許可されていません。組織の管理者にお問い合わせください。";
        QTest::newRow("fetchError") << 500 << "同期に失敗しました: サーバーエラー (500)";
    }

    void enablingThatFailsLeavesTheSwitchOff()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QVERIFY(logIn());
        open();
        // Set after open(), so every personal fetch of the enabling run gets this status.
        _page->hub.setDefault("GET", personalPath,
                              FakeHub::Response::json(status, QJsonObject{{"message", "no"}}));
        click(shown<SwitchControl>("sipSyncSwitch"));
        // Right after the click, the run is going and both sync controls are disabled until it
        // ends.
        QVERIFY(_screen->isSyncing());
        QVERIFY(!shown<SwitchControl>("sipSyncSwitch")->isEnabled());
        QVERIFY(!shown<QPushButton>("sipSyncNow")->isEnabled());
        waitSyncDone();
        QCOMPARE(shownAppMessage(), message);
        QVERIFY(!shown<SwitchControl>("sipSyncSwitch")->isChecked());
        // A failed enable leaves nothing stored that would turn sync on.
        QVERIFY(!PreferencesStore::contains(PreferenceKeys::sipSyncEnabled));
    }

    // What "今すぐ同期" says: nothing changed, or what changed, organisation accounts by name.
    void manualSyncSummaries_data()
    {
        QTest::addColumn<QString>("org");
        QTest::addColumn<QString>("message");
        // The org column picks the setup: empty for no change, "added" for a new org account in
        // the hub's org list, "removed" for a stored org account that the org list (empty by
        // default) no longer has.
        QTest::newRow("nothing changed") << ""
                                         << "差分はありません。";
        QTest::newRow("an organisation account added") << "added"
                                                       << "組織配信「代表番号」を追加";
        QTest::newRow("an organisation account removed") << "removed"
                                                         << "組織配信「代表番号」を削除";
    }

    void manualSyncSummaries()
    {
        QFETCH(QString, org);
        QFETCH(QString, message);
        QVERIFY(logIn());
        // Sync is already on, so "今すぐ同期" is offered and runs all stages.
        AccountRepository::saveSyncEnabled(true);
        if (org == "removed") {
            seed({withOrigin(account("a", "自宅"), AccountOrigin::hub, "p-0"),
                  withOrigin(account("o", "代表番号"), AccountOrigin::org, "org-1")});
            // The personal list matches the stored hub account, so only the org stage changes
            // something.
            _page->hub.setDefault("GET", personalPath, list({personalRecord("p-0", "自宅")}));
        }
        open();
        if (org == "added") {
            QJsonObject record = personalRecord("org-1", "代表番号");
            record.insert("origin", "org");
            // Enqueued after open(), so this org list answers the manual run.
            _page->hub.enqueue("GET", orgPath, list({record}));
        }
        click(shown<QPushButton>("sipSyncNow"));
        waitSyncDone();
        QCOMPARE(shownAppMessage(), message);
        // No accounts when nothing changed; otherwise one card, the added org account or the hub
        // account left after the org one goes.
        QCOMPARE(cards().size(), org == "" ? 0 : 1);
        if (org == "removed") {
            // Waits until the banner shows its whole text before the screenshot.
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!_page->screenshot("sip_settings_sync_removed_org").isEmpty());
        }
    }

    // A saved edit says so; the sync that follows it (device sync on) speaks only of what it
    // changed, so a synced account saved on the hub is not reported as "差分はありません。".
    void aSavedEditSaysSo_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::newRow("a local account, sync off") << false;
        QTest::newRow("a synced account, sync on") << true;
    }

    void aSavedEditSaysSo()
    {
        QFETCH(bool, synced);
        QVERIFY(logIn());
        // Both accounts are hub-synced in the synced row and local in the other; "b" is active, so
        // the edit of "h" causes no switch.
        const SipAccount stored = synced
                ? withOrigin(account("h", "出張用"), AccountOrigin::hub, "p-1")
                : account("h", "出張用");
        const SipAccount other = synced
                ? withOrigin(account("b", "会社"), AccountOrigin::hub, "p-2")
                : account("b", "会社");
        seed({stored, other}, QStringLiteral("b"));
        if (synced) {
            AccountRepository::saveSyncEnabled(true);
            // The hub's list already matches the stored accounts, so the run after the save finds
            // nothing to add. The PUT answers the edit's upload of "p-1".
            _page->hub.setDefault(
                    "GET", personalPath,
                    list({personalRecord("p-1", "出張用"), personalRecord("p-2", "会社")}));
            _page->hub.enqueue(
                    "PUT", createPath + "/p-1",
                    FakeHub::Response::json(
                            200, QJsonObject{{"sip_account", personalRecord("p-1", "出張用")}}));
        }
        open();
        // The card's edit button pushes the edit screen onto the navigator.
        click(card("h")->findChild<QToolButton *>("accountEdit"));
        QTRY_VERIFY(qobject_cast<SipAccountEditScreen *>(_page->navigator()->topPage()));
        QWidget *edit = _page->navigator()->topPage();
        replaceText(edit->findChild<QLineEdit *>("accountDisplayName"), "山田 花子");
        click(edit->findChild<QPushButton *>("accountSave"));
        // A successful save pops the edit page, which is then deleted.
        QVERIFY(Settle::untilDeleted(edit));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("保存しました"));
        if (synced) {
            QTRY_VERIFY(!_page->hub.requestsTo("GET", personalPath).isEmpty());
            waitSyncDone();
            // The sync that follows, having changed nothing else, leaves the save message in
            // place.
            QCOMPARE(shownAppMessage(), QStringLiteral("保存しました"));
        }
        // The new display name reached the store.
        for (const SipAccount &after : runTask(AccountRepository::loadAll())) {
            if (after.id() == "h")
                QCOMPARE(after.displayName(), "山田 花子");
        }
        if (synced) {
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!_page->screenshot("sip_settings_saved").isEmpty());
        }
    }

    void manualSyncCountsAdditionsAndFailedPushes()
    {
        QVERIFY(logIn());
        AccountRepository::saveSyncEnabled(true);
        seed({account("a", "自宅")});
        open();
        // Two hub accounts to add, and the local "a" to push, whose POST gets a 500.
        _page->hub.enqueue(
                "GET", personalPath,
                list({personalRecord("p-1", "他端末 1"), personalRecord("p-2", "他端末 2")}));
        _page->hub.enqueue("POST", createPath,
                           FakeHub::Response::json(500, QJsonObject{{"message", "down"}}));
        click(shown<QPushButton>("sipSyncNow"));
        waitSyncDone();
        // A 500 may come from something in front of a hub that stored the push: not known.
        QCOMPARE(shownAppMessage(), "2 件追加、1 件は確認待ち: " + pushOutcomeUnknown);
        // The local account plus the two fetched ones.
        QCOMPARE(cards().size(), 3);
        // Its card tells the same: a push not known yet, until the hub's list has told.
        QTRY_COMPARE(card("a")->findChild<QLabel *>("accountOriginChipText")->text(),
                     QStringLiteral("登録確認中"));
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!_page->screenshot("sip_settings_push_not_known").isEmpty());
        // A run with a failed push is no sync yet: the time stays unset.
        QCOMPARE(shown<QLabel>("sipSyncSubtitle")->text(), "未同期");

        // The hub had stored it: the next sync finds it in the hub's list and says that it is
        // the hub's now, pushing nothing again.
        const QJsonObject stored =
                pushedAccountRecord(_page->hub.requestsTo("POST", createPath).first(), "p-3");
        _page->hub.enqueue("GET", personalPath,
                           list({personalRecord("p-1", "他端末 1"),
                                 personalRecord("p-2", "他端末 2"), stored}));
        click(shown<QPushButton>("sipSyncNow"));
        waitSyncDone();
        // The next run links the pending account to the hub's record instead of pushing it again.
        QCOMPARE(shownAppMessage(), QStringLiteral("1 件を hub に登録"));
        // Still one POST: the account found in the list is not pushed a second time.
        QCOMPARE(_page->hub.requestsTo("POST", createPath).size(), 1);
        QCOMPARE(cards().size(), 3);
        QTRY_COMPARE(card("a")->findChild<QLabel *>("accountOriginChipText")->text(),
                     QStringLiteral("同期中"));
    }

    // Turning sync on, or syncing by hand, while the hub's answers to the pushes tell nothing of
    // what it stored (a 500, an answer too large to read): the screen says how many failed and
    // that they are looked for at the next sync, and the time of the last sync stays where it
    // was.
    void aRunWhosePushesFailKeepsTheLastSyncTime_data()
    {
        QTest::addColumn<bool>("enabling");
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<QString>("message");
        const FakeHub::Response serverError =
                FakeHub::Response::json(500, QJsonObject{{"message", "Server Error"}});
        // A 17 MiB body, enough to exceed the size of answer the client reads.
        const FakeHub::Response tooLarge = FakeHub::Response::largeBody(17 * 1024 * 1024);
        // "2 件" because both seeded local accounts are pushed and neither outcome is known.
        const QString message = "2 件は確認待ち: " + pushOutcomeUnknown;
        QTest::newRow("enable, 500") << true << serverError << message;
        QTest::newRow("enable, too large") << true << tooLarge << message;
        QTest::newRow("now, 500") << false << serverError << message;
        QTest::newRow("now, too large") << false << tooLarge << message;
    }

    void aRunWhosePushesFailKeepsTheLastSyncTime()
    {
        QFETCH(bool, enabling);
        QFETCH(FakeHub::Response, answer);
        QFETCH(QString, message);
        QVERIFY(logIn());
        const QDateTime before = QDateTime::fromString(time1, Qt::ISODate);
        // The last-sync time that the failed run must leave unchanged.
        AccountRepository::saveLastSyncedAt(before);
        // Only the manual rows need sync on beforehand; the enabling rows turn it on through the
        // switch.
        if (!enabling)
            AccountRepository::saveSyncEnabled(true);
        seed({account("a", "自宅"), account("b", "会社")});
        open();
        // Every push of the run gets the same answer.
        _page->hub.setDefault("POST", createPath, answer);
        // The cast gives both branches of the conditional one pointer type.
        click(enabling ? static_cast<QWidget *>(shown<SwitchControl>("sipSyncSwitch"))
                       : shown<QPushButton>("sipSyncNow"));
        waitSyncDone();
        QCOMPARE(shownAppMessage(), message);
        // Both accounts were pushed: one unclear answer does not stop the next push.
        QCOMPARE(_page->hub.requestsTo("POST", createPath).size(), 2);
        QCOMPARE(AccountRepository::loadLastSyncedAt(), std::optional<QDateTime>(before));
        QCOMPARE(shown<QLabel>("sipSyncSubtitle")->text(), formatLastSyncedSubtitle(before));
        // The hub answered the fetch: sync is on, and the next run pushes again.
        QVERIFY(AccountRepository::loadSyncEnabled());
        QVERIFY(shown<SwitchControl>("sipSyncSwitch")->isChecked());
        // One screenshot, only for the enabling row with the oversized answer.
        if (enabling && QByteArray(QTest::currentDataTag()).endsWith("too large"))
            QVERIFY(!_page->screenshot("sip_settings_push_failed").isEmpty());
    }

    // The same fault in the same words on every hub request of the page: a delete, the fetch of
    // a run, and the fetch of turning sync on.
    void anAnswerTooLargeReadsTheSameOnEveryRequest_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        // A delete answered so is not known to have failed: the hub's list tells (here it no
        // longer has the account).
        QTest::newRow("delete") << "delete"
                                << "アカウントの削除がサーバーに届いたか、まだ確認できていません。";
        QTest::newRow("sync now") << "now"
                                  << "同期に失敗しました: サーバーの応答が大きすぎます。";
        QTest::newRow("enable") << "enable"
                                << "同期に失敗しました: サーバーの応答が大きすぎます。";
    }

    void anAnswerTooLargeReadsTheSameOnEveryRequest()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        QVERIFY(logIn());
        const FakeHub::Response tooLarge = FakeHub::Response::largeBody(17 * 1024 * 1024);
        // Only the manual run needs sync on beforehand.
        if (action == "now")
            AccountRepository::saveSyncEnabled(true);
        seed({withOrigin(account("h", "出張用"), AccountOrigin::hub, "p-1")});
        open();
        // The oversized DELETE answer leaves the outcome unknown. The default empty personal list
        // then shows that "p-1" is gone, so the account is removed here.
        if (action == "delete") {
            _page->hub.enqueue("DELETE", createPath + "/p-1", tooLarge);
            swipe(card("h"));
            QTRY_VERIFY(openAppDialog(_page->host.get()));
            QVERIFY(pressAppDialogButton(_page->host.get(), "削除"));
            QTRY_COMPARE(shownAppMessage(), message);
            QTRY_COMPARE(storedIds(), QStringList());
            return;
        }
        // Here the fetch itself is oversized, so the run ends before any push.
        _page->hub.enqueue("GET", personalPath, tooLarge);
        click(action == "now" ? static_cast<QWidget *>(shown<QPushButton>("sipSyncNow"))
                              : shown<SwitchControl>("sipSyncSwitch"));
        waitSyncDone();
        QCOMPARE(shownAppMessage(), message);
        // A failed fetch keeps the account and stores no last-sync time.
        QCOMPARE(storedIds(), QStringList({"h"}));
        QVERIFY(!AccountRepository::loadLastSyncedAt());
    }

    void deletionCandidatesAreDecidedInTheDialog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("optedOut");
        // Rows: "あとで" keeps the account unchanged; "決定" with the default choice keeps it and opts
        // it out; "削除する" selects deletion and then confirms with "決定".
        QTest::newRow("later") << "あとで" << QStringList({"gone", "keep"}) << false;
        QTest::newRow("decide, keep") << "決定" << QStringList({"gone", "keep"}) << true;
        QTest::newRow("decide, delete") << "削除する" << QStringList({"keep"}) << false;
    }

    void deletionCandidatesAreDecidedInTheDialog()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, stored);
        QFETCH(bool, optedOut);
        QVERIFY(logIn());
        AccountRepository::saveSyncEnabled(true);
        // "gone" is an unnamed, active hub account that the hub's empty list no longer has, which
        // makes it a deletion candidate. "keep" is local and is pushed as "p-keep".
        seed({withOrigin(account("gone", ""), AccountOrigin::hub, "p-gone"),
              account("keep", "自宅")},
             QStringLiteral("gone"));
        open();
        _page->hub.enqueue("GET", personalPath, list({}));
        _page->hub.enqueue("POST", createPath, created("p-keep"));
        click(shown<QPushButton>("sipSyncNow"));
        QTRY_COMPARE_WITH_TIMEOUT(appDialogTitle(openAppDialog(_page->host.get())),
                                  "hub から削除されたアカウント", 8000);
        AppDialog *dialog = openAppDialog(_page->host.get());
        // The candidate is unnamed, so the dialog names it "(名前なし)".
        QCOMPARE(dialog->findChild<ElidedLabel *>("syncDeletionLabel")->fullText(), "(名前なし)");
        // A click beside the dialog does not close it.
        QTest::mouseClick(_page->host.get(), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(openAppDialog(_page->host.get()));
        if (answer == "削除する") {
            auto *segments = dialog->findChild<SegmentedButtons *>("syncDeletionChoice");
            // Clicks the segment whose text is "削除する"; the selection reads back as "delete".
            for (QToolButton *b : segments->findChildren<QToolButton *>()) {
                if (b->text() == "削除する")
                    click(b);
            }
            QCOMPARE(segments->selected(), "delete");
            // A chosen deletion still takes effect only when "決定" is pressed.
            answer = "決定";
        }
        if (answer == "決定")
            QVERIFY(!PageFixture::screenshotOf(_page->host.get(), "sync_deletion_dialog")
                             .isEmpty());
        QVERIFY(pressAppDialogButton(_page->host.get(), answer));
        waitSyncDone();
        QCOMPARE(storedIds(), stored);
        const QList<SipAccount> accounts = runTask(AccountRepository::loadAll());
        if (stored.contains("gone")) {
            // "gone" sorts first in storage, so accounts.first() is the candidate whose opt-out
            // flag and hub origin are checked.
            QCOMPARE(accounts.first().syncOptOut(), optedOut);
            QCOMPARE(accounts.first().origin(), AccountOrigin::hub);
            QVERIFY(_switches.isEmpty());
        } else {
            // The deleted account was active: the first one left takes its place.
            QCOMPARE(_switches, QStringList({"keep"}));
            QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("keep"));
        }
    }

    void aSyncWhileOpenSurvivesAnEditOfAnotherAccount()
    {
        QVERIFY(logIn());
        AccountRepository::saveSyncEnabled(true);
        // Kept out of the sync, so that no run pushes it.
        seed({optedOut(account("a", "自宅"))}, QStringLiteral("a"));
        open();
        // Every personal fetch lists "p-2", an account from another device.
        _page->hub.setDefault("GET", personalPath, list({personalRecord("p-2", "他端末")}));
        // A background sync (the shell's, say) stores a new account while the page is open.
        const SyncRunResult run = runTask(SipAccountSyncCoordinator::runOnce());
        QCOMPARE(run.status, SyncRunStatus::ok);
        QTRY_COMPARE(cards().size(), 2); // the list follows the store

        click(card("a")->findChild<QToolButton *>("accountEdit"));
        QTRY_VERIFY(qobject_cast<SipAccountEditScreen *>(_page->navigator()->topPage()));
        QWidget *edit = _page->navigator()->topPage();
        // While the edit page is open, another write adds an account.
        QList<SipAccount> now = runTask(AccountRepository::loadAll());
        now.append(account("late", "後から"));
        runTask(AccountRepository::saveAll(now));
        // The edit renames "a" while another account was stored after the edit page had opened.
        auto *label = edit->findChild<QLineEdit *>("accountLabel");
        replaceText(label, "自宅（改）");
        click(edit->findChild<QPushButton *>("accountSave"));
        QVERIFY(Settle::untilDeleted(edit));
        waitSyncDone();
        QStringList labels;
        for (const SipAccount &a : runTask(AccountRepository::loadAll()))
            labels.append(a.label());
        labels.sort();
        // Sorted, so the check does not depend on stored order. It shows that the save kept the
        // late account and the synced one beside the renamed "a".
        QCOMPARE(labels, QStringList({"他端末", "後から", "自宅（改）"}));
        QTRY_COMPARE(cards().size(), 3);
    }

    // A saved edit of the active account's registration settings switches to it again under
    // the overlay, which says it connects with the new settings (during a call it is only
    // handed on, without it); a new label, or an edit of another account, does not.
    void editingTheActiveAccountRegistersItAgain_data()
    {
        // Columns: the card edited, the form field changed, its new text, the switches expected,
        // and whether a call is in progress.
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<bool>("duringCall");
        QTest::newRow("active, password") << "a"
                                          << "accountPassword"
                                          << "neu" << QStringList{"a"} << false;
        QTest::newRow("active, password, during a call") << "a"
                                                         << "accountPassword"
                                                         << "neu" << QStringList{"a"} << true;
        QTest::newRow("active, port") << "a"
                                      << "accountPort"
                                      << "5080" << QStringList{"a"} << false;
        QTest::newRow("active, label") << "a"
                                       << "accountLabel"
                                       << "Home" << QStringList() << false;
        QTest::newRow("other, password") << "b"
                                         << "accountPassword"
                                         << "neu" << QStringList() << false;
    }

    void editingTheActiveAccountRegistersItAgain()
    {
        QFETCH(QString, edited);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QStringList, switches);
        QFETCH(bool, duringCall);
        // The scope guard ends the call even when a check fails, so later tests see no call.
        ActiveCallSignal::active().setValue(duringCall);
        const auto callOver = qScopeGuard([] { ActiveCallSignal::active().setValue(false); });
        seed({account("a", "自宅"), account("b", "会社")}, QStringLiteral("a"));
        open();
        click(card(edited)->findChild<QToolButton *>("accountEdit"));
        QTRY_VERIFY(qobject_cast<SipAccountEditScreen *>(_page->navigator()->topPage()));
        QWidget *edit = _page->navigator()->topPage();
        auto *line = edit->findChild<QLineEdit *>(field);
        // Selecting all first makes keyClicks replace the field's text.
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, text);
        click(edit->findChild<QPushButton *>("accountSave"));
        QVERIFY(Settle::untilDeleted(edit));
        // During a call the overlay stays hidden, and the switch handed to the callback is the
        // only trace.
        if (duringCall) {
            // The settings wait for the end of the call: nothing switches now, no overlay.
            QTRY_COMPARE(_switches, switches);
            QVERIFY(!_screen->isSwitching());
            QVERIFY(!_screen->findChild<SipSettingsSwitchingOverlay *>()->isVisible());
        } else if (!switches.isEmpty()) {
            // The account stays the one it was: the overlay says what it does.
            QTRY_VERIFY(_screen->isSwitching());
            // A re-registration uses different words on its overlay from an account change.
            QCOMPARE(shown<QLabel>("accountSwitchingText")->text(),
                     QStringLiteral("新しい設定で接続しています…"));
            if (field == "accountPort")
                QVERIFY(!_page->screenshot("sip_settings_connecting_anew").isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->isSwitching(), 3000);
        QCOMPARE(_switches, switches);
        // The same account stays active in every row.
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
        // A changed password reaches the store for the account that was edited.
        for (const SipAccount &stored : runTask(AccountRepository::loadAll())) {
            if (stored.id() == edited && field == "accountPassword")
                QCOMPARE(stored.password(), text);
        }
    }

    // Preferences that cannot be written (a read-only folder, a full disk): the edit page stays
    // with the edit in its form and says why; once the folder is writable the same save goes
    // through.
    void anEditThatCannotBeStoredStaysInItsForm()
    {
        seed({account("a", "自宅")}, QStringLiteral("a"));
        open();
        click(card("a")->findChild<QToolButton *>("accountEdit"));
        QTRY_VERIFY(qobject_cast<SipAccountEditScreen *>(_page->navigator()->topPage()));
        QPointer<QWidget> edit = _page->navigator()->topPage();
        auto *label = edit->findChild<QLineEdit *>("accountLabel");
        replaceText(label, "自宅（改）");

        // Writes are blocked after the edit is typed and before it is saved.
        _page->preferences.blockWrites();
        click(edit->findChild<QPushButton *>("accountSave"));
        QTRY_VERIFY(!shownAppMessage().isEmpty());
        QCOMPARE(shownAppMessage(),
                 QStringLiteral("アカウントを保存できませんでした: 設定ファイルに書き込めません"
                                "でした。空き容量と設定フォルダの権限を確認してください。"));
        // The failed save leaves the edit page on top with the typed label still in its field.
        QVERIFY(edit && _page->navigator()->topPage() == edit);
        QCOMPARE(label->text(), QStringLiteral("自宅（改）"));
        // The failure is logged with its context, and no uncaught error appears in the log.
        QVERIFY(_page->log.contains(
                "SipAccountEditScreen._save: アカウントを保存できませんでした"));
        QVERIFY(!_page->log.contains("Uncaught zone error"));
        QTest::qWait(300); // the banner slides in over 220 ms
        QVERIFY(!_page->screenshot("sip_account_edit_save_failed").isEmpty());

        // Writes are allowed again and the store is reopened at the same path before the same save
        // is retried.
        _page->preferences.allowWrites();
        PreferencesStore::openAt(_page->preferences.path());
        click(edit->findChild<QPushButton *>("accountSave"));
        QVERIFY(Settle::untilDeleted(edit));
        // The retried save stored the new label, and the card shows it.
        QCOMPARE(runTask(AccountRepository::loadAll()).first().label(),
                 QStringLiteral("自宅（改）"));
        QTRY_COMPARE(cardText(card("a"), "accountLabel"), QStringLiteral("自宅（改）"));
    }

    // The same unwritable preferences for a switch and a deletion: each says why, and the list
    // shows what is stored, the active account with its badge and every password kept.
    void aSwitchOrDeletionThatCannotBeStoredShowsWhatIsStored()
    {
        seed({account("a", "会社"), account("b", "自宅")}, QStringLiteral("a"));
        open();
        // One stored secret per account password; the failed deletion must leave both.
        const QHash<QString, QString> secretsBefore = _page->secrets->values();
        QCOMPARE(secretsBefore.size(), 2);
        const QString unwritable = QStringLiteral("設定ファイルに書き込めませんでした。空き容量と設"
                                                  "定フォルダの権限を確認してください。");
        _page->preferences.blockWrites();

        // The stub switch is never called, because storing the new active id fails first.
        click(card("b"));
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->isSwitching(), 3000);
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("アカウントを切り替えられませんでした: ") + unwritable);
        QVERIFY(_switches.isEmpty());
        QCOMPARE(cardText(card("a"), "accountActiveBadge"), QStringLiteral("アクティブ"));
        QCOMPARE(cardText(card("b"), "accountActiveBadge"), QString());
        QTest::qWait(300); // the banner slides in over 220 ms
        QVERIFY(!_page->screenshot("sip_settings_switch_not_stored").isEmpty());

        // Deleting the active account fails as well; the card, the badge and the password all
        // stay.
        swipe(card("a"));
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QVERIFY(pressAppDialogButton(_page->host.get(), "削除"));
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("アカウントを削除できませんでした: ") + unwritable);
        QVERIFY(card("a") && card("b"));
        QCOMPARE(cardText(card("a"), "accountActiveBadge"), QStringLiteral("アクティブ"));
        QCOMPARE(_page->secrets->values(), secretsBefore);
        QVERIFY(_switches.isEmpty());

        _page->preferences.allowWrites();
        PreferencesStore::openAt(_page->preferences.path());
        // Once the store is reopened, the stored ids and the active account are unchanged.
        QCOMPARE(storedIds(), QStringList({"a", "b"}));
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("a"));
    }

    // Adds an account through the edit page, opened from `button` of the settings page.
    void addThroughTheForm(QWidget *button, const QString &label, const QString &user)
    {
        click(button);
        QTRY_VERIFY(qobject_cast<SipAccountEditScreen *>(_page->navigator()->topPage()));
        QWidget *edit = _page->navigator()->topPage();
        // The label goes in as an input-method commit, as Japanese text would; host, user and
        // password are typed key by key.
        QInputMethodEvent commit;
        commit.setCommitString(label);
        QCoreApplication::sendEvent(edit->findChild<QLineEdit *>("accountLabel"), &commit);
        QTest::keyClicks(edit->findChild<QLineEdit *>("accountServerHost"), "pbx.example.jp");
        QTest::keyClicks(edit->findChild<QLineEdit *>("accountUser"), user);
        QTest::keyClicks(edit->findChild<QLineEdit *>("accountPassword"), "secret");
        click(edit->findChild<QPushButton *>("accountSave"));
        QVERIFY(Settle::untilDeleted(edit));
    }

    void addingStoresMakesActiveAndSyncs()
    {
        QVERIFY(logIn());
        open();
        // With no accounts, the add button shown is the one in the empty notice.
        addThroughTheForm(shown<QPushButton>("sipSettingsEmptyAdd"), "会社", "1001");
        QTRY_COMPARE(cards().size(), 1);
        const SipAccount added = runTask(AccountRepository::loadAll()).first();
        QCOMPARE(added.label(), "会社");
        // The URI is built from the user and the server host typed in the form.
        QCOMPARE(added.sipUri(), "sip:1001@pbx.example.jp");
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>(added.id()));
        QVERIFY(_switches.isEmpty()); // the phone screen follows the store's revision
        QVERIFY(_page->hub.requestsTo("GET", personalPath).isEmpty()); // sync is off
    }

    // A password the key store does not take is told at every save that leaves it so, and stays
    // told beside what the sync run after the save says.
    void anUnsavedPasswordStaysToldBesideTheRunThatFollows()
    {
        QVERIFY(logIn());
        AccountRepository::saveSyncEnabled(true);
        // The secure store keeps passwords in memory only, so each save reports the
        // unsaved-password notice.
        _page->secrets->setMode(MemorySecureStore::Mode::memoryOnly);
        open();
        const QStringList labels{"会社", "自宅"};
        for (int at = 0; at < labels.size(); ++at) {
            // Each add gets its own push answer, "p-0" and then "p-1".
            _page->hub.enqueue("POST", createPath, created("p-" + QString::number(at)));
            // The first add comes from the empty notice and the second from the list's add button.
            QWidget *add = at == 0 ? shown<QPushButton>("sipSettingsEmptyAdd")
                                   : shown<QWidget>("sipSettingsAdd");
            addThroughTheForm(add, labels.at(at), "100" + QString::number(at));
            // The notice comes first, then a newline, then the run's summary.
            QTRY_COMPARE(shownAppMessage(), UnsavedPasswordNotice::text() + "\n1 件を hub に登録");
            // The hub lists what it stored: the next run finds no account gone.
            _page->hub.setDefault("GET", personalPath, list({personalRecord("p-0", "x")}));
        }
        // Both added accounts were pushed, one per run.
        QCOMPARE(_page->hub.requestsTo("POST", createPath).size(), 2);
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!_page->screenshot("sip_settings_unsaved_password_synced").isEmpty());
    }

    // A run that leaves an account off the hub because its password is not known names it: it
    // never reads as in sync.
    void anAccountNotPushedForWantOfItsPasswordIsNamed()
    {
        QVERIFY(logIn());
        AccountRepository::saveSyncEnabled(true);
        seed({account("a", "自宅")});
        // The key store is restarted with reading a's password refused, so the run cannot build a
        // push for it.
        _page->restartKeyStore();
        _page->secrets->answer("read", AccountRepository::passwordKeyFor("a"),
                               MemorySecureStore::Failure::refused);
        open();
        QTRY_VERIFY(card("a"));
        click(shown<QPushButton>("sipSyncNow"));
        waitSyncDone();
        // The message names the account by its label.
        QCOMPARE(shownAppMessage(),
                 "パスワードが分からないため、hub に登録していないアカウントがあります: 「自宅」");
        // No POST at all for the account without a password.
        QVERIFY(_page->hub.requestsTo("POST", createPath).isEmpty());
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!_page->screenshot("sip_settings_not_pushed").isEmpty());
    }

    void formatsTheLastSyncedTime()
    {
        // No time yields the "未同期" subtitle.
        QCOMPARE(formatLastSyncedSubtitle(std::nullopt), "未同期");
        const QDateTime local(QDate(2025, 3, 7), QTime(9, 5));
        QCOMPARE(formatLastSyncedSubtitle(local), "最終同期: 2025-03-07 09:05");
        // The same instant given in UTC formats identically, so the subtitle shows local time.
        QCOMPARE(formatLastSyncedSubtitle(local.toUTC()), "最終同期: 2025-03-07 09:05");
    }
};

// Registers the class with the suite's test registry, and the moc include supplies its meta-object
// code.
TAMSEL_TEST(SipSettingsScreenTest)

#include "sip_settings_screen_test.moc"
