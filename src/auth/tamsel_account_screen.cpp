/*
 * The account page. The constructor builds a centred column of sections, and every section's
 * requested(action, value) goes through _run to one handler. The handlers change the shared _state
 * (busy flags, fetched membership, extension, avatar, unread count). Each then calls _showState,
 * which reads the current values from AuthService, the registration status, the version service
 * and the token notifiers into _state and passes it to every section. Slow work is awaited through
 * guardedStep. When that yields no value, a handler returns at once and leaves _state as it is, so
 * a busy flag set before the await stays set.
 */
#include "auth/tamsel_account_screen.h"

#include "auth/account_deletion_card.h"
#include "auth/account_deletion_exception.h"
#include "auth/account_deletion_section.h"
#include "auth/account_desktop_card.h"
#include "auth/account_footer.h"
#include "auth/account_identity_card.h"
#include "auth/account_links_card.h"
#include "auth/account_membership_card.h"
#include "auth/auth_service.h"
#include "auth/logout_failure_text.h"
#include "auth/pick_avatar_image.h"
#include "auth/user_login_screen.h"
#include "feedback/feedback_history_screen.h"
#include "feedback/feedback_screen.h"
#include "feedback/feedback_thread_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/active_call_signal.h"
#include "theme/app_theme.h"
#include "update/app_version_service.h"
#include "utils/app_window.h"
#include "utils/avatar_image.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/hub_http.h"
#include "utils/open_external_url.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "variant/brand_terms.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/guarded_step_message.h"
#include "widgets/navigator.h"
#include "widgets/setting_help.h"
#include "widgets/stored_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Dialogs are built here, outside the coroutines that show them: brace-initialised lists
// inside coroutine bodies trip GCC 12.
AppDialog *nameDialog(const QString &currentName)
{
    // The hub may hold a name longer than the 30 characters allowed for typing here; see the note
    // below.
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("nameField"));
    field->setPlaceholderText(QStringLiteral("名前を入力"));
    field->setMaxLength(30);
    // A longer name that the hub holds shows whole: a save without a change keeps it.
    setStoredText(field, currentName);
    field->setAccessibleName(QStringLiteral("名前"));
    // Filled with the page colour on the dialog's white (the theme does that for dialogs), and
    // as round as its height allows.
    field->setFixedHeight(48);
    field->setStyleSheet(QStringLiteral("QLineEdit { border-radius: 24px; }"));
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton save{QStringLiteral("保存"), QVariant()};
    // The save button reads the field through a QPointer, so it yields an empty name if the field
    // is already gone.
    const QPointer<QLineEdit> source = field;
    // Cancel yields a null QVariant and save the trimmed text; _editName ignores both the null and
    // an empty name.
    save.resultOf = [source] { return QVariant(source ? source->text().trimmed() : QString()); };
    buttons.append(save);
    auto *dialog = new AppDialog(QStringLiteral("名前を編集"), field, buttons);
    // Focus is set on the next event-loop turn, after the dialog has been built and shown.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return dialog;
}

AppDialog *yesNoDialog(const QString &title, const QString &text, const QString &yesLabel)
{
    QList<AppDialogButton> buttons;
    // Cancel answers false and the confirm button true; isYes accepts only that bool true.
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(yesLabel, true, true));
    return new AppDialog(title, text, buttons);
}

// During a call the logout waits for its end (the application keeps the promise, also across a
// quit): the phone screen that carries the call is replaced at the logout.
AppDialog *logoutDialog(bool duringCall)
{
    QString text = BrandTerms::current().userLabel() + QStringLiteral("からログアウトしますか？");
    if (duringCall)
        text += QStringLiteral("\n\n通話中です。通話は切れず、終了後にログアウトします。");
    return yesNoDialog(QStringLiteral("ログアウト"), text, QStringLiteral("ログアウト"));
}

QString logoutAfterCallNotice()
{
    return QStringLiteral("通話終了後にログアウトします");
}

