/*
 * Drives the SIP account form, its advanced settings page and the sync deletion dialog through
 * widget input under QtTest, and checks what each shows and answers. Each page test class builds a
 * fresh PageFixture in init and pushes one screen onto its navigator with open. It then acts
 * through the helpers in the anonymous namespace (typing, choosing from drop-downs, wheel notches,
 * ticks, clicks) and reads the PageResult the push handed back. The hub is scripted per test by
 * enqueuing a response for a method and path before the save, and its recorded requests are
 * checked afterwards. Login state is set through AuthService::setToken, and cleanup pops back to
 * the first page and waits for the screen to be deleted before dropping the fixture.
 */
#include "support/advanced_settings_sample.h"
#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/page_fixture.h"
#include "support/settle.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "auth/user_login_screen.h"
#include "sip/accounts/kiosk_account.h"
#include "sip/accounts/upstream_auth_prefs.h"
#include "sip/advanced_settings.h"
#include "sip/screens/account_edit_result.h"
#include "sip/screens/sip_account_advanced_settings_screen.h"
#include "sip/screens/sip_account_edit_screen.h"
#include "sip/screens/sync_deletion_dialog.h"
#include "widgets/busy_button.h"
#include "widgets/clickable_row.h"
#include "widgets/closest_ancestor.h"
#include "widgets/switch_control.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

// Registers the hub response type with Qt's meta-type system, so QTest::addColumn and QFETCH can
// carry it as a data column in aRefusedPutKeepsTheFormOpen.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

// Two distinct ISO 8601 timestamps. time1 is stamped on every synced account from editedAccount,
// and time2 is what the hub answers after a PUT, so a changed updatedAt shows that the reply was
// taken in.
const QString time1 = QStringLiteral("2026-03-01T09:00:00Z");
const QString time2 = QStringLiteral("2026-04-02T10:30:00Z");

// Builds the account every edit test starts from. Only non-local origins get a sync id and an
// updatedAt. The server string carries its port, which the form splits into its host and port
// fields.
SipAccount editedAccount(AccountOrigin origin = AccountOrigin::local, bool optOut = false)
{
    SipAccount::Fields f;
    f.id = QStringLiteral("acc-1");
    f.label = QStringLiteral("会社");
    f.server = QStringLiteral("pbx.example.jp:5070");
    f.sipUri = QStringLiteral("sip:1001@example.jp");
    f.sipDomain = QStringLiteral("example.jp");
    f.password = QStringLiteral("secret");
    f.displayName = QStringLiteral("山田 太郎");
    f.origin = origin;
    f.syncOptOut = optOut;
    if (origin != AccountOrigin::local) {
        f.syncId = QStringLiteral("p-1");
        f.updatedAt = QDateTime::fromString(time1, Qt::ISODate);
    }
    return SipAccount(f);
}

// Hub record for sync id p-1, as the PUT answer nests it under sip_account; only updated_at
// varies, so a test can tell which timestamp the form stored.
QJsonObject hubRecord(const QString &updatedAt)
{
    return QJsonObject{{"sync_id", "p-1"},
                       {"label", "会社"},
                       {"server", "pbx.example.jp:5070"},
                       {"updated_at", updatedAt},
                       {"credentials", QJsonObject{{"username", "1001"}, {"password", "x"}}}};
}

// Several widgets may share an object name, so this returns the first one that is visible relative
// to the page, or nullptr. Tests use the null result to assert that a control is not shown.
template<typename T>
T *shownChild(QWidget *page, const QString &name)
{
    for (T *widget : page->findChildren<T *>(name)) {
        if (widget->isVisibleTo(page))
            return widget;
    }
    return nullptr;
}

