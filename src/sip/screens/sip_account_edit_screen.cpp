/*
 * Builds the form for adding or editing a SIP account and ends it with a saved, opted-out or
 * deleted answer for the page below. The constructor copies the account's transport, advanced
 * settings, sync choice and upstream-auth preferences into members, builds the sections from them,
 * then fills the fields. Edits to user, domain and host refresh the derived lines. Saving
 * validates, applies the transport's login rule, pushes to the hub for a synced hub account,
 * stores through _store and only then writes the upstream-auth preferences before popping. _saving
 * keeps the save, opt-out and delete coroutines from overlapping, and the coroutines hold a
 * QPointer so they stop once the screen is gone after an await.
 */
#include "sip/screens/sip_account_edit_screen.h"

#include "sip/accounts/account_repository.h"
#include "sip/accounts/kiosk_account.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/upstream_auth_prefs.h"
#include "sip/screens/account_edit_result.h"
#include "sip/screens/login_required_dialog.h"
#include "sip/screens/settings_form_section.h"
#include "sip/screens/sip_account_advanced_settings_screen.h"
#include "sip/sync/sip_account_sync_api.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "sip/sync/sync_failure_text.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/ordered_json_object.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "variant/brand_terms.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/busy_button.h"
#include "widgets/clickable_row.h"
#include "widgets/closest_ancestor.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"
#include "widgets/setting_help.h"
#include "widgets/stored_text.h"
#include "widgets/switch_control.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shown as the example in the server and realm hints.
const QString exampleServerHost = QStringLiteral("sip.example.jp");
// Shared by the save button and the outlined opt-out and delete buttons so all three rows have the
// same height.
constexpr int buttonHeight = 46;

// Put before the text SyncFailureText gives for a failed hub update.
const QString hubSaveFailedPrefix = QStringLiteral("hub への保存に失敗しました: ");

QString userPartOf(const QString &sipUri)
{
    QString rest = sipUri.startsWith(QStringLiteral("sip:")) ? sipUri.mid(4) : sipUri;
    const int at = rest.indexOf(QLatin1Char('@'));
    return at < 0 ? rest : rest.left(at);
}

// Compares case-insensitively and falls back to UDP for anything else, e.g. "tls" gives "TLS"
// while "" or "SCTP" gives "UDP".
QString normalizeTransport(const QString &transport)
{
    const QString upper = transport.toUpper();
    return upper == QStringLiteral("TCP") || upper == QStringLiteral("TLS") ? upper
                                                                            : QStringLiteral("UDP");
}

// Only a QVariant that really holds a bool true counts: a dismissed dialog, an empty answer or a
// string such as "true" all read as no.
bool isYes(const QVariant &answer)
{
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

// Built outside the coroutine: brace-initialised lists inside coroutine bodies trip GCC 12.
// Built outside the coroutine: brace-initialised lists inside coroutine bodies trip GCC 12.
AppDialog *unsavedAdvancedQuestion()
{
    // The cancel button answers an empty string, which _leave matches to neither "discard" nor
    // "save", so cancelling keeps the form open.
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QString()));
    buttons.append(AppDialogButton(QStringLiteral("破棄"), QStringLiteral("discard"), true));
    AppDialogButton save(QStringLiteral("保存"), QStringLiteral("save"));
    save.filled = true;
    buttons.append(save);
    return new AppDialog(QStringLiteral("詳細設定が保存されていません"),
                         QStringLiteral("詳細設定の変更は、このアカウントを保存すると反映されます。"
                                        "保存せずに戻ると変更は破棄されます。"),
                         buttons);
}

// The account's label is quoted in the question so the user sees which account would go.
AppDialog *deleteQuestion(const QString &label)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(QStringLiteral("削除"), true, true));
    return new AppDialog(QStringLiteral("アカウントを削除"),
                         QStringLiteral("「") + label + QStringLiteral("」を削除しますか？"),
                         buttons);
}

// One message per PasswordProblem, each ending by asking for the password; the trailing empty
// string is only reached for a value outside the listed cases.
QString unknownPasswordText(PasswordProblem problem)
{
    switch (problem) {
    case PasswordProblem::missing:
        return QStringLiteral("保存されたパスワードがありません。パスワードを入力してください");
    case PasswordProblem::refused:
        return QStringLiteral(
                "鍵ストアがパスワードの読み込みを拒否しました。パスワードを入力してください");
    case PasswordProblem::unanswered:
        return QStringLiteral("鍵ストアが応答しないため、パスワードを読み込めません。パスワードを入"
                              "力してください");
    case PasswordProblem::unsettled:
        return QStringLiteral("パスワードの保存が完了していません。パスワードを入力してください");
    }
    return QString();
}

// The brand's user label is put in the middle so the sentence names whatever login the running
// variant uses.
QString transportLoginText()
{
    return QStringLiteral("TCP / TLS を利用するには、") + BrandTerms::current().userLabel()
            + QStringLiteral("ログインが必要です。");
}

QString hubSaveFailedText(const SipAccountSyncCreateResult &result)
{
    return hubSaveFailedPrefix + SyncFailureText::ofSend(result);
}

// Caption text in the theme's body colour at 12 px, used for field labels and explanatory notes.
QLabel *smallLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().body.name()));
    return label;
}