AppDialog *deletionDialog()
{
    return yesNoDialog(
            QStringLiteral("退会（アカウント削除）"),
            QStringLiteral("退会すると、当月末にあなたの") + BrandTerms::current().userLabel()
                    + QStringLiteral(
                            "と、メッセージ・内線設定などの関連データが削除されます。\n\n"
                            "予約後も当月末までは通常どおりご利用いただけます。実行前であれば「退会"
                            "予約を取り消す」でいつでも取り消せます。\n\n"
                            "退会を予約しますか？"),
            QStringLiteral("退会を予約する"));
}

AppDialog *aboutDeletionDialog(const QString &message)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("閉じる"), QVariant()));
    return new AppDialog(QStringLiteral("退会について"), message, buttons);
}

bool isYes(const QVariant &answer)
{
    // Closing the dialog (a null answer) or cancelling (false) both count as no.
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

// The hub's own explanation when it refused the deletion because the user is the only
// administrator of the organisation.
std::optional<QString> soleOrgAdminMessage(const std::exception_ptr &failure)
{
    try {
        // Rethrows only to inspect the type; only an AccountDeletionException whose code is
        // "sole_org_admin" yields the hub's message.
        std::rethrow_exception(failure);
    } catch (const AccountDeletionException &e) {
        if (e.code() == QStringLiteral("sole_org_admin"))
            return e.message();
    } catch (...) { }
    return std::nullopt;
}

// Any other refusal of the deletion: a refusal that the hub explained with another reason (or
// none) gets the generic sentence, everything else its user text.
QString deletionFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccountDeletionException &e) {
        // The hub's code, or "null" when it sent none, and its message go to the log only; the
        // user sees the generic sentence.
        DebugLogger::instance().log(QStringLiteral("AccountScreen: 退会予約が拒否されました code=")
                                            + e.code().value_or(QStringLiteral("null")),
                                    e.message());
        return QString::fromUtf8(genericErrorText);
    } catch (...) { }
    return userFacingError(failure);
}

// A window option that could not be stored.
QString settingNotStoredText()
{
    return QStringLiteral(
            "設定を保存できませんでした。設定フォルダに書き込めるか確認してください。");
}

// Limits the column's width; the equal stretches on both sides keep it centred in a wider window.
constexpr int maxColumnWidth = 480;

// The registration picture the extension badge is read from, at each change of the page.
PbxRegistrationPicture currentRegistrationPicture()
{
    PbxRegistrationPicture picture;
    // With no active account, activeLabel stays absent, and the badge then skips the label match.
    if (const auto active = SipRegistrationStatus::active())
        picture.activeLabel = active->label;
    picture.activeRegistered = SipRegistrationStatus::state() == RegistrationState::registered;
    picture.dualRegistered = SipRegistrationStatus::dualRegistered();
    picture.orgStatus = SipRegistrationStatus::orgStatus();
    return picture;
}

QCoro::Task<> runVersionCheck()
{
    co_await AppVersionService::check();
}

} // namespace

// The content is built and the notifiers connected before the first _showState. After that, the
// membership request and the version, extension, profile and unread loads start without being
// awaited.
TamselAccountScreen::TamselAccountScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TamselAccountScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#TamselAccountScreen { background: %1; }")
                          .arg(appTheme().beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(BrandTerms::current().userLabel(), this,
                                 AppBar::Look{QColor(Qt::transparent), appTheme().navy, false},
                                 this));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("accountScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(_buildContent());
    layout->addWidget(scroll, 1);

    // Each of these notifiers can change what the page shows, so any change redraws the whole
    // state.
    connect(&AppVersionService::notifier(), &AppVersionNotifier::changed, this,
            [this] { _showState(); });
    connect(&AuthService::logoutAfterCall(), &BoolNotifier::changed, this,
            &TamselAccountScreen::_onLogoutAfterCallChanged);
    connect(&AuthService::tokenRemovalPending(), &BoolNotifier::changed, this,
            [this] { _showState(); });
    connect(&AuthService::tokenWritePending(), &BoolNotifier::changed, this,
            [this] { _showState(); });

    // The window options are read from storage once here; the toggle handlers keep _state in step
    // afterwards.
    _state.alwaysOnTop = WindowSettings::loadAlwaysOnTop();
    _state.twoPane = WindowSettings::twoPaneEnabled().value();
    _state.versionText = AppVersionService::currentVersion();
    _showState();
    _refreshMembership();
    runUnawaited(runVersionCheck());
    runUnawaited(_loadPbxExtension());
    runUnawaited(_refreshProfile());
    runUnawaited(_loadFeedbackUnread());
}