void click(QWidget *widget)
{
    // QVERIFY returns from this helper only, so after a failure the calling test carries on
    // running.
    QVERIFY(widget);
    // Clicking the centre keeps the press inside the widget's own rect whatever its size.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Replaces a field's text as a user would: Latin text key by key, Japanese text as the input
// method commits it.
void type(QWidget *page, const QString &field, const QString &text)
{
    QLineEdit *edit = nullptr;
    // Unlike shownChild, the last visible match wins here.
    for (QLineEdit *candidate : page->findChildren<QLineEdit *>(field)) {
        if (candidate->isVisibleTo(page))
            edit = candidate;
    }
    QVERIFY(edit);
    // Focus comes first so the key events reach this edit; Ctrl+A then Delete clears the old text
    // through edit events rather than setText, as a user would.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    // Text made only of ASCII code points is typed key by key. Anything else, such as 会社, cannot
    // be typed as keys and is committed in one input-method event. An empty string counts as ASCII
    // and leaves the field cleared.
    const bool latin =
            std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    if (latin) {
        QTest::keyClicks(edit, text);
        return;
    }
    // A commit-only QInputMethodEvent inserts the string at the cursor, like an input method
    // finishing a composition.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(edit, &commit);
}

// Reads a page's answer as an AccountEditResult. A page that popped with nothing, or with another
// type, yields nullopt, which tests use to tell leaving without an answer from a saved or deleted
// one.
std::optional<AccountEditResult> editResult(const PageResult &result)
{
    if (result.value.metaType() != QMetaType::fromType<AccountEditResult>())
        return std::nullopt;
    return result.value.value<AccountEditResult>();
}

// Chooses an entry of a drop-down as a user would: opens its list and clicks the row.
void choose(QComboBox *box, const QString &text)
{
    QVERIFY(box);
    // findText gives -1 when no entry matches, so the next check stops before any popup opens.
    const int index = box->findText(text);
    QVERIFY(index >= 0);
    // The popup opens asynchronously, so the list is waited for before its row rectangle is read;
    // the click goes to the viewport because item views take their mouse input there.
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    const QRect row = list->visualRect(box->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // Waiting for the list to close lets the caller read currentText, or look for a dialog, after
    // the choice has taken effect.
    QTRY_VERIFY(!list->isVisible());
}

// One notch of the mouse wheel down over the middle of a widget, as Qt hands it to the widget
// under the mouse.
void wheelDownOver(QWidget *widget)
{
    QVERIFY(widget);
    // The local position is the middle of the widget, and the global one is mapped from it so both
    // describe the same point.
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    // An angleDelta of -120 is one standard notch downward, with no pixel delta, no buttons or
    // modifiers, and not inverted. The event is sent straight to the widget, and if the widget
    // does not accept it, Qt passes it on to its parents, such as the enclosing scroll area.
    QWheelEvent notch(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &notch);
}

// Vertical offset of the nearest enclosing QScrollArea, or -1 when there is none, so a missing
// scroll area can pass neither a check for 0 nor one for a positive offset.
int scrolledBy(QWidget *inside)
{
    auto *scroll = closestAncestor<QScrollArea>(inside);
    return scroll ? scroll->verticalScrollBar()->value() : -1;
}

// Ticks or unticks a check box by a click on its box.
void tick(QCheckBox *box)
{
    QVERIFY(box);
    // The press lands at x = 8 near the left edge, not at the centre of a possibly wide label.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

} // namespace

// The account form: its fields and checks, the login rule for TCP and TLS, the digest settings,
// the answer it gives, and the hub update of a synced account with its busy save button.
class SipAccountEditScreenTest : public QObject
{
    Q_OBJECT

private:
    // _page owns the host window, navigator and hub for one test. _screen is a QPointer, so
    // cleanup can wait for it to go null once the popped screen is deleted. _result is the
    // PageResult the push returns, read once the page has popped.
    std::unique_ptr<PageFixture> _page;
    QPointer<SipAccountEditScreen> _screen;
    std::shared_ptr<PageResult> _result;

    // Pushes a form for the given account, or an empty add form for nullopt, and waits until it is
    // on screen, so later clicks and focus checks act on a shown page.
    void open(std::optional<SipAccount> account)
    {
        _screen = new SipAccountEditScreen(std::move(account));
        _result = _page->push(_screen);
        QTRY_VERIFY(_screen->isVisible());
    }

    // The message label is found by the field name plus "Error". A missing or hidden label reads
    // as an empty string, so a comparison with QString() means no message is shown.
    QString error(const QString &field) const
    {
        auto *label = _screen->findChild<QLabel *>(field + "Error");
        return label && label->isVisibleTo(_screen) ? label->text() : QString();
    }

private Q_SLOTS:
    // QtTest runs init before every test function and every data row, so hub queues, navigator
    // stacks and results never carry over between cases.
    void init() { _page = std::make_unique<PageFixture>(); }

    // The screen is awaited after popping and before the fixture is reset, so it is not left alive
    // after the host it lived in.
    void cleanup()
    {
        _page->navigator()->popUntilFirst();
        QVERIFY(Settle::untilDeleted(_screen));
        _page.reset();
    }

    // An add form shows the add label on its save button, no delete button, the sync section and
    // the UDP default port hint. A label of only spaces counts as empty, and a blank port raises
    // no message because blank means the default port.
    void emptyFormShowsEveryMessageAndReturnsNothing()
    {
        open(std::nullopt);
        QCOMPARE(shownChild<QPushButton>(_screen, "accountSave")->text(), "アカウントを追加");
        QVERIFY(!shownChild<QPushButton>(_screen, "accountDelete"));
        QVERIFY(shownChild<QWidget>(_screen, "accountSyncSection"));
        QCOMPARE(_screen->findChild<QLineEdit *>("accountPort")->placeholderText(),
                 "空欄時は 5060 （UDP の既定）");
        type(_screen, "accountLabel", "   ");
        click(shownChild<QPushButton>(_screen, "accountSave"));
        QCOMPARE(error("accountLabel"), "アカウント名を入力してください");
        QCOMPARE(error("accountServerHost"), "サーバーを入力してください");
        QCOMPARE(error("accountUser"), "ユーザー名を入力してください");
        QCOMPARE(error("accountPassword"), "パスワードを入力してください");
        QCOMPARE(error("accountPort"), QString());
        // While any message shows, the page stays pushed and answers nothing.
        QVERIFY(!_result->popped);
    }

    // A message stays only while its field still holds what it was given for.
    void aMessageGoesOnceItsFieldChanges()
    {
        open(std::nullopt);
        // Saving an untouched add form raises every required-field message at once.
        click(shownChild<QPushButton>(_screen, "accountSave"));
        QCOMPARE(error("accountLabel"), "アカウント名を入力してください");
        type(_screen, "accountLabel", "本社");
        QCOMPARE(error("accountLabel"), QString());
        QCOMPARE(error("accountServerHost"), "サーバーを入力してください");
        type(_screen, "accountServerHost", "pbx.example.jp");
        QCOMPARE(error("accountServerHost"), QString());
        QCOMPARE(error("accountUser"), "ユーザー名を入力してください");
        // Port 0 passes the digit check but fails the range. One Backspace empties the field, and
        // an empty port is valid, so the message goes without another save.
        type(_screen, "accountPort", "0");
        click(shownChild<QPushButton>(_screen, "accountSave"));
        QCOMPARE(error("accountPort"), "1〜65535 の範囲で入力してください");
        QTest::keyClick(_screen->findChild<QLineEdit *>("accountPort"), Qt::Key_Backspace);
        QCOMPARE(error("accountPort"), QString());
        QVERIFY(!_result->popped);
    }

    // What a stored server (or the hub's) holds after its host shows whole in the port field,
    // whatever the field lets a user type; one the check refuses is not saved until corrected.
    void aStoredPortShowsWholeAndIsChecked_data()
    {
        // Each row stores host:port whole. portText is what the port field must show, and
        // portError is the message on save, empty when the port is accepted. 05070 keeps its
        // leading zero and is accepted as it is.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("portError");
        QTest::newRow("six digits") << "pbx.example.jp:123456"
                                    << "123456"
                                    << "1〜65535 の範囲で入力してください";
        QTest::newRow("not a number") << "pbx.example.jp:50x0"
                                      << "50x0"
                                      << "半角数字で入力してください";
        QTest::newRow("leading zero") << "pbx.example.jp:05070"
                                      << "05070"
                                      << "";
    }

    void aStoredPortShowsWholeAndIsChecked()
    {
        QFETCH(QString, server);
        QFETCH(QString, portText);
        QFETCH(QString, portError);
        SipAccount::Changes changes;
        changes.server = server;
        // copyWith replaces only the server of the base account.
        open(editedAccount().copyWith(changes));
        auto *port = _screen->findChild<QLineEdit *>("accountPort");
        // The stored value is split at the colon: the host goes to the host field and every
        // character after it goes to the port field, even characters the field would refuse when
        // typed.
        QCOMPARE(port->text(), portText);
        QCOMPARE(_screen->findChild<QLineEdit *>("accountServerHost")->text(), "pbx.example.jp");
        click(shownChild<QPushButton>(_screen, "accountSave"));
        QCOMPARE(error("accountPort"), portError);
        // For a refused port the field is emptied key by key and seven digits are typed. The field
        // keeps five, so 5070123 becomes 50701, and one Backspace leaves 5070.
        if (!portError.isEmpty()) {
            QVERIFY(!_result->popped);
            // Corrected key by key from its end.
            port->setFocus();
            QTest::keyClick(port, Qt::Key_End);
            while (!port->text().isEmpty())
                QTest::keyClick(port, Qt::Key_Backspace);
            QTest::keyClicks(port, "5070123");
            QCOMPARE(port->text(), "50701"); // typing keeps to five digits again
            QTest::keyClick(port, Qt::Key_Backspace);
            click(shownChild<QPushButton>(_screen, "accountSave"));
            // The expected server becomes the corrected host:port. An accepted row keeps its
            // original string, so 05070 is saved as stored.
            server = QStringLiteral("pbx.example.jp:5070");
        }
        // QTRY waits, since the page may pop only after the click has returned.
        QTRY_VERIFY(_result->popped);
        const std::optional<AccountEditResult> answer = editResult(*_result);
        QVERIFY(answer && std::holds_alternative<AccountEditSaved>(*answer));
        QCOMPARE(std::get<AccountEditSaved>(*answer).account.server(), server);
    }

    // The wheel over a drop-down scrolls the form and changes nothing: no transport taken,
    // no login asked for, and on the advanced page no keep-alive method changed.
    void theWheelOverADropDownScrollsTheForm()
    {
        // A short window makes the form taller than its viewport, so there is room to scroll.
        _page->host->resize(420, 500);
        open(editedAccount());
        auto *transport = _screen->findChild<QComboBox *>("accountTransport");
        // Starting from the top means any positive offset later is owed to the wheel.
        QTRY_VERIFY(scrolledBy(transport) == 0);
        // Two notches over the combo box leave UDP chosen, so no TCP or TLS choice can raise the
        // login dialog, and the offset grows, so the wheel reached the scroll area.
        wheelDownOver(transport);
        wheelDownOver(transport);
        QCOMPARE(transport->currentText(), "UDP");
        QVERIFY(scrolledBy(transport) > 0);
        QVERIFY(!openAppDialog(_page->host.get()));

        // Logged in, a method change by the wheel would be kept rather than refused by the login
        // dialog, so an unchanged OPTIONS shows that the wheel changed nothing.
        AuthService::setToken("tok-7");
        click(_screen->findChild<ClickableRow *>("accountAdvancedRow"));
        QTRY_VERIFY(
                qobject_cast<SipAccountAdvancedSettingsScreen *>(_page->navigator()->topPage()));
        QWidget *advanced = _page->navigator()->topPage();
        auto *method = advanced->findChild<QComboBox *>("keepAliveMethod");
        QTRY_VERIFY(method->isVisible());
        wheelDownOver(method);
        QCOMPARE(method->currentText(), "OPTIONS");
        // Saving the advanced page and waiting for its deletion returns to the form, whose summary
        // still shows OPTIONS and 15 seconds, the values the edited account opens with.
        click(shownChild<QPushButton>(advanced, "advancedSave"));
        QVERIFY(Settle::untilDeleted(advanced));
        QCOMPARE(_screen->findChild<QLabel *>("accountKeepAliveSummary")->text(),
                 "Keep-Alive: OPTIONS / 15 秒");
    }

    // The save button is at the bottom of a long form: saving brings the first field in
    // error, with its message, into view and gives it the focus.
    void savingRevealsTheFirstFieldInError_data()
    {
        // Each row names the one required field that is left empty.
        QTest::addColumn<QString>("empty");
        QTest::newRow("label") << "accountLabel";
        QTest::newRow("user") << "accountUser";
    }

    void savingRevealsTheFirstFieldInError()
    {
        QFETCH(QString, empty);
        // At 560 px high, the empty field's row is out of view once the form is scrolled to the
        // bottom, which the check below confirms.
        _page->host->resize(420, 560);
        open(std::nullopt);
        const QList<std::pair<QString, QString>> values = {{"accountLabel", "本社"},
                                                           {"accountServerHost", "pbx.example.jp"},
                                                           {"accountUser", "1001"},
                                                           {"accountPassword", "pw"}};
        // Every required field except the one under test is filled, so that field is the first and
        // only one in error.
        for (const auto &[field, text] : values) {
            if (field != empty)
                type(_screen, field, text);
        }
        QPushButton *save = shownChild<QPushButton>(_screen, "accountSave");
        auto *scroll = closestAncestor<QScrollArea>(save);
        QVERIFY(scroll);
        // Scrolled down to the button, as the user has.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        auto *edit = _screen->findChild<QLineEdit *>(empty);
        // The whole parent widget of the edit must lie inside the viewport, not just the edit
        // itself.
        const auto shown = [&] {
            QWidget *row = edit->parentWidget();
            const QRect place(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
            return scroll->viewport()->rect().contains(place);
        };
        // The row is out of view before saving, so the later pass is owed to the save.
        QTRY_VERIFY(!shown());
        click(save);
        QVERIFY(!error(empty).isEmpty());
        QTRY_VERIFY(shown());
        QTRY_VERIFY(edit->hasFocus());
        QVERIFY(!_result->popped);
        // The screenshot name carries the data tag, giving one image per empty field.
        QVERIFY(!_page->screenshot("sip_account_edit_error_" + QString(QTest::currentDataTag()))
                         .isEmpty());
    }

    // The form opens with the keys in its first field, ready for the name; an organisation's
    // account, read only, gives them to no field.
    void theFormOpensWithTheKeysInItsFirstField_data()
    {
        QTest::addColumn<int>("form"); // 0 a new account, 1 an account of one's own, 2 an org's
        QTest::newRow("a new account") << 0;
        QTest::newRow("an account of one's own") << 1;
        QTest::newRow("an organisation's account") << 2;
    }

    void theFormOpensWithTheKeysInItsFirstField()
    {
        QFETCH(int, form);
        // The host window is activated first, because QApplication::focusWidget reports only the
        // focus of the active window.
        _page->host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_page->host.get()));
        open(form == 0           ? std::optional<SipAccount>()
                     : form == 1 ? editedAccount()
                                 : editedAccount(AccountOrigin::org));
        auto *label = _screen->findChild<QLineEdit *>("accountLabel");
        // An organisation account is read only, so no line edit may hold the focus.
        if (form == 2) {
            QVERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
            return;
        }
        // Keys sent to whatever has focus must land in the label after its opening text (empty for
        // a new account, 会社 for an edited one), so the cursor starts at the end and nothing is
        // selected.
        QTRY_COMPARE(QApplication::focusWidget(), label);
        const QString before = label->text();
        QTest::keyClicks(QApplication::focusWidget(), "office");
        QCOMPARE(label->text(), before + "office");
    }

    // Backspace inside a field deletes one character and is not taken by the page as a key that
    // leaves it.
    void backspaceEditsTheFieldAndKeepsThePage()
    {
        open(std::nullopt);
        auto *label = _screen->findChild<QLineEdit *>("accountLabel");
        label->setFocus();
        QTest::keyClicks(label, "abc");
        QTest::keyClick(label, Qt::Key_Backspace);
        QCOMPARE(label->text(), "ab");
        QVERIFY(!_result->popped);
    }

    // The host field refuses an embedded port, and the port range refuses 0 and 65536. In each row
    // the other field shows no message.
    void serverAndPortChecks_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("hostError");
        QTest::addColumn<QString>("portError");
        QTest::newRow("host with a port") << "pbx.example.jp:5060"
                                          << ""
                                          << "ポート番号は下のポート欄に入力してください"
                                          << "";
        QTest::newRow("port 0") << "pbx.example.jp"
                                << "0"
                                << ""
                                << "1〜65535 の範囲で入力してください";
        QTest::newRow("port 65536") << "pbx.example.jp"
                                    << "65536"
                                    << ""
                                    << "1〜65535 の範囲で入力してください";
    }

    void serverAndPortChecks()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, hostError);
        QFETCH(QString, portError);
        open(std::nullopt);
        // An empty port string leaves the port field cleared.
        type(_screen, "accountServerHost", host);
        type(_screen, "accountPort", port);
        click(shownChild<QPushButton>(_screen, "accountSave"));
        QCOMPARE(error("accountServerHost"), hostError);
        QCOMPARE(error("accountPort"), portError);
    }

    // Checks the port text rule directly. No text and whitespace-only text pass, because the field
    // may be blank. Full-width digits and letters get the half-width digit message, and 1 and
    // 65535 are accepted as the ends of the range.
    void thePortValidator()
    {
        QCOMPARE(validateSipPortText(std::nullopt), std::nullopt);
        QCOMPARE(validateSipPortText(" "), std::nullopt);
        QCOMPARE(validateSipPortText("５０６０"),
                 std::optional<QString>("半角数字で入力してください"));
        QCOMPARE(validateSipPortText("50a"), std::optional<QString>("半角数字で入力してください"));
        QCOMPARE(validateSipPortText("65535"), std::nullopt);
        QCOMPARE(validateSipPortText("1"), std::nullopt);
    }

    // Spaces around the label and the realm are trimmed, but a password of only spaces is kept as
    // typed and accepted.
    void aNewAccountIsReturnedWithTheSyncChoiceAndTheDigestSettings()
    {
        open(std::nullopt);
        type(_screen, "accountLabel", "  自宅  ");
        type(_screen, "accountServerHost", "sip.home.jp");
        type(_screen, "accountUser", "yamada");
        // The SIP URI preview is built from the user and the server host until a domain is given,
        // and from the domain after that.
        QCOMPARE(shownChild<QLabel>(_screen, "accountSipUri")->text(),
                 "ⓘ SIP URI: sip:yamada@sip.home.jp");
        type(_screen, "accountDomain", "home.jp");
        QCOMPARE(shownChild<QLabel>(_screen, "accountSipUri")->text(),
                 "ⓘ SIP URI: sip:yamada@home.jp");
        type(_screen, "accountPassword", "   ");
        type(_screen, "accountDisplayName", "山田 太郎");
        // The click flips the sync switch from its starting state, and the saved account comes
        // back with syncOptOut set.
        click(shownChild<SwitchControl>(_screen, "accountSyncSwitch"));
        // The digest settings are not part of the returned account: they are stored through
        // UpstreamAuthPrefs under a user@domain key, checked at the end.
        click(shownChild<SwitchControl>(_screen, "accountUseDigest"));
        type(_screen, "accountRealm", " asterisk ");
        QVERIFY(!_page->screenshot("sip_account_edit_new").isEmpty());
        click(shownChild<QPushButton>(_screen, "accountSave"));
        QTRY_VERIFY(_result->popped);
        const auto result = editResult(*_result);
        QVERIFY(result && std::holds_alternative<AccountEditSaved>(*result));
        const SipAccount saved = std::get<AccountEditSaved>(*result).account;
        QCOMPARE(saved.label(), "自宅");
        QCOMPARE(saved.server(), "sip.home.jp");
        QCOMPARE(saved.sipUri(), "sip:yamada@home.jp");
        QCOMPARE(saved.sipDomain(), "home.jp");
        QCOMPARE(saved.password(), "   ");
        QCOMPARE(saved.origin(), AccountOrigin::local);
        QVERIFY(saved.syncOptOut());
        // The new account is given a non-empty id.
        QVERIFY(!saved.id().isEmpty());
        QVERIFY(UpstreamAuthPrefs::useDigest("yamada@home.jp"));
        QCOMPARE(UpstreamAuthPrefs::realm("yamada@home.jp"), "asterisk");
    }

    // Logged out, choosing TLS raises the login dialog and the combo stays on UDP. The dialog's
    // login button opens the user login page, and coming back leaves UDP. Logged in, TLS is taken
    // without a dialog and the port hint shows the TLS default, 5061.
    void tcpAndTlsNeedTheLogin()
    {
        open(std::nullopt);
        auto *transport = _screen->findChild<QComboBox *>("accountTransport");
        choose(transport, "TLS");
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QCOMPARE(appDialogTitle(openAppDialog(_page->host.get())), "Tamsel ユーザーログインが必要");
        QCOMPARE(appDialogText(openAppDialog(_page->host.get())),
                 "TCP / TLS を利用するには、Tamsel ユーザーログインが必要です。");
        QCOMPARE(transport->currentText(), "UDP");
        QVERIFY(pressAppDialogButton(_page->host.get(), "ログイン"));
        QTRY_VERIFY(qobject_cast<UserLoginScreen *>(_page->navigator()->topPage()));
        // Popping the login page without logging in returns to the form with its state unchanged.
        _page->navigator()->pop();
        QTRY_COMPARE(_page->navigator()->topPage(), _screen.data());
        QCOMPARE(transport->currentText(), "UDP");

        AuthService::setToken("tok-7");
        choose(transport, "TLS");
        QCOMPARE(transport->currentText(), "TLS");
        QVERIFY(!openAppDialog(_page->host.get()));
        QCOMPARE(_screen->findChild<QLineEdit *>("accountPort")->placeholderText(),
                 "空欄時は 5061 （TLS の既定）");
    }

    // A stored lower-case "tls" opens showing TLS. With no token the login rule is applied on
    // save: a dialog refuses it, and the page stays after OK.
    void aStoredTlsAccountCannotBeSavedLoggedOut()
    {
        SipAccount::Fields f = editedAccount().fields();
        f.transport = "tls";
        open(SipAccount(f));
        QCOMPARE(_screen->findChild<QComboBox *>("accountTransport")->currentText(), "TLS");
        click(shownChild<QPushButton>(_screen, "accountSave"));
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QVERIFY(pressAppDialogButton(_page->host.get(), "OK"));
        QVERIFY(!_result->popped);
    }

    // The kiosk's own account needs no login for TCP or TLS: logged out, it takes another of
    // them without the dialog and saves.
    void theKioskAccountChangesBetweenTlsAndTcpLoggedOut()
    {
        // The kioskAccountId id makes this the kiosk's own account, which the login rule exempts;
        // an upper-case "TLS" opens the same as the lower-case one.
        SipAccount::Fields f = editedAccount().fields();
        f.id = QString::fromLatin1(kioskAccountId);
        f.transport = "TLS";
        open(SipAccount(f));
        auto *transport = _screen->findChild<QComboBox *>("accountTransport");
        QCOMPARE(transport->currentText(), "TLS");
        choose(transport, "TCP");
        QCOMPARE(transport->currentText(), "TCP");
        QVERIFY(!openAppDialog(_page->host.get()));
        click(shownChild<QPushButton>(_screen, "accountSave"));
        QTRY_VERIFY(_result->popped);
        QVERIFY(!openAppDialog(_page->host.get()));
        const auto result = editResult(*_result);
        QVERIFY(result && std::holds_alternative<AccountEditSaved>(*result));
        const SipAccount saved = std::get<AccountEditSaved>(*result).account;
        QCOMPARE(saved.id(), QString::fromLatin1(kioskAccountId));
        // The saved transport keeps the combo's text form, TCP.
        QCOMPARE(saved.transport(), "TCP");
    }

    // A hub account shows the hub notice and the opt-out button instead of the sync section. While
    // its one PUT is out, the save button is busy and neither a second save nor a delete sends
    // anything. When the answer arrives the page pops with the hub's record.
    void aHubAccountIsPutOnceWhileTheSaveIsBusy()
    {
        AuthService::setToken("tok-7");
        open(editedAccount(AccountOrigin::hub));
        QVERIFY(!shownChild<QWidget>(_screen, "accountSyncSection"));
        QVERIFY(shownChild<QWidget>(_screen, "accountHubNotice"));
        QVERIFY(shownChild<QPushButton>(_screen, "accountOptOut"));
        QVERIFY(!_page->screenshot("sip_account_edit_hub").isEmpty());
        type(_screen, "accountLabel", "会社（新）");
        // The reply is delayed by 300 ms so the busy state can be seen between the click and the
        // answer.
        _page->hub.enqueue(
                "PUT", "/api/me/sip-accounts/p-1",
                FakeHub::Response::json(200, QJsonObject{{"sip_account", hubRecord(time2)}})
                        .withDelay(300));
        auto *save = shownChild<BusyButton>(_screen, "accountSave");
        click(save);
        QVERIFY(_screen->isSaving());
        QVERIFY(save->isBusy());
        click(save);
        click(shownChild<QPushButton>(_screen, "accountDelete"));
        QVERIFY(!openAppDialog(_page->host.get())); // deleting waits for the save
        QTRY_VERIFY(_result->popped);
        const QList<FakeHub::Request> puts =
                _page->hub.requestsTo("PUT", "/api/me/sip-accounts/p-1");
        // Exactly one PUT, despite the second click.
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().header("Authorization"), "Bearer tok-7");
        // The body holds the form's fields, then the advanced settings in their hub form from
        // settingsJson, then the credentials. The username 1001 is the user part of the stored SIP
        // URI, and the transport goes in lower case.
        QCOMPARE(puts.first().body,
                 R"({"label":"会社（新）","display_name":"山田 太郎",)"
                 R"("server":"pbx.example.jp:5070","sip_domain":"example.jp",)"
                 R"("transport":"udp",)"
                         + settingsJson(editedAccount(AccountOrigin::hub).advanced(),
                                        SettingsJsonForm::hub)
                         + R"(,"credentials_username":"1001","credentials_password":"secret"})");
        const SipAccount saved = std::get<AccountEditSaved>(*editResult(*_result)).account;
        QCOMPARE(saved.label(), "会社（新）");
        // updatedAt and syncId come from the hub's answer (time2), not from the account as it was
        // opened (time1).
        QCOMPARE(saved.updatedAt(), QDateTime::fromString(time2, Qt::ISODate));
        QCOMPARE(saved.syncId(), std::optional<QString>("p-1"));
    }

    void aRefusedPutKeepsTheFormOpen_data()
    {
        // Each row scripts one hub failure with the app message the form must show for it: a 422,
        // a 17 MiB body that gets the too-large message, and a 500 whose status appears in the
        // text.
        QTest::addColumn<FakeHub::Response>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("validation")
                << FakeHub::Response::json(422, QJsonObject{{"message", "bad"}})
                << "hub への保存に失敗しました: 入力内容を hub が受け付けませんでした。";
        QTest::newRow("too large") << FakeHub::Response::largeBody(17 * 1024 * 1024)
                                   << "hub への保存に失敗しました: サーバーの応答が大きすぎます。";
        QTest::newRow("500") << FakeHub::Response::json(500, QJsonObject{{"message", "Oops"}})
                             << "hub への保存に失敗しました: サーバーエラー (500)";
    }

    void aRefusedPutKeepsTheFormOpen()
    {
        QFETCH(FakeHub::Response, answer);
        QFETCH(QString, message);
        AuthService::setToken("tok-7");
        open(editedAccount(AccountOrigin::hub));
        _page->hub.enqueue("PUT", "/api/me/sip-accounts/p-1", answer);
        // Digest is switched on and a realm is typed, so there is something that a refused save
        // must not store.
        click(shownChild<SwitchControl>(_screen, "accountUseDigest"));
        type(_screen, "accountRealm", "asterisk");
        click(shownChild<QPushButton>(_screen, "accountSave"));
        // The longer timeout leaves room for the largest scripted body to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(shownAppMessage(), message, 8000);
        QVERIFY(!_result->popped);
        QVERIFY(!_screen->isSaving());
        // The digest settings go with the account: nothing of a refused save is stored.
        const QString key = UpstreamAuthPrefs::accountKey(editedAccount(AccountOrigin::hub));
        QVERIFY(!UpstreamAuthPrefs::useDigest(key));
        QVERIFY(UpstreamAuthPrefs::realm(key).isEmpty());
    }

    // Opting out drops the unsaved label edit. The answer is the account as it was opened, now
    // with syncOptOut set, and no request reaches the hub.
    void optingOutReturnsTheAccountAsHandedIn()
    {
        open(editedAccount(AccountOrigin::hub));
        type(_screen, "accountLabel", "変更");
        click(shownChild<QPushButton>(_screen, "accountOptOut"));
        QTRY_VERIFY(_result->popped);
        const SipAccount saved = std::get<AccountEditSaved>(*editResult(*_result)).account;
        QCOMPARE(saved.label(), "会社");
        QVERIFY(saved.syncOptOut());
        QVERIFY(_page->hub.requests().isEmpty());
    }

    // The question names the account's label. The first delete is cancelled and the page stays;
    // the second is confirmed and the page answers AccountEditDeleted.
    void deletingAsksFirst()
    {
        open(editedAccount());
        click(shownChild<QPushButton>(_screen, "accountDelete"));
        QTRY_COMPARE(appDialogText(openAppDialog(_page->host.get())), "「会社」を削除しますか？");
        QVERIFY(pressAppDialogButton(_page->host.get(), "キャンセル"));
        QVERIFY(!_result->popped);
        click(shownChild<QPushButton>(_screen, "accountDelete"));
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QVERIFY(pressAppDialogButton(_page->host.get(), "削除"));
        QTRY_VERIFY(_result->popped);
        QVERIFY(std::holds_alternative<AccountEditDeleted>(*editResult(*_result)));
    }

    // An organisation account shows its notice, disables the editable block and hides the digest,
    // sync, save and delete controls.
    void anOrganisationAccountIsReadOnly()
    {
        open(editedAccount(AccountOrigin::org));
        QVERIFY(shownChild<QWidget>(_screen, "accountOrgNotice"));
        QVERIFY(!_screen->findChild<QWidget *>("accountEditableBlock")->isEnabled());
        QVERIFY(!shownChild<QWidget>(_screen, "accountDigestSection"));
        QVERIFY(!shownChild<QWidget>(_screen, "accountSyncSection"));
        QVERIFY(!shownChild<QPushButton>(_screen, "accountSave"));
        QVERIFY(!shownChild<QPushButton>(_screen, "accountDelete"));
        QVERIFY(!_page->screenshot("sip_account_edit_org").isEmpty());
    }

    // Logged in, choosing CRLF and typing 07 on the advanced page gives a summary of CRLF and 7
    // seconds, so the interval is shown as a number without its leading zero.
    void theAdvancedPageChangesTheSummary()
    {
        AuthService::setToken("tok-7");
        open(editedAccount());
        QCOMPARE(_screen->findChild<QLabel *>("accountKeepAliveSummary")->text(),
                 "Keep-Alive: OPTIONS / 15 秒");
        click(_screen->findChild<ClickableRow *>("accountAdvancedRow"));
        QTRY_VERIFY(
                qobject_cast<SipAccountAdvancedSettingsScreen *>(_page->navigator()->topPage()));
        QWidget *advanced = _page->navigator()->topPage();
        choose(advanced->findChild<QComboBox *>("keepAliveMethod"), "CRLF");
        type(advanced, "keepAliveInterval", "07");
        click(shownChild<QPushButton>(advanced, "advancedSave"));
        QVERIFY(Settle::untilDeleted(advanced));
        QCOMPARE(_screen->findChild<QLabel *>("accountKeepAliveSummary")->text(),
                 "Keep-Alive: CRLF / 7 秒");
    }

    // After "保存" on the advanced page, leaving the form by its back arrow or a leave key asks
    // first: the change can be saved with the account, dropped, or kept in the form. Without an
    // advanced change the form leaves at once.
    void leavingWithAnAdvancedChangeAsksFirst_data()
    {
        // saved is the keep-alive interval expected in the saved answer; -1 means the page leaves
        // with no answer, and 0 means the form stays open.
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("saved");
        QTest::newRow("back arrow, save") << false << "保存" << 30;
        QTest::newRow("Escape, save") << true << "保存" << 30;
        QTest::newRow("back arrow, discard") << false << "破棄" << -1;
        QTest::newRow("back arrow, stay") << false << "キャンセル" << 0;
    }

    void leavingWithAnAdvancedChangeAsksFirst()
    {
        QFETCH(bool, byKey);
        QFETCH(QString, answer);
        QFETCH(int, saved);
        open(editedAccount());
        QWidget *host = _page->host.get();
        // Every row takes the same steps and differs only in how it tries to leave.
        const auto leave = [&] {
            if (byKey)
                QTest::keyClick(_screen, Qt::Key_Escape);
            else
                click(_screen->findChild<QToolButton *>("AppBarBack"));
        };
        // Nothing changed yet: the page goes without a question.
        click(_screen->findChild<ClickableRow *>("accountAdvancedRow"));
        QTRY_VERIFY(
                qobject_cast<SipAccountAdvancedSettingsScreen *>(_page->navigator()->topPage()));
        QWidget *advanced = _page->navigator()->topPage();
        // 30 differs from the 15 seconds the account opens with, so the advanced page hands back a
        // real change.
        type(advanced, "keepAliveInterval", "30");
        click(shownChild<QPushButton>(advanced, "advancedSave"));
        QVERIFY(Settle::untilDeleted(advanced));

        leave();
        QTRY_VERIFY(openAppDialog(host));
        QCOMPARE(appDialogTitle(openAppDialog(host)),
                 QStringLiteral("詳細設定が保存されていません"));
        if (answer == "保存")
            QVERIFY(!_page->screenshot("sip_account_edit_unsaved_advanced").isEmpty());
        QVERIFY(pressAppDialogButton(host, answer));
        // Staying closes the dialog. The short wait gives any stray pop time to happen, and the
        // summary still shows the change.
        if (saved == 0) {
            QTRY_VERIFY(!openAppDialog(host));
            QTest::qWait(50);
            QVERIFY(!_result->popped);
            QCOMPARE(_screen->findChild<QLabel *>("accountKeepAliveSummary")->text(),
                     "Keep-Alive: OPTIONS / 30 秒");
            return;
        }
        QTRY_VERIFY(_result->popped);
        const std::optional<AccountEditResult> result = editResult(*_result);
        // Discarding leaves with no answer at all, not with the account as it was opened.
        if (saved < 0) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result && std::holds_alternative<AccountEditSaved>(*result));
        QCOMPARE(std::get<AccountEditSaved>(*result).account.keepAliveInterval(), saved);
    }

    // A change to an ordinary field raises no question: the back arrow leaves at once with no
    // answer, and the label edit is dropped.
    void leavingWithoutAnAdvancedChangeAsksNothing()
    {
        open(editedAccount());
        type(_screen, "accountLabel", "会社（新）");
        click(_screen->findChild<QToolButton *>("AppBarBack"));
        QTRY_VERIFY(_result->popped);
        QVERIFY(!editResult(*_result));
        QVERIFY(!openAppDialog(_page->host.get()));
    }
};