// The stylesheet selects the box by its object name, so the tinted background, border and rounding
// apply to the box alone and are not passed on to the QLabel children.
QWidget *iconNotice(const QString &name, LineIcon icon, const QColor &colour, const QString &text)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    // The notice's colour at 8% opacity fills the background, while a lighter shade of the same
    // colour draws the border.
    QColor tint = colour;
    tint.setAlphaF(0.08);
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3;"
                                      " border-radius: 10px; }")
                               .arg(name, tint.name(QColor::HexArgb), colour.lighter(160).name()));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto *mark = new QLabel;
    mark->setPixmap(lineIconPixmap(icon, colour, 20));
    mark->setFixedSize(20, 20);
    layout->addWidget(mark, 0, Qt::AlignTop);
    auto *label = new QLabel(text);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    layout->addWidget(label, 1);
    return box;
}

// The disabled rule greys the text and border, which is what _setSaving shows while a save is
// running.
QPushButton *outlinedButton(const QString &name, const QIcon &icon, const QString &text,
                            const QColor &colour)
{
    auto *button = new QPushButton(icon, text);
    button->setObjectName(name);
    button->setFixedHeight(buttonHeight);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1;"
                                         " border: 1px solid %1; }"
                                         "QPushButton:disabled { color: #9E9E9E;"
                                         " border-color: #BDBDBD; background: transparent; }")
                                  .arg(colour.name()));
    return button;
}

// Built outside the coroutines: brace-initialised values inside coroutine bodies trip GCC 12.
QVariant savedAnswer(const SipAccount &account)
{
    // Wraps the account in AccountEditResult so the page that pushed this one can tell a save
    // apart from a delete through one QVariant type.
    return QVariant::fromValue(AccountEditResult(AccountEditSaved{account}));
}

QVariant deletedAnswer()
{
    return QVariant::fromValue(AccountEditResult(AccountEditDeleted{}));
}

// Gives the label put before the interval; none yields an empty prefix, though _keepAliveSummary
// answers "なし" for none before asking.
QString keepAlivePrefix(KeepAliveMethod method)
{
    switch (method) {
    case KeepAliveMethod::options:
        return QStringLiteral("OPTIONS / ");
    case KeepAliveMethod::crlf:
        return QStringLiteral("CRLF / ");
    case KeepAliveMethod::stun:
        return QStringLiteral("STUN / ");
    case KeepAliveMethod::none:
        break;
    }
    return QString();
}

} // namespace

// A blank field is valid and means the transport's default port. Otherwise every character must be
// an ASCII digit and the value 1 to 65535: " 5060 " passes, "+80" fails the digit test, "0" and
// "70000" fail the range, and a digit string too long for a qlonglong makes toLongLong fail and
// gets the digit message.
std::optional<QString> validateSipPortText(const std::optional<QString> &text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool whole = false;
    const qlonglong port = trimmed.toLongLong(&whole);
    // toLongLong alone would accept a sign such as "+80" or "-1", so each character is also
    // checked to be 0 to 9.
    const bool digitsOnly = std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (!whole || !digitsOnly)
        return QStringLiteral("半角数字で入力してください");
    if (port < 1 || port > 65535)
        return QStringLiteral("1〜65535 の範囲で入力してください");
    return std::nullopt;
}