TamselAccountScreen::~TamselAccountScreen() = default;

QWidget *TamselAccountScreen::_buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("accountContent"));
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 8, 16, 24);
    auto *column = new QWidget(content);
    column->setMaximumWidth(maxColumnWidth);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    auto *list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);

    auto *intro = new QLabel(
            BrandTerms::current().userLabel()
                    + QStringLiteral("は電話（通話）とチャットの両方で使う共通のログインです。"),
            column);
    intro->setObjectName(QStringLiteral("accountIntro"));
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
    list->addWidget(intro);

    // The order of this list is the order of the sections on the page, below the intro.
    _sections = {accountIdentityCard(column), accountMembershipCard(column),
                 accountLinksCard(column),    accountDesktopCard(column),
                 accountFooter(column),       accountDeletionSection(column),
                 accountDeletionCard(column)};
    for (AccountPageSection *section : std::as_const(_sections)) {
        // Every section's request goes to the same dispatcher.
        connect(section, &AccountPageSection::requested, this, &TamselAccountScreen::_run);
        list->addWidget(section);
    }
    list->addStretch(1);
    return content;
}

// Only setAlwaysOnTop and setTwoPane read value as a bool, and openUpdate reads it as a URL; every
// other action ignores it.
void TamselAccountScreen::_run(AccountPageAction action, const QVariant &value)
{
    switch (action) {
    case AccountPageAction::changeAvatar:
        runUnawaited(_changeAvatar());
        break;
    case AccountPageAction::editName:
        runUnawaited(_editName());
        break;
    case AccountPageAction::logIn:
        runUnawaited(_openUserLogin());
        break;
    case AccountPageAction::logOut:
        runUnawaited(_logout());
        break;
    case AccountPageAction::cancelLogoutAfterCall:
        _cancelLogoutAfterCall();
        break;
    case AccountPageAction::retryMembership:
        _refreshMembership();
        break;
    case AccountPageAction::openGuide:
        _openGuide();
        break;
    case AccountPageAction::openFeedback:
        _openFeedback();
        break;
    case AccountPageAction::openFeedbackHistory:
        runUnawaited(_openFeedbackHistory());
        break;
    case AccountPageAction::setAlwaysOnTop:
        _toggleAlwaysOnTop(value.toBool());
        break;
    case AccountPageAction::setTwoPane:
        _toggleTwoPane(value.toBool());
        break;
    case AccountPageAction::openUpdate:
        _openVersionUpdate(value.toString());
        break;
    case AccountPageAction::openHub:
        _openHubTop();
        break;
    case AccountPageAction::scheduleDeletion:
        runUnawaited(_scheduleDeletion());
        break;
    case AccountPageAction::cancelDeletion:
        runUnawaited(_cancelDeletion());
        break;
    }
}