// The advanced settings page: the login rules of its menus and codecs, the codec order by the
// handle, the interval checks and the TLS-only security section.
class SipAccountAdvancedSettingsScreenTest : public QObject
{
    Q_OBJECT

private:
    // Same roles as in the form tests: the fixture, a QPointer that goes null when the screen is
    // deleted, and the result of the push.
    std::unique_ptr<PageFixture> _page;
    QPointer<SipAccountAdvancedSettingsScreen> _screen;
    std::shared_ptr<PageResult> _result;

    // The transport defaults to UDP; with a TLS transport the page shows its security section.
    void open(AdvancedSettings values, const QString &transport = "UDP")
    {
        _screen = new SipAccountAdvancedSettingsScreen(std::move(values), transport);
        _result = _page->push(_screen);
        QTRY_VERIFY(_screen->isVisible());
    }

    // Three codecs in a known order, with PCMU first.
    static AdvancedSettings threeCodecs()
    {
        AdvancedSettings values;
        values.codecs = QStringList({"PCMU/8000", "PCMA/8000", "G722/8000"});
        return values;
    }

    // Drag handle of the codec at index in the screen's current order; rows are named "codec_"
    // plus the codec id.
    QWidget *handle(int index) const
    {
        const QString id = _screen->codecs().at(index);
        return _screen->findChild<QWidget *>("codec_" + id)->findChild<QWidget *>("codecHandle");
    }