// A std::nullopt account opens an empty form for adding; a given account opens it for editing.
SipAccountEditScreen::SipAccountEditScreen(std::optional<SipAccount> account, QWidget *parent)
    : QWidget(parent), _account(std::move(account))
{
    setObjectName(QStringLiteral("SipAccountEditScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AppBar::Look look{appTheme().beige, appTheme().navy, false};
    auto *bar = new AppBar(_isEditing() ? QStringLiteral("アカウントを編集")
                                        : QStringLiteral("アカウントを追加"),
                           this, look, this);
    bar->addAction(new GuideHelpButton(guideUrl(QString::fromUtf8(GuidePath::sipSyncPersonal))));
    // Leaving with the advanced page's changes unsaved asks first: they were "保存"d there.
    const auto leave = [this] { runUnawaited(_leave()); };
    // The app bar's back arrow and the navigator's own leave both go through _leave, so the
    // unsaved-advanced question is asked whichever way the user leaves.
    bar->setBackAction(leave);
    Navigator::setLeaveAction(this, leave);
    layout->addWidget(bar);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("accountEditColumn"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(14);
    // _fillFromAccount must come before the baseline copy and the form: _advancedStored then holds
    // the opened settings that _leave compares against, and the widgets read _transport,
    // _useDigest, _activeDigest and _syncThisAccount while being built.
    _fillFromAccount();
    _advancedStored = _advanced;
    _buildForm(columnLayout);
    layout->addWidget(SettingsFormSection::scrollingColumn(column), 1);
    // Runs after _buildForm because it writes into the URI line, the port field's placeholder and
    // the keep-alive line, which only exist once the form is built.
    _refreshDerived();
    // The form opens with the keys in its first field (an organisation's account is read
    // only).
    if (!_isOrgManaged())
        setFocusProxy(_label.edit);
}

// An organisation's account: its form is disabled and it gets no buttons, digest section or sync
// section.
bool SipAccountEditScreen::_isOrgManaged() const
{
    return _account && _account->origin() == AccountOrigin::org;
}

// A hub account counts as managed only while it is still synced; once opted out it is edited like
// a local one.
bool SipAccountEditScreen::_isHubManaged() const
{
    return _account && _account->origin() == AccountOrigin::hub && !_account->syncOptOut();
}

// Builds a bare account holding only the id and the chosen transport, then asks isAccountUsable
// with the current hub login state; unusable means the choice needs a login.
bool SipAccountEditScreen::_transportNeedsLogin(const QString &transport) const
{
    // The login rule as the phone applies it to the stored account: the account's id counts
    // too (the kiosk's own account needs no login over any transport).
    SipAccount::Fields probe;
    if (_account)
        probe.id = _account->id();
    probe.transport = transport;
    return !isAccountUsable(SipAccount(probe), isLoggedInToHub());
}

// Leaves the members at their defaults for a new account; for an existing one the stored transport
// is normalised so the combo box can select it.
void SipAccountEditScreen::_fillFromAccount()
{
    if (!_account)
        return;
    _transport = normalizeTransport(_account->transport());
    _advanced = _account->advanced();
    _syncThisAccount = !_account->syncOptOut();
    // The upstream-auth preferences are kept apart from the account, under a key derived from it,
    // and read here so the digest switch opens as last saved.
    const QString key = UpstreamAuthPrefs::accountKey(*_account);
    _useDigest = UpstreamAuthPrefs::useDigest(key);
    _activeDigest = UpstreamAuthPrefs::activeDigest(key);
}

// Builds a labelled line edit with its error label hidden below it, and stores both widgets into
// the given Field so _validate and _revealFirstError can reach them later.
QWidget *SipAccountEditScreen::_textField(Field &field, const QString &name, const QString &label,
                                          const QString &hint)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(smallLabel(label));
    field.edit = new QLineEdit;
    field.edit->setObjectName(name);
    field.edit->setPlaceholderText(hint);
    field.edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 8px;"
                                             " padding: 7px 10px; }")
                                      .arg(appTheme().beige.name()));
    layout->addWidget(field.edit);
    field.error = new QLabel;
    field.error->setObjectName(name + QStringLiteral("Error"));
    field.error->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(Palette::documentRed.name()));
    field.error->hide();
    // A message speaks of the text it was given for: once the user changes it, it goes.
    connect(field.edit, &QLineEdit::textChanged, field.error, &QWidget::hide);
    layout->addWidget(field.error);
    return box;
}

// The box lists UDP, TCP and TLS in that order and opens on the normalised transport.
QWidget *SipAccountEditScreen::_transportField()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(smallLabel(QStringLiteral("トランスポート")));
    _transportBox = new QComboBox;
    _transportBox->setObjectName(QStringLiteral("accountTransport"));
    _transportBox->addItems({QStringLiteral("UDP"), QStringLiteral("TCP"), QStringLiteral("TLS")});
    _transportBox->setCurrentText(_transport);
    // textActivated fires only on a user's choice, not when code sets the text, so restoring the
    // old value in _onTransportChosen does not loop back here.
    connect(_transportBox, &QComboBox::textActivated, this,
            &SipAccountEditScreen::_onTransportChosen);
    layout->addWidget(_transportBox);
    return box;
}

// Wraps the ordinary text field, masks it, and adds an eye button at the end of its row that
// switches between masked and plain text, swapping its icon to match.
QWidget *SipAccountEditScreen::_passwordField()
{
    QWidget *box = _textField(_password, QStringLiteral("accountPassword"),
                              QStringLiteral("パスワード"), QString());
    _password.edit->setEchoMode(QLineEdit::Password);
    _eye = new QToolButton;
    _eye->setObjectName(QStringLiteral("accountPasswordEye"));
    _eye->setAutoRaise(true);
    _eye->setCursor(Qt::PointingHandCursor);
    _eye->setIcon(lineIcon(LineIcon::visibility, Palette::hintGrey, 20));
    _eye->setToolTip(QStringLiteral("パスワードを表示"));
    connect(_eye, &QToolButton::clicked, this, [this] {
        _showPassword = !_showPassword;
        _password.edit->setEchoMode(_showPassword ? QLineEdit::Normal : QLineEdit::Password);
        _eye->setIcon(lineIcon(_showPassword ? LineIcon::visibilityOff : LineIcon::visibility,
                               Palette::hintGrey, 20));
    });
    // The eye sits at the end of the field's row.
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(4);
    rowLayout->addWidget(box, 1);
    rowLayout->addWidget(_eye, 0, Qt::AlignVCenter);
    return row;
}