void TamselAccountScreen::_showState()
{
    // Everything from the services is read again on each call, so calling this more often than
    // needed only repeats the same display.
    _state.loggedIn = _isLoggedIn();
    _state.userId = AuthService::userId();
    _state.userName = AuthService::userName().value_or(QString());
    _state.userEmail = AuthService::userEmail().value_or(QString());
    _state.scheduledDeletionAt = AuthService::scheduledDeletionAt();
    _state.logoutAfterCall = AuthService::logoutAfterCall().value();
    _state.tokenRemovalPending = AuthService::tokenRemovalPending().value();
    _state.tokenWritePending = AuthService::tokenWritePending().value();
    _state.registration = currentRegistrationPicture();
    _state.versionStatus = AppVersionService::notifier().value();
    const QString avatarUrl = _avatarUrl();
    // An image is shown only if it was fetched for today's URL; otherwise a null pixmap keeps the
    // placeholder until a load for that URL ends.
    _state.avatarImage = avatarUrl == _avatarImageUrl ? _avatarImage : QPixmap();
    for (AccountPageSection *section : std::as_const(_sections))
        section->showState(_state);
    // Starts an avatar load when the URL changed; _ensureAvatarImage makes repeated calls cheap.
    if (_state.loggedIn)
        _ensureAvatarImage(avatarUrl);
}

bool TamselAccountScreen::_isLoggedIn() const
{
    // A non-empty token is the only test of being logged in.
    return !AuthService::token().isEmpty();
}

void TamselAccountScreen::_refreshMembership()
{
    // Every refresh gets a new generation number. If a request started as 3 and a logout raises
    // the number to 4, the answer for 3 is dropped.
    ++_membershipGeneration;
    // Old membership data is cleared at once, so it is not shown while the new request runs or
    // after a logout.
    _state.membership.reset();
    if (_isLoggedIn()) {
        _state.membershipState = AccountPageState::Membership::pending;
        runUnawaited(_runMembershipRequest(_membershipGeneration));
    } else {
        _state.membershipState = AccountPageState::Membership::none;
    }
    _showState();
}

QCoro::Task<> TamselAccountScreen::_runMembershipRequest(int generation)
{
    const std::optional<TaskOutcome<TamselMembership>> outcome =
            co_await guardedStep(this, outcomeOf(AuthService::fetchMembership()));
    // A newer request (or a logout) replaced this one.
    if (!outcome || _membershipGeneration != generation)
        co_return;
    // A failed request shows the failed state, and retryMembership starts a new one.
    if (outcome->failure) {
        DebugLogger::instance().log(QStringLiteral("AccountScreen: 組織情報の取得に失敗"),
                                    errorText(outcome->failure));
        _state.membershipState = AccountPageState::Membership::failed;
    } else {
        _state.membership = outcome->value;
        _state.membershipState = AccountPageState::Membership::done;
    }
    _showState();
}

QCoro::Task<> TamselAccountScreen::_loadPbxExtension()
{
    const std::optional<TaskOutcome<QList<SipAccount>>> outcome =
            co_await guardedStep(this, outcomeOf(AccountRepository::loadAll()));
    if (!outcome)
        co_return;
    if (outcome->failure) {
        // The line stays as it was.
        DebugLogger::instance().log(QStringLiteral("AccountScreen: SIP アカウントの読み込みに失敗"),
                                    errorText(outcome->failure));
        co_return;
    }
    // Picks the first account that is a PBX extension; with none, the extension is left absent. A
    // failed load keeps the earlier value.
    _state.pbxExtension.reset();
    for (const SipAccount &account : *outcome->value) {
        if (account.isPbxExtension()) {
            _state.pbxExtension = account;
            break;
        }
    }
    _showState();
}

QCoro::Task<> TamselAccountScreen::_refreshProfile()
{
    if (!_isLoggedIn())
        co_return;
    // The page is redrawn only when the awaited step yields true.
    const bool shown = co_await guardedStep(this, AuthService::refreshMe());
    if (shown)
        _showState();
}

QCoro::Task<> TamselAccountScreen::_loadFeedbackUnread()
{
    if (!_isLoggedIn())
        co_return;
    const std::optional<int> unread =
            co_await guardedStep(this, FeedbackThreadService::unreadCount());
    if (!unread)
        co_return;
    _state.feedbackUnread = *unread;
    _showState();
}

