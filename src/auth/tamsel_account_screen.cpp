#include "auth/tamsel_account_screen.h"

#include "auth/account_deletion_exception.h"
#include "auth/auth_service.h"
#include "auth/pick_avatar_image.h"
#include "auth/user_login_screen.h"
#include "feedback/feedback_history_screen.h"
#include "feedback/feedback_screen.h"
#include "feedback/feedback_thread_service.h"
#include "sip/accounts/account_repository.h"
#include "theme/app_theme.h"
#include "update/app_version_service.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/open_external_url.h"
#include "utils/preferences_store.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "variant/brand_terms.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/setting_help.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Dialogs are built here, outside the coroutines that show them: brace-initialised lists
// inside coroutine bodies trip GCC 12.
AppDialog *nameDialog(const QString &currentName)
{
    auto *field = new QLineEdit(currentName);
    field->setObjectName(QStringLiteral("nameField"));
    field->setPlaceholderText(QStringLiteral("名前を入力"));
    field->setMaxLength(30);
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton save{QStringLiteral("保存"), QVariant()};
    const QPointer<QLineEdit> source = field;
    save.resultOf = [source] { return QVariant(source ? source->text().trimmed() : QString()); };
    buttons.append(save);
    auto *dialog = new AppDialog(QStringLiteral("名前を編集"), field, buttons);
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return dialog;
}

AppDialog *yesNoDialog(const QString &title, const QString &text, const QString &yesLabel)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(yesLabel, true, true));
    return new AppDialog(title, text, buttons);
}