// The switch and realm only change _useDigest and the realm field here; they are written to the
// upstream-auth preferences after a successful save, never on toggling.
QWidget *SipAccountEditScreen::_digestSection()
{
    auto *section = new SettingsFormSection(QStringLiteral("上流認証の保護"));
    section->setObjectName(QStringLiteral("accountDigestSection"));
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *switchRow = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("上流認証を強化（HA1で保存）"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    titleRow->addWidget(title);
    // The key mark appears only when the preferences report a digest already in use at opening;
    // toggling the switch does not add or remove it.
    if (_activeDigest) {
        auto *keyMark = new QLabel;
        keyMark->setObjectName(QStringLiteral("accountActiveDigest"));
        keyMark->setPixmap(lineIconPixmap(LineIcon::key, Palette::navy, 14));
        titleRow->addWidget(keyMark);
    }
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    auto *subtitle = smallLabel(
            QStringLiteral("hub 側で平文パスワードを保存せず HA1（ハッシュ）で上流に登録します。"
                           "他社クラウド PBX の情報保護に有効です。"));
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    switchRow->addLayout(titles, 1);
    _digestSwitch = new SwitchControl;
    _digestSwitch->setObjectName(QStringLiteral("accountUseDigest"));
    _digestSwitch->setChecked(_useDigest);
    // The realm field is only shown while the switch is on; turning it off keeps the typed realm,
    // which is still saved with the off setting.
    connect(_digestSwitch, &SwitchControl::toggled, this, [this](bool on) {
        _useDigest = on;
        _realmBox->setVisible(on);
    });
    switchRow->addWidget(_digestSwitch, 0, Qt::AlignVCenter);
    layout->addLayout(switchRow);

    _realmBox = new QWidget;
    auto *realmLayout = new QVBoxLayout(_realmBox);
    realmLayout->setContentsMargins(0, 0, 0, 0);
    realmLayout->setSpacing(2);
    realmLayout->addWidget(smallLabel(QStringLiteral("realm")));
    _realm = new QLineEdit;
    _realm->setObjectName(QStringLiteral("accountRealm"));
    _realm->setPlaceholderText(QStringLiteral("例: asterisk / ") + exampleServerHost);
    _realm->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 8px;"
                                         " padding: 5px 10px; }")
                                  .arg(appTheme().beige.name()));
    // A new account has no key yet, so its realm starts empty.
    if (_account)
        _realm->setText(UpstreamAuthPrefs::realm(UpstreamAuthPrefs::accountKey(*_account)));
    realmLayout->addWidget(_realm);
    auto *realmNote = smallLabel(
            QStringLiteral("realm はプロバイダが認証で返す値です（多くは asterisk かドメイン）。"
                           "空欄や不一致のときは従来どおり平文で登録します（壊れません）。"));
    realmNote->setWordWrap(true);
    realmLayout->addWidget(realmNote);
    _realmBox->setVisible(_useDigest);
    layout->addWidget(_realmBox);
    section->addRow(SettingsFormSection::fieldRow(LineIcon::lock, box));
    return section;
}