    // Presses at the centre of the handle and releases 2 px below the bottom of another row,
    // mapped into the handle's coordinates, so the drop lands just past that row. No move events
    // are sent between the press and the release.
    void drag(int from, QWidget *below)
    {
        QWidget *grip = handle(from);
        QTest::mousePress(grip, Qt::LeftButton, {}, grip->rect().center());
        const QPoint target =
                grip->mapFrom(below->parentWidget(), below->geometry().bottomLeft() + QPoint(0, 2));
        QTest::mouseRelease(grip, Qt::LeftButton, {}, target);
    }

    // QVariant::value gives a default-constructed AdvancedSettings if the page answered nothing
    // else, so tests check popped first.
    AdvancedSettings saved() const { return _result->value.value<AdvancedSettings>(); }

private Q_SLOTS:
    void init() { _page = std::make_unique<PageFixture>(); }

    void cleanup()
    {
        _page->navigator()->popUntilFirst();
        QVERIFY(Settle::untilDeleted(_screen));
        _page.reset();
    }

    // Logged out, choosing CRLF, or a DTMF mode other than auto, raises a login dialog and the
    // menu keeps its free value. Reordering codecs or ticking an unused codec does the same, and
    // the codec list stays as it was.
    void loggedOutMenusKeepTheirFreeValues()
    {
        open(threeCodecs());
        auto *method = _screen->findChild<QComboBox *>("keepAliveMethod");
        choose(method, "CRLF");
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QCOMPARE(appDialogText(openAppDialog(_page->host.get())),
                 "OPTIONS 以外の Keep-Alive 送信方法 を利用するには、Tamsel "
                 "ユーザーログインが必要です。");
        QCOMPARE(method->currentText(), "OPTIONS");
        QVERIFY(pressAppDialogButton(_page->host.get(), "OK"));
        QTRY_VERIFY(!openAppDialog(_page->host.get()));
        choose(_screen->findChild<QComboBox *>("dtmfMode"), "SIP INFO");
        QTRY_COMPARE(
                appDialogText(openAppDialog(_page->host.get())),
                "オート以外の DTMF 送信方式 を利用するには、Tamsel ユーザーログインが必要です。");
        QCOMPARE(_screen->findChild<QComboBox *>("dtmfMode")->currentText(), "オート（自動選択）");
        QVERIFY(pressAppDialogButton(_page->host.get(), "OK"));
        QTRY_VERIFY(!openAppDialog(_page->host.get()));

        // Codec changes of any kind.
        drag(0, _screen->findChild<QWidget *>("codec_G722/8000"));
        QTRY_COMPARE(appDialogText(openAppDialog(_page->host.get())),
                     "PCMU 以外のコーデック を利用するには、Tamsel ユーザーログインが必要です。");
        QVERIFY(pressAppDialogButton(_page->host.get(), "OK"));
        QTRY_VERIFY(!openAppDialog(_page->host.get()));
        // A "codecOff_" row holds a codec that is not in the list; ticking it asks to add that
        // codec.
        tick(_screen->findChild<QWidget *>("codecOff_GSM/8000")->findChild<QCheckBox *>());
        QTRY_VERIFY(openAppDialog(_page->host.get()));
        QVERIFY(pressAppDialogButton(_page->host.get(), "OK"));
        QCOMPARE(_screen->codecs(), QStringList({"PCMU/8000", "PCMA/8000", "G722/8000"}));
    }