AppDialog *logoutDialog()
{
    return yesNoDialog(QStringLiteral("ログアウト"),
                       BrandTerms::current().userLabel()
                               + QStringLiteral("からログアウトしますか？"),
                       QStringLiteral("ログアウト"));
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
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

// The hub's own explanation when it refused the deletion because the user is the only
// administrator of the organisation.
std::optional<QString> soleOrgAdminMessage(const std::exception_ptr &failure)
{
    try {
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
        DebugLogger::instance().log(QStringLiteral("AccountScreen: 退会予約が拒否されました code=")
                                            + e.code().value_or(QStringLiteral("null")),
                                    e.message());
        return QString::fromUtf8(genericErrorText);
    } catch (...) { }
    return userFacingError(failure);
}

// What a hub call threw; null when it succeeded (a task cannot answer an exception_ptr).
struct CallOutcome
{
    std::exception_ptr failure;
};

// Awaits `task` and answers what it threw.
template<typename T>
QCoro::Task<CallOutcome> failureOf(QCoro::Task<T> task)
{
    CallOutcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<> runVersionCheck()
{
    co_await AppVersionService::check();
}

} // namespace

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
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("accountScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(_scroll, 1);

    connect(&AppVersionService::notifier(), &AppVersionNotifier::changed, this,
            [this] { _redraw(); });

    _redraw();
    _refreshMembership();
    _loadVersion();
    runUnawaited(_loadPbxExtension());
    runUnawaited(_refreshProfile());
    _loadAlwaysOnTop();
    _loadTwoPane();
    runUnawaited(_loadFeedbackUnread());
}

TamselAccountScreen::~TamselAccountScreen() = default;

bool TamselAccountScreen::_isLoggedIn() const
{
    return !AuthService::token().isEmpty();
}

void TamselAccountScreen::_refreshMembership()
{
    ++_membershipGeneration;
    if (_isLoggedIn()) {
        _membershipState = MembershipState::pending;
        _membership.reset();
        runUnawaited(_runMembershipRequest(_membershipGeneration));
    } else {
        _membershipState = MembershipState::none;
        _membership.reset();
    }
    _redraw();
}

QCoro::Task<> TamselAccountScreen::_runMembershipRequest(int generation)
{
    QPointer<TamselAccountScreen> self = this;
    std::optional<TamselMembership> membership;
    std::exception_ptr failure;
    try {
        membership = co_await AuthService::fetchMembership();
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer request (or a logout) replaced this one.
    if (!self || self->_membershipGeneration != generation)
        co_return;
    if (failure) {
        DebugLogger::instance().log(QStringLiteral("AccountScreen: 組織情報の取得に失敗"),
                                    errorText(failure));
        _membershipState = MembershipState::failed;
    } else {
        _membership = membership;
        _membershipState = MembershipState::done;
    }
    _redraw();
}

void TamselAccountScreen::_loadVersion()
{
    _versionText = AppVersionService::currentVersion();
    _redraw();
    runUnawaited(runVersionCheck());
}

QCoro::Task<> TamselAccountScreen::_loadPbxExtension()
{
    QPointer<TamselAccountScreen> self = this;
    std::optional<SipAccount> found;
    try {
        const QList<SipAccount> accounts = co_await AccountRepository::loadAll();
        for (const SipAccount &account : accounts) {
            if (account.isPbxExtension()) {
                found = account;
                break;
            }
        }
    } catch (...) {
        // The line stays as it was.
        DebugLogger::instance().log(QStringLiteral("AccountScreen: SIP アカウントの読み込みに失敗"),
                                    errorText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    _pbxExtension = found;
    _redraw();
}

QCoro::Task<> TamselAccountScreen::_refreshProfile()
{
    if (!_isLoggedIn())
        co_return;
    QPointer<TamselAccountScreen> self = this;
    co_await AuthService::refreshMe();
    if (self)
        self->_redraw();
}

void TamselAccountScreen::_loadAlwaysOnTop()
{
    _alwaysOnTop = WindowSettings::loadAlwaysOnTop();
    _redraw();
}

void TamselAccountScreen::_loadTwoPane()
{
    _twoPane = WindowSettings::twoPaneEnabled().value();
    _redraw();
}

QCoro::Task<> TamselAccountScreen::_loadFeedbackUnread()
{
    if (!_isLoggedIn())
        co_return;
    QPointer<TamselAccountScreen> self = this;
    const int unread = co_await FeedbackThreadService::unreadCount();
    if (!self)
        co_return;
    _feedbackUnread = unread;
    _redraw();
}

QCoro::Task<> TamselAccountScreen::_editName()
{
    QPointer<TamselAccountScreen> self = this;
    const QVariant answer =
            co_await AppDialog::ask(this, nameDialog(AuthService::userName().value_or(QString())));
    if (!self)
        co_return;
    const QString name = answer.toString();
    if (answer.isNull() || name.isEmpty())
        co_return;
    const CallOutcome outcome = co_await failureOf(AuthService::updateName(name));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        showAppMessage(this,
                       QStringLiteral("名前の更新に失敗しました: ") + userFacingError(failure));
        co_return;
    }
    _redraw();
    showAppMessage(this, QStringLiteral("名前を更新しました"));
}

QCoro::Task<> TamselAccountScreen::_changeAvatar()
{
    if (_avatarUploading)
        co_return;
    QPointer<TamselAccountScreen> self = this;
    const std::optional<PickedAvatar> picked = co_await pickAvatarImage(this);
    if (!self || !picked || _avatarUploading)
        co_return;
    _avatarUploading = true;
    _redraw();
    const CallOutcome outcome =
            co_await failureOf(AuthService::uploadAvatar(picked->bytes(), picked->name()));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        showAppMessage(this,
                       QStringLiteral("アバターの更新に失敗しました: ") + userFacingError(failure));
    } else {
        // The image is fetched again under its new URL; the URL the hub returns is not used.
        ++_avatarVersion;
        showAppMessage(this, QStringLiteral("アバターを更新しました"));
    }
    _avatarUploading = false;
    _redraw();
}

QCoro::Task<bool> TamselAccountScreen::_pushAndWait(QWidget *page)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return false;
    }
    QPointer<TamselAccountScreen> self = this;
    co_await navigator->push(page);
    co_return !self.isNull();
}

