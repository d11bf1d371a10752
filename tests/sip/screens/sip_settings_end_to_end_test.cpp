#include "support/fake_hub.h"
#include "support/kamailio_server.h"
#include "support/memory_secure_store.h"
#include "support/scripted_connectivity_source.h"
#include "support/settle.h"
#include "support/started_app_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "sip/accounts/account_repository.h"
#include "sip/engine/install_default_sip_engine.h"
#include "sip/screens/sip_account_edit_screen.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/screens/sip_settings_account_card.h"
#include "sip/screens/sip_settings_screen.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Reaches the account switch that the phone screen hands to the settings page.
struct SIPHomeScreenProbe
{
    static QCoro::Task<> switchAccount(SIPHomeScreen *screen, std::optional<SipAccount> account)
    {
        return screen->_onActiveAccountChanged(std::move(account));
    }
};

namespace {

constexpr int registrationWaitMs = 15000;

void click(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void type(QWidget *page, const QString &field, const QString &text)
{
    auto *edit = page->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setFocus();
    const bool latin =
            std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    if (latin) {
        QTest::keyClicks(edit, text);
        return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(edit, &commit);
}

} // namespace

using StartedApp::cards;
using StartedApp::logText;
using StartedApp::phone;
using StartedApp::registered;

// The settings pages in the application as users start it, with the real engine against
// kamailio on 127.0.0.1: an account added on the form registers, and switching to it through
// its card registers it again.
class SipSettingsEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

    // Opens the settings page over the phone screen, as its settings entry does, and adds alice
    // on the account form; `settings` is the page once the form has gone. Answers the page's
    // push, to be held while the page is open.
    QCoro::Task<QVariant> addAliceOnTheForm(Navigator *navigator, SipSettingsScreen **settings)
    {
        SIPHomeScreen *home = phone();
        auto *page = new SipSettingsScreen([home](std::optional<SipAccount> account) {
            return SIPHomeScreenProbe::switchAccount(home, std::move(account));
        });
        QCoro::Task<QVariant> pushed = navigator->push(page);
        if (!QTest::qWaitFor([page] { return page->isVisible() && !page->isLoading(); }))
            return pushed;
        click(page->findChild<QPushButton *>("sipSettingsEmptyAdd"));
        if (!QTest::qWaitFor([navigator] {
                return qobject_cast<SipAccountEditScreen *>(navigator->topPage());
            }))
            return pushed;
        QWidget *form = navigator->topPage();
        type(form, "accountLabel", "受付");
        type(form, "accountServerHost", KamailioServer::domain());
        type(form, "accountPort", QString::number(_server->sipPort()));
        type(form, "accountUser", "alice");
        type(form, "accountPassword", "alicepw");
        click(form->findChild<QPushButton *>("accountSave"));
        if (Settle::untilDeleted(form))
            *settings = page;
        return pushed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        startRegistrar({{"alice", "alicepw"}});
        startHub();
    }

    void cleanupTestCase() { stopRegistrar(); }
    void init() { prepareHome(); }
    void cleanup() { resetApp(); }

    void anAccountAddedOnTheFormRegistersAndSwitchesBack()
    {
        startApp();
        QVERIFY(!registered());

        Navigator *navigator = navigatorKey();
        QVERIFY(navigator);
        SipSettingsScreen *settings = nullptr;
        auto pushed = addAliceOnTheForm(navigator, &settings);
        QVERIFY(settings);

        // The first account becomes active, and the phone screen registers it from the store.
        QTRY_COMPARE(cards(settings).size(), 1);
        const SipAccount added = runTask(AccountRepository::loadAll()).first();
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>(added.id()));
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        // A tap on the active card leaves none active; the next one switches to it again.
        click(cards(settings).first());
        QVERIFY(QTest::qWaitFor([&] { return !settings->isSwitching(); }, registrationWaitMs));
        QVERIFY(!AccountRepository::loadActiveId());
        QTRY_VERIFY(!registered());
        click(cards(settings).first());
        QVERIFY(settings->isSwitching());
        QVERIFY(QTest::qWaitFor([&] { return !settings->isSwitching(); }, registrationWaitMs));
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>(added.id()));
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        // The password lives in the key store only.
        QCOMPARE(_secrets->values().value(AccountRepository::passwordKeyFor(added.id())),
                 "alicepw");
        QFile preferences(PreferencesStore::filePath());
        QVERIFY(preferences.open(QIODevice::ReadOnly));
        const QByteArray stored = preferences.readAll();
        QVERIFY(stored.contains("sip:alice@127.0.0.1"));
        QVERIFY(!stored.contains("alicepw"));
        QVERIFY(!logText().isEmpty());
        QVERIFY(!logText().contains("alicepw"));
        navigator->popUntilFirst();
    }

    // The key store refuses the new account's password: this run registers with the password it
    // was given; the next start, with a key store that answers, sends kamailio nothing for it
    // (no REGISTER without its credentials) and says why: a refused write is known not to have
    // stored it, so the password is missing (not a save left unsettled).
    void aPasswordTheKeyStoreRefusedIsNotSentEmptyAtTheNextStart()
    {
        _secrets->answer("write", "*", MemorySecureStore::Failure::refused);
        startApp();
        Navigator *navigator = navigatorKey();
        QVERIFY(navigator);
        SipSettingsScreen *settings = nullptr;
        auto pushed = addAliceOnTheForm(navigator, &settings);
        QVERIFY(settings);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
        const SipAccount added = runTask(AccountRepository::loadAll()).first();
        QVERIFY(!_secrets->contains(AccountRepository::passwordKeyFor(added.id())));
        navigator->popUntilFirst();
        AppWindow::reset();

        // The next start: a key store that answers, holding what was stored lastingly.
        auto restarted = std::make_unique<MemorySecureStore>();
        const QHash<QString, QString> lasting = _secrets->values();
        for (auto it = lasting.cbegin(); it != lasting.cend(); ++it)
            restarted->setValue(it.key(), it.value());
        _secrets = restarted.get();
        SecureStore::setInstance(std::move(restarted));
        const auto registrations = [this] {
            return _server->registersOf("alice").size() - _server->unregistrations("alice");
        };
        const qsizetype before = registrations();
        startApp();
        QTRY_COMPARE_WITH_TIMEOUT(phone()->regFailReason(),
                                  QStringLiteral("パスワードが保存されていません。アカウントを"
                                                 "編集してパスワードを入力してください"),
                                  registrationWaitMs);
        QCOMPARE(phone()->findChild<QLabel *>("RegistrationStatus")->text(),
                 QStringLiteral("パスワード未保存"));
        QCOMPARE(registrations(), before);
        QVERIFY(!logText().contains("alicepw"));
    }
};

TAMSEL_TEST(SipSettingsEndToEndTest)

#include "sip_settings_end_to_end_test.moc"