QString TamselAccountScreen::_avatarUrl() const
{
    const auto base = AuthService::myAvatarUrl();
    // Adding the version makes a new URL after each upload; for example, version 2 gives "…?v=2".
    // No base URL gives an empty string, which loads nothing.
    return base ? *base + QStringLiteral("?v=") + QString::number(_avatarVersion) : QString();
}

void TamselAccountScreen::_ensureAvatarImage(const QString &url)
{
    // Skips a URL that is already shown or already loading, so each _showState does not start
    // another fetch.
    if (url.isEmpty() || url == _avatarImageUrl || url == _avatarLoadingUrl)
        return;
    _avatarLoadingUrl = url;
    runUnawaited(_loadAvatarImage(url));
}

QCoro::Task<> TamselAccountScreen::_loadAvatarImage(QString url)
{
    // A null image leaves the navy person icon in place.
    const OutsidePicture::Fit kept = AvatarImage::thumbnailFit();
    const std::optional<QPixmap> image =
            co_await guardedStep(this, AvatarImage::fetch(url, kept, OutsidePicture::Kind::avatar));
    // A load for another URL started after this one replaced _avatarLoadingUrl, so this result is
    // dropped.
    if (!image || _avatarLoadingUrl != url)
        co_return;
    _avatarLoadingUrl.clear();
    _avatarImageUrl = url;
    _avatarImage = *image;
    _showState();
}

QCoro::Task<> TamselAccountScreen::_editName()
{
    const std::optional<QVariant> answer = co_await guardedStep(
            this, AppDialog::ask(this, nameDialog(AuthService::userName().value_or(QString()))));
    if (!answer)
        co_return;
    const QString name = answer->toString();
    // Cancel's null answer and a blank name both end here without asking the hub.
    if (answer->isNull() || name.isEmpty())
        co_return;
    const QString failurePrefix = QString::fromUtf8("名前の更新に失敗しました: ");
    const bool updated =
            co_await guardedStepShowingFailure(this, AuthService::updateName(name), failurePrefix);
    if (!updated)
        co_return;
    // The state is redrawn before the message, so the new name is visible when it appears.
    _showState();
    showAppMessage(this, QStringLiteral("名前を更新しました"));
}

QCoro::Task<> TamselAccountScreen::_changeAvatar()
{
    // Checked before and again after the picker, because a second upload may have started while
    // the picker was open.
    if (_state.avatarUploading)
        co_return;
    const std::optional<std::optional<PickedAvatar>> chosen =
            co_await guardedStep(this, pickAvatarImage(this));
    // The outer optional is guardedStep's result and the inner one the picker's; either being
    // empty means no file.
    if (!chosen || !*chosen || _state.avatarUploading)
        co_return;
    const PickedAvatar &picked = **chosen;
    // Sections can show the upload as under way from this flag until the outcome arrives.
    _state.avatarUploading = true;
    _showState();
    const std::optional<TaskOutcome<std::optional<QString>>> outcome = co_await guardedStep(
            this, outcomeOf(AuthService::uploadAvatar(picked.bytes(), picked.name())));
    if (!outcome)
        co_return;
    if (outcome->failure) {
        showAppMessage(this,
                       QStringLiteral("アバターの更新に失敗しました: ")
                               + userFacingError(outcome->failure));
    } else {
        // The image is fetched again under its new URL; the URL the hub returns is not used.
        ++_avatarVersion;
        showAppMessage(this, QStringLiteral("アバターを更新しました"));
    }
    _state.avatarUploading = false;
    _showState();
}

QCoro::Task<bool> TamselAccountScreen::_pushAndWait(QWidget *page)
{
    // With no navigator, nobody takes ownership of the page, so it is deleted here and false is
    // returned.
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return false;
    }
    const std::optional<QVariant> popped = co_await guardedStep(this, navigator->push(page));
    // True once the page has been popped and guardedStep still produced a value.
    co_return popped.has_value();
}