    // Logged in, dragging the first codec below the last moves it to the end: PCMU goes from index
    // 0 to index 2.
    void loggedInCodecsReorderByTheHandle()
    {
        AuthService::setToken("tok-7");
        open(threeCodecs());
        drag(0, _screen->findChild<QWidget *>("codec_G722/8000"));
        QTRY_COMPARE(_screen->codecs(), QStringList({"PCMA/8000", "G722/8000", "PCMU/8000"}));
        // Dragging anywhere else moves nothing.
        QWidget *row = _screen->findChild<QWidget *>("codec_PCMA/8000");
        // The press is on the row body, not on its handle, and the release comes three row heights
        // lower.
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(5, row->height() * 3));
        QCOMPARE(_screen->codecs(), QStringList({"PCMA/8000", "G722/8000", "PCMU/8000"}));
        // A ticked codec goes to the end.
        QTRY_VERIFY(_screen->findChild<QWidget *>("codecOff_GSM/8000"));
        tick(_screen->findChild<QWidget *>("codecOff_GSM/8000")->findChild<QCheckBox *>());
        QTRY_COMPARE(_screen->codecs(),
                     QStringList({"PCMA/8000", "G722/8000", "PCMU/8000", "GSM/8000"}));
        QVERIFY(!_page->screenshot("sip_account_advanced").isEmpty());
        click(_screen->findChild<QPushButton *>("advancedSave"));
        QTRY_VERIFY(_result->popped);
        QCOMPARE(saved().codecs, QStringList({"PCMA/8000", "G722/8000", "PCMU/8000", "GSM/8000"}));
    }

    // With a single codec its check box is disabled, so the last codec cannot be removed.
    void theLastCodecCannotBeUnticked()
    {
        AuthService::setToken("tok-7");
        AdvancedSettings values;
        values.codecs = QStringList({"PCMU/8000"});
        open(values);
        auto *tick = _screen->findChild<QWidget *>("codec_PCMU/8000")->findChild<QCheckBox *>();
        QVERIFY(!tick->isEnabled());
    }

    // A valid row is checked against 7 in the test body, so 07 must be read as 7.
    void theIntervalIsChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "送信間隔を入力してください";
        QTest::newRow("zero") << "0"
                              << "1〜99 秒の範囲で入力してください";
        QTest::newRow("leading zero") << "07"
                                      << "";
    }

    void theIntervalIsChecked()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        open(threeCodecs());
        // An empty text leaves the field cleared.
        type(_screen, "keepAliveInterval", text);
        click(_screen->findChild<QPushButton *>("advancedSave"));
        auto *error = _screen->findChild<QLabel *>("keepAliveIntervalError");
        if (message.isEmpty()) {
            QTRY_VERIFY(_result->popped);
            QCOMPARE(saved().keepAliveInterval, 7);
        } else {
            QCOMPARE(error->text(), message);
            QVERIFY(error->isVisibleTo(_screen));
            QVERIFY(!_result->popped);
        }
    }

    // A stored or synced interval above the range is shown whole, and the page answers nothing
    // until it is corrected; typing still takes two digits.
    void anIntervalAboveTheRangeBlocksTheSaveUntilCorrected()
    {
        // 120 is outside 1 to 99 yet shown whole, and the first save is refused.
        AdvancedSettings values = threeCodecs();
        values.keepAliveInterval = 120;
        open(values);
        auto *field = _screen->findChild<QLineEdit *>("keepAliveInterval");
        QCOMPARE(field->text(), QStringLiteral("120"));
        click(_screen->findChild<QPushButton *>("advancedSave"));
        auto *error = _screen->findChild<QLabel *>("keepAliveIntervalError");
        QCOMPARE(error->text(), QStringLiteral("1〜99 秒の範囲で入力してください"));
        QVERIFY(error->isVisibleTo(_screen));
        QVERIFY(!_result->popped);
        QVERIFY(!_page->screenshot("sip_account_advanced_interval_above_range").isEmpty());

        // Typed input is capped at two digits, so 455 becomes 45, which passes.
        type(_screen, "keepAliveInterval", "455");
        QCOMPARE(field->text(), QStringLiteral("45"));
        click(_screen->findChild<QPushButton *>("advancedSave"));
        QTRY_VERIFY(_result->popped);
        QCOMPARE(saved().keepAliveInterval, 45);
        // The codecs pass through unchanged.
        QCOMPARE(saved().codecs, values.codecs);
    }

    // Once a save was refused, the message under the interval follows the field: it goes as
    // soon as the field holds a valid interval, and tells the new fault of one that is not.
    void theIntervalMessageFollowsTheFieldAfterARefusedSave_data()
    {
        // Every row starts from a refused save of 120, types its text and expects the message
        // shown afterwards: valid intervals clear it, while empty and 0 show their own messages.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("1") << "1"
                           << "";
        QTest::newRow("19") << "19"
                            << "";
        QTest::newRow("30") << "30"
                            << "";
        QTest::newRow("emptied") << ""
                                 << "送信間隔を入力してください";
        QTest::newRow("0") << "0"
                           << "1〜99 秒の範囲で入力してください";
    }

    void theIntervalMessageFollowsTheFieldAfterARefusedSave()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        AdvancedSettings values = threeCodecs();
        values.keepAliveInterval = 120;
        open(values);
        auto *error = _screen->findChild<QLabel *>("keepAliveIntervalError");
        click(_screen->findChild<QPushButton *>("advancedSave"));
        QVERIFY(error->isVisibleTo(_screen));
        type(_screen, "keepAliveInterval", text);
        QCOMPARE(error->isVisibleTo(_screen), !message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(error->text(), message);
        QVERIFY(!_result->popped);
        // Only the 19 row takes a screenshot.
        if (QTest::currentDataTag() == QStringLiteral("19"))
            QVERIFY(!_page->screenshot("sip_account_advanced_interval_corrected").isEmpty());
    }

    // Before any save, typing shows no message.
    void typingAloneShowsNoIntervalMessage()
    {
        // Typing 0 before any save shows nothing; messages appear only after a save has been
        // refused.
        open(threeCodecs());
        type(_screen, "keepAliveInterval", "0");
        QVERIFY(!_screen->findChild<QLabel *>("keepAliveIntervalError")->isVisibleTo(_screen));
    }

    // nullopt counts as empty, letters get the digit message and 100 is out of range. Spaces
    // around the text are ignored, so " 99 " passes.
    void theIntervalTextValidator()
    {
        QCOMPARE(validateKeepAliveIntervalText(std::nullopt),
                 std::optional<QString>("送信間隔を入力してください"));
        QCOMPARE(validateKeepAliveIntervalText("1a"),
                 std::optional<QString>("半角数字で入力してください"));
        QCOMPARE(validateKeepAliveIntervalText("100"),
                 std::optional<QString>("1〜99 秒の範囲で入力してください"));
        QCOMPARE(validateKeepAliveIntervalText(" 99 "), std::nullopt);
    }

    // With keep-alive off, the interval field hides and the page returns the opening 120 without
    // checking it. The chosen method and allowBadCert come back as well.
    void withoutKeepAliveTheOpeningIntervalIsReturned()
    {
        AuthService::setToken("tok-7");
        AdvancedSettings values = threeCodecs();
        values.keepAliveInterval = 120;
        values.allowBadCert = true;
        open(values, "tls");
        QVERIFY(_screen->findChild<QWidget *>("securitySection")->isVisibleTo(_screen));
        choose(_screen->findChild<QComboBox *>("keepAliveMethod"), "なし（送信しない）");
        QVERIFY(!_screen->findChild<QLineEdit *>("keepAliveInterval")->isVisibleTo(_screen));
        click(_screen->findChild<QPushButton *>("advancedSave"));
        QTRY_VERIFY(_result->popped);
        QCOMPARE(saved().keepAliveMethod, KeepAliveMethod::none);
        QCOMPARE(saved().keepAliveInterval, 120);
        QVERIFY(saved().allowBadCert);
    }

    // On TCP the security section is not created at all, so findChild finds nothing, yet
    // allowBadCert passes through unchanged.
    void theSecuritySectionIsForTlsOnly()
    {
        AdvancedSettings values = threeCodecs();
        values.allowBadCert = true;
        open(values, "TCP");
        QVERIFY(!_screen->findChild<QWidget *>("securitySection"));
        click(_screen->findChild<QPushButton *>("advancedSave"));
        QTRY_VERIFY(_result->popped);
        QVERIFY(saved().allowBadCert);
    }
};