QCoro::Task<> TamselAccountScreen::_openUserLogin()
{
    // (GCC 12 mis-resumes a co_await written inside an if condition: keep it a statement.)
    const bool stillShown = co_await _pushAndWait(new UserLoginScreen());
    if (!stillShown)
        co_return;
    _refreshMembership();
    co_await _loadPbxExtension();
}

QCoro::Task<> TamselAccountScreen::_logout()
{
    QPointer<TamselAccountScreen> self = this;
    const QVariant answer = co_await AppDialog::ask(this, logoutDialog());
    if (!self || !isYes(answer))
        co_return;
    const CallOutcome outcome = co_await failureOf(AuthService::logout());
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure)
        showAppMessage(this, userFacingError(failure, QStringLiteral("logout")));
    _refreshMembership();
    co_await _loadPbxExtension();
}

QCoro::Task<> TamselAccountScreen::_scheduleDeletion()
{
    if (_deletionBusy)
        co_return;
    QPointer<TamselAccountScreen> self = this;
    const QVariant answer = co_await AppDialog::ask(this, deletionDialog());
    if (!self || !isYes(answer) || _deletionBusy)
        co_return;
    _deletionBusy = true;
    _redraw();
    std::optional<QDateTime> scheduledAt;
    std::exception_ptr failure;
    try {
        scheduledAt = co_await AuthService::scheduleDeletion();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        _deletionBusy = false;
        _redraw();
        showAppMessage(this,
                       scheduledAt ? _formatScheduledDate(*scheduledAt)
                                       + QStringLiteral(" に退会予定です")
                                   : QStringLiteral("退会を予約しました"));
        co_return;
    }
    if (const std::optional<QString> message = soleOrgAdminMessage(failure)) {
        _deletionBusy = false;
        _redraw();
        co_await AppDialog::ask(this, aboutDeletionDialog(*message));
        co_return;
    }
    showAppMessage(this, deletionFailureText(failure));
    _deletionBusy = false;
    _redraw();
}

QCoro::Task<> TamselAccountScreen::_cancelDeletion()
{
    if (_cancellationBusy)
        co_return;
    QPointer<TamselAccountScreen> self = this;
    _cancellationBusy = true;
    _redraw();
    const CallOutcome outcome = co_await failureOf(AuthService::cancelDeletion());
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    _cancellationBusy = false;
    _redraw();
    if (failure)
        showAppMessage(this,
                       QStringLiteral("退会予約を取り消せませんでした: ")
                               + userFacingError(failure));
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
    if (stillShown)
        co_await _loadFeedbackUnread();
}

void TamselAccountScreen::_toggleAlwaysOnTop(bool value)
{
    _alwaysOnTop = value;
    _redraw();
    try {
        WindowSettings::saveAlwaysOnTop(value);
    } catch (const PreferencesError &) {
        // Not stored: the switch goes back to what is stored and the window stays as it is.
        _alwaysOnTop = WindowSettings::loadAlwaysOnTop();
        _redraw();
        showAppMessage(this,
                       userFacingError(std::current_exception(), QStringLiteral("always_on_top")));
        return;
    }
    AppWindow::setAlwaysOnTop(value);
}

void TamselAccountScreen::_toggleTwoPane(bool value)
{
    _twoPane = value;
    _redraw();
    try {
        WindowSettings::saveTwoPane(value);
    } catch (const PreferencesError &) {
        _twoPane = WindowSettings::twoPaneEnabled().value();
        _redraw();
        showAppMessage(
                this,
                userFacingError(std::current_exception(), QStringLiteral("desktop_two_pane")));
        return;
    }
    WindowSettings::applyTwoPaneWindowSize(value);
}

void TamselAccountScreen::_openVersionUpdate(const QString &url)
{
    try {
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
    openExternalUrl(HubHttp::baseUrl() + QStringLiteral("/"));
}

QString TamselAccountScreen::_formatScheduledDate(const QDateTime &time)
{
    const QDate date = time.toLocalTime().date();
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}