QCoro::Task<> TamselAccountScreen::_openUserLogin()
{
    // (GCC 12 mis-resumes a co_await written inside an if condition: keep it a statement.)
    const bool stillShown = co_await _pushAndWait(new UserLoginScreen());
    if (!stillShown)
        co_return;
    // A login may have happened on the pushed page, so membership and the extension are loaded
    // again.
    _refreshMembership();
    co_await _loadPbxExtension();
}

QCoro::Task<> TamselAccountScreen::_logout()
{
    // Read before asking, so the dialog can mention the running call.
    const bool duringCall = ActiveCallSignal::callUp();
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, logoutDialog(duringCall)));
    if (!answer || !isYes(*answer))
        co_return;
    // Checked again after the answer, because a call may have started or ended while the dialog
    // was open.
    if (ActiveCallSignal::callUp()) {
        // The page shows the promise (from the notifier) until it is kept or cancelled.
        AuthService::promiseLogoutAfterCall();
        showAppMessage(this, logoutAfterCallNotice());
        co_return;
    }
    // A second logout is ignored while one is under way.
    if (_state.logoutBusy)
        co_return;
    // The key store may take its bound to answer: the page shows the logout under way.
    _state.logoutBusy = true;
    _showState();
    const std::optional<TaskOutcome<void>> outcome =
            co_await guardedStep(this, outcomeOf(AuthService::logout()));
    if (!outcome)
        co_return;
    _state.logoutBusy = false;
    // A failure is only reported; the page is refreshed either way, since a partial logout may
    // still have forgotten the login.
    if (outcome->failure)
        showAppMessage(this, logoutFailureText(outcome->failure));
    // If the token is gone, the refresh sets membership to none.
    _refreshMembership();
    co_await _loadPbxExtension();
}

void TamselAccountScreen::_cancelLogoutAfterCall()
{
    try {
        // A PreferencesError shows the could-not-cancel message and skips the success message.
        AuthService::cancelLogoutAfterCall();
    } catch (const PreferencesError &) {
        showAppMessage(this,
                       QStringLiteral("ログアウトを取り消せませんでした: ")
                               + userFacingError(std::current_exception(),
                                                 PreferenceKeys::hubLogoutAfterCall,
                                                 settingNotStoredText()));
        return;
    }
    showAppMessage(this, QStringLiteral("ログアウトを取り消しました"));
}

void TamselAccountScreen::_onLogoutAfterCallChanged(bool promised)
{
    // Kept at the call's end: the page shows the logged-out state, as after its own logout.
    if (!promised && !_isLoggedIn()) {
        _refreshMembership();
        runUnawaited(_loadPbxExtension());
        return;
    }
    _showState();
}

QCoro::Task<> TamselAccountScreen::_scheduleDeletion()
{
    if (_state.deletionBusy)
        co_return;
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, deletionDialog()));
    // The busy flag is checked again because another request may have started while the dialog was
    // open.
    if (!answer || !isYes(*answer) || _state.deletionBusy)
        co_return;
    _state.deletionBusy = true;
    _showState();
    const std::optional<TaskOutcome<std::optional<QDateTime>>> outcome =
            co_await guardedStep(this, outcomeOf(AuthService::scheduleDeletion()));
    if (!outcome)
        co_return;
    _state.deletionBusy = false;
    if (!outcome->failure) {
        _showState();
        // Without a date from the hub, the plain confirmation is shown.
        const std::optional<QDateTime> scheduledAt = *outcome->value;
        showAppMessage(this,
                       scheduledAt ? scheduledDeletionDate(*scheduledAt)
                                       + QStringLiteral(" に退会予定です")
                                   : QStringLiteral("退会を予約しました"));
        co_return;
    }
    // The sole-administrator refusal gets a dialog with the hub's own explanation instead of a
    // short message.
    if (const std::optional<QString> message = soleOrgAdminMessage(outcome->failure)) {
        _showState();
        co_await AppDialog::ask(this, aboutDeletionDialog(*message));
        co_return;
    }
    // Every other failure is shown through deletionFailureText.
    showAppMessage(this, deletionFailureText(outcome->failure));
    _showState();
}