// Shown only for accounts that are not organisation-owned, not synced hub accounts and not the
// kiosk account; its switch sets _syncThisAccount, which _buildAccount turns into syncOptOut.
QWidget *SipAccountEditScreen::_syncSection()
{
    auto *section = new SettingsFormSection(QStringLiteral("同期"));
    section->setObjectName(QStringLiteral("accountSyncSection"));
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    auto *mark = new QLabel;
    mark->setFixedSize(20, 20);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("このアカウントを同期する"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    texts->addWidget(title);
    auto *subtitle =
            smallLabel(QStringLiteral("オフにすると、このアカウントは他の端末と同期されません。"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    auto *toggle = new SwitchControl;
    toggle->setObjectName(QStringLiteral("accountSyncSwitch"));
    toggle->setChecked(_syncThisAccount);
    // The mark is refreshed from the switch state on every toggle so the cloud icon always matches
    // it.
    const auto showMark = [mark](bool on) {
        mark->setPixmap(lineIconPixmap(on ? LineIcon::cloudDone : LineIcon::cloudOff,
                                       Palette::hintGrey, 20));
    };
    showMark(_syncThisAccount);
    connect(toggle, &SwitchControl::toggled, this, [this, showMark](bool on) {
        _syncThisAccount = on;
        showMark(on);
    });
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    section->addRow(row);
    return section;
}

// The summary label is left empty here and filled by _refreshDerived from _advanced.
QWidget *SipAccountEditScreen::_advancedRow()
{
    auto *row = new ClickableRow;
    row->setObjectName(QStringLiteral("accountAdvancedRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("詳細設定"));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    texts->addWidget(title);
    _keepAliveLine = smallLabel(QString());
    _keepAliveLine->setObjectName(QStringLiteral("accountKeepAliveSummary"));
    texts->addWidget(_keepAliveLine);
    layout->addLayout(texts, 1);
    auto *chevron = new QLabel;
    chevron->setPixmap(lineIconPixmap(LineIcon::chevronRight, Palette::hintGrey, 20));
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    // Opening the advanced page is a coroutine: the row only starts it, and the answer comes back
    // when that page is popped.
    connect(row, &ClickableRow::clicked, this, [this] { runUnawaited(_openAdvancedSettings()); });
    return SettingsFormSection::fieldRow(LineIcon::tune, row);
}

// Builds the notice, the editable sections, the optional sync section and the buttons in screen
// order, then fills the fields from the account and connects the edits that change the URI line.
void SipAccountEditScreen::_buildForm(QVBoxLayout *column)
{
    if (_isOrgManaged())
        column->addWidget(iconNotice(QStringLiteral("accountOrgNotice"), LineIcon::building,
                                     Palette::orgBlue,
                                     QStringLiteral("このアカウントは組織から配信されています。端末"
                                                    "側で編集・削除はできません。")));

    auto *editable = new QWidget;
    editable->setObjectName(QStringLiteral("accountEditableBlock"));
    auto *block = new QVBoxLayout(editable);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(14);

    auto *name = new SettingsFormSection(QStringLiteral("名前"));
    name->addRow(SettingsFormSection::fieldRow(LineIcon::label,
                                               _textField(_label, QStringLiteral("accountLabel"),
                                                          QStringLiteral("アカウント名"),
                                                          QStringLiteral("例: 仕事用、自宅"))));
    block->addWidget(name);

    auto *server = new SettingsFormSection(QStringLiteral("サーバー設定"));
    server->addRow(SettingsFormSection::fieldRow(
            LineIcon::globe,
            _textField(_host, QStringLiteral("accountServerHost"), QStringLiteral("SIPサーバー"),
                       exampleServerHost)));
    server->addRow(
            SettingsFormSection::fieldRow(LineIcon::dialpad,
                                          _textField(_port, QStringLiteral("accountPort"),
                                                     QStringLiteral("ポート番号"), QString())));
    // Typing is held to at most five digits, but 99999 still gets through, so the range is checked
    // again on save by validateSipPortText.
    _port.edit->setMaxLength(5);
    _port.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    _port.edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    server->addRow(SettingsFormSection::fieldRow(LineIcon::tune, _transportField()));
    block->addWidget(server);

    auto *accountSection = new SettingsFormSection(QStringLiteral("アカウント"));
    accountSection->addRow(SettingsFormSection::fieldRow(
            LineIcon::person,
            _textField(_user, QStringLiteral("accountUser"), QStringLiteral("ユーザー名"),
                       QStringLiteral("例: 1001、yamada"))));
    accountSection->addRow(SettingsFormSection::fieldRow(
            LineIcon::building,
            _textField(_domain, QStringLiteral("accountDomain"),
                       QStringLiteral("SIPドメイン（任意）"),
                       QStringLiteral("省略するとサーバーアドレスを使用"))));
    accountSection->addRow(SettingsFormSection::fieldRow(LineIcon::lock, _passwordField()));
    accountSection->addRow(SettingsFormSection::fieldRow(
            LineIcon::personCircleOutline,
            _textField(_displayName, QStringLiteral("accountDisplayName"),
                       QStringLiteral("表示名（任意）"), QStringLiteral("例: 山田 太郎"))));
    block->addWidget(accountSection);

    _sipUriLine = new QLabel;
    _sipUriLine->setObjectName(QStringLiteral("accountSipUri"));
    _sipUriLine->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().body.name()));
    _sipUriLine->setContentsMargins(6, 0, 0, 0);
    block->addWidget(_sipUriLine);

    if (!_isOrgManaged())
        block->addWidget(_digestSection());

    auto *other = new SettingsFormSection(QStringLiteral("その他"));
    other->addRow(_advancedRow());
    block->addWidget(other);
    // Disabling the parent block greys and locks every field and the advanced row at once.
    if (_isOrgManaged())
        editable->setEnabled(false);
    column->addWidget(editable);

    // The kiosk account stays on the device whatever the switch would say.
    const bool kiosk = _account && isKioskAccount(*_account);
    if (!_isOrgManaged() && !_isHubManaged() && !kiosk)
        column->addWidget(_syncSection());
    _addButtons(column);
    column->addStretch(1);

    // The fields are filled after every section exists so that the text setters find their
    // widgets.
    if (_account) {
        _label.edit->setText(_account->label());
        _host.edit->setText(_account->serverHost());
        // What the stored server holds after its host, as it stands: a port out of range or
        // not a number shows whole and is refused on save, instead of being cut or dropped.
        const QString server = _account->server();
        const qsizetype colon = server.indexOf(QLatin1Char(':'));
        // Everything after the first colon becomes the port, e.g. a stored "sip.example.jp:5080"
        // shows 5080 and a bare host leaves the field blank.
        setStoredText(_port.edit, colon < 0 ? QString() : server.mid(colon + 1));
        _user.edit->setText(userPartOf(_account->sipUri()));
        _domain.edit->setText(_account->sipDomain());
        _password.edit->setText(_account->password());
        _displayName.edit->setText(_account->displayName());
        // A password that could not be loaded is asked for at once, saying why.
        if (const std::optional<PasswordProblem> problem =
                    AccountRepository::passwordProblem(_account->id());
            problem && _account->password().isEmpty()) {
            _password.error->setText(unknownPasswordText(*problem));
            _password.error->setVisible(true);
        }
    }
    // Only these three edits change the SIP URI line; the port placeholder follows the transport,
    // which _onTransportChosen refreshes itself.
    for (QLineEdit *edit : {_user.edit, _domain.edit, _host.edit})
        connect(edit, &QLineEdit::textChanged, this, &SipAccountEditScreen::_onFieldChanged);
}

// Organisation accounts get no buttons at all. The save button is always built otherwise, opt-out
// only for a synced hub account, and delete only when editing.
void SipAccountEditScreen::_addButtons(QVBoxLayout *column)
{
    if (_isOrgManaged())
        return;
    const bool hubManaged = _isHubManaged();
    const QString saveText =
            _isEditing() ? QStringLiteral("変更を保存") : QStringLiteral("アカウントを追加");
    _saveButton = new BusyButton(saveText);
    _saveButton->setObjectName(QStringLiteral("accountSave"));
    _saveButton->setIcon(lineIcon(_isEditing() ? LineIcon::check : LineIcon::plus, Qt::white, 20));
    _saveButton->setFixedHeight(buttonHeight);
    connect(_saveButton, &QPushButton::clicked, this, [this] { runUnawaited(_save()); });
    column->addWidget(_saveButton);
    if (hubManaged) {
        _optOutButton = outlinedButton(QStringLiteral("accountOptOut"),
                                       lineIcon(LineIcon::cloudOff, Palette::navy, 20),
                                       QStringLiteral("同期対象外にする"), Palette::navy);
        connect(_optOutButton, &QPushButton::clicked, this,
                [this] { runUnawaited(_setSyncOptOut()); });
        column->addWidget(_optOutButton);
    }
    if (_isEditing()) {
        _deleteButton = outlinedButton(QStringLiteral("accountDelete"),
                                       lineIcon(LineIcon::bin, appTheme().red, 20),
                                       QStringLiteral("アカウントを削除"), appTheme().red);
        connect(_deleteButton, &QPushButton::clicked, this,
                [this] { runUnawaited(_confirmDelete()); });
        column->addWidget(_deleteButton);
    }
    if (hubManaged)
        column->addWidget(iconNotice(
                QStringLiteral("accountHubNotice"), LineIcon::cloudDone, Palette::navy,
                QStringLiteral(
                        "このアカウントは hub と同期しています。編集して「変更を保存」すると "
                        "hub にも反映されます。同期したくない場合は「同期対象外にする」を"
                        "選んでください。")));
}

// Preview only: answers an empty string while the user is empty or both domain and host are, so
// the URI line hides instead of showing a half-built URI.
QString SipAccountEditScreen::_computedSipUri() const
{
    const QString user = _user.edit->text().trimmed();
    const QString domain = _domain.edit->text().trimmed();
    const QString host = _host.edit->text().trimmed();
    if (user.isEmpty() || (domain.isEmpty() && host.isEmpty()))
        return QString();
    return QStringLiteral("sip:") + user + QLatin1Char('@') + (domain.isEmpty() ? host : domain);
}

// Names the transport's default port for a blank field, e.g. with TCP it reads "空欄時は" followed by
// defaultSipPortForTransport("TCP") and "（TCP の既定）".
QString SipAccountEditScreen::_portHint() const
{
    return QStringLiteral("空欄時は ") + QString::number(defaultSipPortForTransport(_transport))
            + QStringLiteral(" （") + _transport.toUpper() + QStringLiteral(" の既定）");
}

// e.g. OPTIONS with a 30 second interval reads "OPTIONS / 30 秒"; no method reads "なし".
QString SipAccountEditScreen::_keepAliveSummary() const
{
    if (_advanced.keepAliveMethod == KeepAliveMethod::none)
        return QStringLiteral("なし");
    return keepAlivePrefix(_advanced.keepAliveMethod) + QString::number(_advanced.keepAliveInterval)
            + QStringLiteral(" 秒");
}

QString SipAccountEditScreen::_buildSipUri() const
{
    const QString domain = _domain.edit->text().trimmed();
    return QStringLiteral("sip:") + _user.edit->text().trimmed() + QLatin1Char('@')
            + (domain.isEmpty() ? _host.edit->text().trimmed() : domain);
}

// _validate refuses a colon in the host, so the only colon here separates the port, matching how
// _buildForm splits a stored server at its first colon.
QString SipAccountEditScreen::_buildServerField() const
{
    const QString port = _port.edit->text().trimmed();
    const QString host = _host.edit->text().trimmed();
    return port.isEmpty() ? host : host + QLatin1Char(':') + port;
}

void SipAccountEditScreen::_onFieldChanged()
{
    _refreshDerived();
}

// Called after user, domain or host edits, a new transport, the advanced page's answer and the
// login dialog.
void SipAccountEditScreen::_refreshDerived()
{
    const QString uri = _computedSipUri();
    _sipUriLine->setText(QStringLiteral("ⓘ SIP URI: ") + uri);
    _sipUriLine->setVisible(!uri.isEmpty());
    _port.edit->setPlaceholderText(_portHint());
    _keepAliveLine->setText(QStringLiteral("Keep-Alive: ") + _keepAliveSummary());
}

// Sets or clears each required field's message and answers true only when all pass; domain and
// display name are optional.
bool SipAccountEditScreen::_validate()
{
    const auto check = [](Field &field, const std::optional<QString> &message) {
        field.error->setText(message.value_or(QString()));
        field.error->setVisible(message.has_value());
        return !message.has_value();
    };
    const auto required = [](const QString &text, const QString &message) {
        return text.trimmed().isEmpty() ? std::optional<QString>(message) : std::nullopt;
    };
    std::optional<QString> hostMessage =
            required(_host.edit->text(), QStringLiteral("サーバーを入力してください"));
    // A host such as "sip.example.jp:5060" is refused so the port is always entered in its own
    // field.
    if (!hostMessage && _host.edit->text().contains(QLatin1Char(':')))
        hostMessage = QStringLiteral("ポート番号は下のポート欄に入力してください");
    bool valid =
            check(_label,
                  required(_label.edit->text(), QStringLiteral("アカウント名を入力してください")));
    // Each check runs before the && so every field's message is updated even after an earlier
    // field has failed.
    valid = check(_host, hostMessage) && valid;
    valid = check(_port, validateSipPortText(_port.edit->text())) && valid;
    valid = check(_user,
                  required(_user.edit->text(), QStringLiteral("ユーザー名を入力してください")))
            && valid;
    // The password is not trimmed, so a password made only of spaces passes and is stored as
    // typed.
    const std::optional<QString> passwordMessage = _password.edit->text().isEmpty()
            ? std::optional<QString>(QStringLiteral("パスワードを入力してください"))
            : std::nullopt;
    valid = check(_password, passwordMessage) && valid;
    return valid;
}

// Moves to the first visible message in form order, which can also be the password message shown
// at opening for a password that failed to load.
void SipAccountEditScreen::_revealFirstError()
{
    // The save button is at the bottom of a long form: the first message may be far above.
    for (Field *field : {&_label, &_host, &_port, &_user, &_password}) {
        if (field->error->isHidden())
            continue;
        if (auto *scroll = closestAncestor<QScrollArea>(field->edit)) {
            // The message has only just been shown: its place is known once laid out.
            if (QLayout *layout = scroll->widget()->layout())
                layout->activate();
            // The field's parent box holds the caption, edit and message, so scrolling to it with
            // a 40 px vertical margin brings the message into view as well.
            scroll->ensureWidgetVisible(field->edit->parentWidget(), 0, 40);
        }
        field->edit->setFocus(Qt::OtherFocusReason);
        return;
    }
}

// A new account is created from the fields and then given its sync choice; an edited one is copied
// with the changes, so whatever the form does not show is kept from the stored account.
SipAccount SipAccountEditScreen::_buildAccount() const
{
    if (!_account) {
        SipAccount::Fields fields;
        fields.label = _label.edit->text().trimmed();
        fields.server = _buildServerField();
        fields.sipUri = _buildSipUri();
        fields.sipDomain = _domain.edit->text().trimmed();
        fields.password = _password.edit->text();
        fields.displayName = _displayName.edit->text().trimmed();
        fields.transport = _transport;
        fields.advanced = _advanced;
        SipAccount::Changes optOut;
        optOut.syncOptOut = !_syncThisAccount;
        return SipAccount::create(fields).copyWith(optOut);
    }
    SipAccount::Changes changes;
    changes.label = _label.edit->text().trimmed();
    changes.server = _buildServerField();
    changes.sipUri = _buildSipUri();
    changes.sipDomain = _domain.edit->text().trimmed();
    changes.password = _password.edit->text();
    changes.displayName = _displayName.edit->text().trimmed();
    changes.transport = _transport;
    changes.advanced = _advanced;
    // A synced hub account has no sync switch, so _syncThisAccount keeps the value read at opening
    // and the account stays synced.
    changes.syncOptOut = !_syncThisAccount;
    return _account->copyWith(changes);
}

// A transport the login rule refuses is not taken: the box goes back to the current one and the
// login dialog explains why.
void SipAccountEditScreen::_onTransportChosen(const QString &transport)
{
    if (_transportNeedsLogin(transport)) {
        // The blocker keeps the box's own change signals from firing while the refused choice is
        // undone.
        const QSignalBlocker quiet(_transportBox);
        _transportBox->setCurrentText(_transport);
        runUnawaited(_showLoginRequiredDialog());
        return;
    }
    _transport = normalizeTransport(transport);
    _refreshDerived();
}

// The QPointer stops the refresh when the screen has been destroyed while the dialog was awaited.
QCoro::Task<> SipAccountEditScreen::_showLoginRequiredDialog()
{
    const QPointer<SipAccountEditScreen> self(this);
    co_await showLoginRequiredDialog(this, transportLoginText());
    if (self)
        _refreshDerived();
}

// The advanced page edits a copy of _advanced; only an answer that holds AdvancedSettings replaces
// it, so leaving that page without saving keeps the current values. Nothing is stored until the
// account itself is saved.
QCoro::Task<> SipAccountEditScreen::_openAdvancedSettings()
{
    const QPointer<SipAccountEditScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *page = new SipAccountAdvancedSettingsScreen(_advanced, _transport);
    const QVariant answer = co_await navigator->push(page);
    if (!self || answer.metaType() != QMetaType::fromType<AdvancedSettings>())
        co_return;
    _advanced = answer.value<AdvancedSettings>();
    _refreshDerived();
}

// Order matters: validation, then the login rule, then the hub push, then the local store, and
// only after that the preferences and the close, so a failure at any step leaves the form open and
// unchanged on disk.
QCoro::Task<> SipAccountEditScreen::_save()
{
    // A second click while a save is in flight is ignored.
    if (_saving)
        co_return;
    if (!_validate()) {
        _revealFirstError();
        co_return;
    }
    if (_transportNeedsLogin(_transport)) {
        co_await _showLoginRequiredDialog();
        co_return;
    }
    const QPointer<SipAccountEditScreen> self(this);
    SipAccount built = _buildAccount();
    // Stored with the account only: a refused save, or a form left after one, changes nothing.
    const QString authKey = UpstreamAuthPrefs::accountKey(built);
    const QString realm = _realm->text();
    const bool useDigest = _useDigest;
    // Only a hub account with a sync id and syncing still on is pushed; an opted-out or unsynced
    // account is only stored on the device.
    const bool sendToHub = _account && _account->origin() == AccountOrigin::hub
            && _account->syncId().has_value() && _syncThisAccount;
    if (sendToHub) {
        _setSaving(true);
        const QString syncId = *_account->syncId();
        // The hub is updated first: if it refuses, the message is shown and nothing is stored
        // locally, so the device does not get ahead of the hub.
        const SipAccountSyncCreateResult result = co_await SipAccountSyncApi::update(
                syncId, SipAccountSyncCoordinator::buildPushPayload(built));
        if (!self)
            co_return;
        _setSaving(false);
        if (result.status != SipAccountSyncCreateStatus::ok) {
            showAppMessage(this, hubSaveFailedText(result));
            co_return;
        }
        // The hub's update time, or none when the reply has no account, is stamped onto the
        // account so the local copy matches the hub's record.
        std::optional<QDateTime> updatedAt;
        if (result.sipAccount)
            updatedAt = result.sipAccount->updatedAt();
        SipAccount::Changes stamped;
        stamped.updatedAt = updatedAt;
        built = built.copyWith(stamped);
    }
    // _stored clears its own busy state and shows its own failure message, so here only a false
    // answer ends the save.
    const bool stored = co_await _stored(built);
    if (!self || !stored)
        co_return;
    UpstreamAuthPrefs::save(authKey, realm, useDigest);
    _close(savedAnswer(built));
}

// Without a store callback it answers true without storing; otherwise it runs the callback with
// the buttons marked busy and turns a failure into a log entry and a message, answering false.
QCoro::Task<bool> SipAccountEditScreen::_stored(SipAccount account)
{
    if (!_store)
        co_return true;
    const QPointer<SipAccountEditScreen> self(this);
    _setSaving(true);
    // outcomeOf captures a failure of the store task instead of letting it end this coroutine, so
    // the buttons are always released.
    const TaskOutcome<void> outcome = co_await outcomeOf(_store(std::move(account)));
    if (!self)
        co_return false;
    _setSaving(false);
    if (!outcome.failure)
        co_return true;
    DebugLogger::instance().log(
            QString::fromUtf8("SipAccountEditScreen._save: アカウントを保存できませんでした"),
            errorText(outcome.failure));
    showAppMessage(this,
                   QString::fromUtf8("アカウントを保存できませんでした: ")
                           + userFacingError(outcome.failure));
    co_return false;
}

// Stores the opened account with only syncOptOut set, ignoring any unsaved edits in the form, and
// closes with it as the saved answer.
QCoro::Task<> SipAccountEditScreen::_setSyncOptOut()
{
    if (_saving || !_account)
        co_return;
    const QPointer<SipAccountEditScreen> self(this);
    SipAccount::Changes optOut;
    optOut.syncOptOut = true;
    const SipAccount optedOut = _account->copyWith(optOut);
    const bool stored = co_await _stored(optedOut);
    if (!self || !stored)
        co_return;
    _close(savedAnswer(optedOut));
}

// Only asks; deleting is left to the page that receives the deleted answer.
QCoro::Task<> SipAccountEditScreen::_confirmDelete()
{
    if (_saving || !_account)
        co_return;
    const QPointer<SipAccountEditScreen> self(this);
    const QVariant answer = co_await AppDialog::ask(this, deleteQuestion(_account->label()));
    // _saving is checked again because a save could have started while the question was awaited.
    if (!self || !isYes(answer) || _saving)
        co_return;
    _close(deletedAnswer());
}

// Each button pointer can be null, since org accounts get no buttons, opt-out exists only for
// synced hub accounts and delete only when editing.
void SipAccountEditScreen::_setSaving(bool saving)
{
    _saving = saving;
    if (_saveButton)
        _saveButton->setBusy(saving);
    if (_optOutButton)
        _optOutButton->setEnabled(!saving);
    if (_deleteButton)
        _deleteButton->setEnabled(!saving);
}

// Leaving is silent when the advanced settings equal those at opening; otherwise the user chooses
// to discard, save or stay.
QCoro::Task<> SipAccountEditScreen::_leave()
{
    // An organisation's account cannot be saved from here, so its advanced settings are never
    // asked about.
    if (_isOrgManaged() || _advanced == _advancedStored) {
        _close(QVariant());
        co_return;
    }
    const QPointer<SipAccountEditScreen> self(this);
    const QVariant answer = co_await AppDialog::ask(this, unsavedAdvancedQuestion());
    if (!self)
        co_return;
    // Any other answer, such as the cancel button's empty string or a dismissed dialog, keeps the
    // form open; "save" runs the full save, which closes only if it succeeds.
    if (answer.toString() == QStringLiteral("discard"))
        _close(QVariant());
    else if (answer.toString() == QStringLiteral("save"))
        co_await _save();
}

// The answer is empty when leaving without saving, or an AccountEditResult from savedAnswer or
// deletedAnswer.
void SipAccountEditScreen::_close(const QVariant &result)
{
    Navigator::popPage(this, result);
}