// The deletion dialog on its own: who is listed and what "決定" answers untouched.
class SyncDeletionDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Of three accounts, only the two with a sync id are listed. Untouched, every listed one is
    // opted out, in the order handed in, and none is deleted.
    void untouchedChoicesKeepEveryListedCandidate()
    {
        SipAccount::Fields withId;
        withId.id = "a";
        withId.label = "出張用";
        withId.syncId = QStringLiteral("p-1");
        SipAccount::Fields without;
        // Account b has no sync id, so it is not a candidate.
        without.id = "b";
        SipAccount::Fields second = withId;
        second.id = "c";
        second.syncId = QStringLiteral("p-2");
        SyncDeletionDialog dialog({SipAccount(withId), SipAccount(without), SipAccount(second)});
        QCOMPARE(dialog.findChildren<QWidget *>("syncDeletionCandidate").size(), 2);
        QCOMPARE(dialog.decisions().optOutSyncIds(), QStringList({"p-1", "p-2"}));
        QVERIFY(dialog.decisions().deletedSyncIds().isEmpty());
    }
};

TAMSEL_TEST(SipAccountEditScreenTest)
TAMSEL_TEST(SipAccountAdvancedSettingsScreenTest)
TAMSEL_TEST(SyncDeletionDialogTest)

#include "sip_account_edit_screen_test.moc"