QCoro::Task<> TamselAccountScreen::_cancelDeletion()
{
    if (_state.cancellationBusy)
        co_return;
    _state.cancellationBusy = true;
    _showState();
    // The busy flag keeps a second tap from sending another cancellation until this one returns.
    const std::optional<TaskOutcome<void>> outcome =
            co_await guardedStep(this, outcomeOf(AuthService::cancelDeletion()));
    if (!outcome)
        co_return;
    _state.cancellationBusy = false;
    _showState();
    if (outcome->failure)
        showAppMessage(this,
                       QStringLiteral("退会予約を取り消せませんでした: ")
                               + userFacingError(outcome->failure));
    else
        showAppMessage(this, QStringLiteral("退会予約を取り消しました"));
}

void TamselAccountScreen::_openFeedback()
{
    if (Navigator *navigator = Navigator::of(this))
        runUnawaited([](Navigator *n) -> QCoro::Task<> {
            co_await n->push(new FeedbackScreen());
        }(navigator));
}

QCoro::Task<> TamselAccountScreen::_openFeedbackHistory()
{
    const bool stillShown = co_await _pushAndWait(new FeedbackHistoryScreen());
    // The unread count may change on the history page, so it is loaded again after the page
    // closes.
    if (stillShown)
        co_await _loadFeedbackUnread();
}

void TamselAccountScreen::_toggleAlwaysOnTop(bool value)
{
    // The switch shows the new value before it is saved, and goes back if saving fails.
    _state.alwaysOnTop = value;
    _showState();
    try {
        WindowSettings::saveAlwaysOnTop(value);
    } catch (const PreferencesError &) {
        // Not stored: the switch goes back to what is stored and the window stays as it is.
        _state.alwaysOnTop = WindowSettings::loadAlwaysOnTop();
        _showState();
        showAppMessage(this,
                       userFacingError(std::current_exception(), PreferenceKeys::alwaysOnTop,
                                       settingNotStoredText()));
        return;
    }
    // The window changes only once the option is stored.
    AppWindow::setAlwaysOnTop(value);
}

void TamselAccountScreen::_toggleTwoPane(bool value)
{
    _state.twoPane = value;
    _showState();
    try {
        WindowSettings::saveTwoPane(value);
    } catch (const PreferencesError &) {
        // Goes back to the stored value, as for always-on-top above.
        _state.twoPane = WindowSettings::twoPaneEnabled().value();
        _showState();
        showAppMessage(this,
                       userFacingError(std::current_exception(), PreferenceKeys::desktopTwoPane,
                                       settingNotStoredText()));
        return;
    }
    // The window size changes only after the option is stored.
    WindowSettings::applyTwoPaneWindowSize(value);
}

void TamselAccountScreen::_openVersionUpdate(const QString &url)
{
    try {
        // A false return and an exception are both only logged; the user is told nothing.
        if (openExternalUrl(url))
            return;
        DebugLogger::instance().log(QStringLiteral("AccountScreen: 更新 URL の起動に失敗 url=")
                                            + url,
                                    QStringLiteral("openExternalUrl returned false"));
    } catch (...) {
        DebugLogger::instance().log(QStringLiteral("AccountScreen: 更新 URL の起動に失敗 url=")
                                            + url,
                                    errorText(std::current_exception()));
    }
}

void TamselAccountScreen::_openGuide()
{
    // The phone flavour opens the guide's top page; the chat flavour its own usage guide.
    openGuideUrl(AppVariant::current() == AppVariant::chat
                         ? guideUrl(QString::fromLatin1(GuidePath::chatUsage))
                         : guideUrl(QStringLiteral("/guide")));
}

void TamselAccountScreen::_openHubTop()
{
    // Opens the hub's top page; the result of openExternalUrl is ignored.
    openExternalUrl(HubHttp::baseUrl() + QStringLiteral("/"));
}
