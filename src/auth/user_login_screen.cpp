/*
 * Builds the hub login page and runs its lookup. The trimmed identifier goes to
 * AuthService::userExists as either an e-mail or a phone argument, chosen by isEmail. A known
 * identifier opens UserOtpScreen on the nearest navigator, and the page then awaits that page's
 * result. It pops itself with true when the result is true and it can be popped. _busy, which
 * changes only through _setBusy, stops the button and the Enter key from starting a second lookup,
 * and keeps the page busy until the code page answers.
 */
#include "auth/user_login_screen.h"

#include "auth/auth_service.h"
#include "auth/user_otp_screen.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/white_space.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "widgets/app_bar.h"
#include "widgets/app_message.h"
#include "widgets/busy_button.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int columnWidth = 480;
constexpr int logoSize = 80;

const QString emptyIdentifierText =
        QStringLiteral("メールアドレス または 電話番号を入力してください。");
const QString unknownIdentifierText = QStringLiteral(
        "このアカウントはご利用いただけません。組織の管理者にお問い合わせください。");

// Builds the fixed 80-pixel logo: the app icon for the skervane brand, otherwise a navy sparkle
// line icon. The "logo" property records which of the two was chosen.
QLabel *logo(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("LoginLogo"));
    label->setFixedSize(logoSize, logoSize);
    label->setAlignment(Qt::AlignCenter);
    if (Brand::current() == Brand::skervane) {
        label->setPixmap(AppIcons::appIcon(AppVariant::appIconAsset(), logoSize));
        label->setProperty("logo", QStringLiteral("appIcon"));
    } else {
        label->setPixmap(lineIconPixmap(LineIcon::sparkle, appTheme().navy, logoSize));
        label->setProperty("logo", QStringLiteral("sparkle"));
    }
    return label;
}

} // namespace

bool UserLoginScreen::isEmail(const QString &identifier)
{
    const QString notAtOrBlank =
            QStringLiteral("[^@") + WhiteSpace::classMembers() + QLatin1Char(']');
    // The pattern is static, so it is compiled on the first call only and reused by later calls.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            notAtOrBlank + QStringLiteral("+@") + notAtOrBlank + QStringLiteral("+\\.")
            + notAtOrBlank + QLatin1Char('+')));
    return pattern.match(identifier).hasMatch();
}

UserLoginScreen::UserLoginScreen(std::function<void()> onKioskSetup, QWidget *parent)
    : QWidget(parent),
      _onKioskSetup(std::move(onKioskSetup)),
      _identifier(new QLineEdit),
      _next(new BusyButton(QStringLiteral("次へ")))
{
    setObjectName(QStringLiteral("UserLoginScreen"));
    const AppTheme &theme = appTheme();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("ログイン"), this, this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("LoginScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);

    // The body centres a column capped at columnWidth (480 px) inside 24 px margins. The scroll
    // area lets the page scroll when the window is shorter than its content.
    auto *body = new QWidget;
    auto *centring = new QHBoxLayout(body);
    centring->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(body);
    column->setObjectName(QStringLiteral("LoginColumn"));
    column->setMaximumWidth(columnWidth);
    centring->addWidget(column);
    scroll->setWidget(body);

    auto *content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    // This stretch and the one after the last widget share the spare height, so the content sits
    // vertically centred.
    content->addStretch(1);
    content->addWidget(logo(column), 0, Qt::AlignHCenter);
    content->addSpacing(16);

    auto *name = new QLabel(AppVariant::displayName(), column);
    name->setObjectName(QStringLiteral("LoginDisplayName"));
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 28px; font-weight: bold;")
                                .arg(theme.navy.name()));
    content->addWidget(name);
    content->addSpacing(8);

    auto *hint = new QLabel(QStringLiteral("メール or 電話番号でログイン"), column);
    hint->setObjectName(QStringLiteral("LoginHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: grey;"));
    content->addWidget(hint);
    content->addSpacing(32);

    const QString fieldLabel = QStringLiteral("電話番号 / メールアドレス");
    _identifier->setParent(column);
    _identifier->setObjectName(QStringLiteral("LoginIdentifierField"));
    _identifier->setPlaceholderText(fieldLabel);
    _identifier->setAccessibleName(fieldLabel);
    // Tall enough for the theme's corner radius of 30 to round it.
    _identifier->setFixedHeight(2 * theme.textFieldRadius);
    _identifier->setStyleSheet(QStringLiteral("QLineEdit { border-radius: %1px; padding: 0 20px; }")
                                       .arg(theme.textFieldRadius));
    _identifier->addAction(lineIcon(LineIcon::person, theme.body, 16), QLineEdit::LeadingPosition);
    // The page opens ready for typing: the navigator that shows it, or whoever else focuses it,
    // gives the field the keys.
    setFocusProxy(_identifier);
    // Enter in the field moves on as "次へ" does (nothing more while a lookup runs).
    connect(_identifier, &QLineEdit::returnPressed, this, [this] { runUnawaited(_login()); });
    content->addWidget(_identifier);
    content->addSpacing(24);

    _next->setParent(column);
    _next->setObjectName(QStringLiteral("LoginNextButton"));
    _next->setMinimumHeight(48);
    _next->setAutoDefault(false);
    connect(_next, &QPushButton::clicked, this, [this] { runUnawaited(_login()); });
    content->addWidget(_next);

    // Without a callback the column gets neither the kiosk entry nor its extra spacing.
    if (_onKioskSetup) {
        content->addSpacing(24);
        auto *kiosk = new QToolButton(column);
        kiosk->setObjectName(QStringLiteral("LoginKioskSetupButton"));
        kiosk->setText(QStringLiteral("据え置き設定"));
        kiosk->setIcon(lineIcon(LineIcon::television, theme.navy, 16));
        kiosk->setIconSize(QSize(16, 16));
        kiosk->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        kiosk->setAutoRaise(true);
        kiosk->setCursor(Qt::PointingHandCursor);
        kiosk->setStyleSheet(
                QStringLiteral("QToolButton { color: %1; font-size: 12px; border: none; }")
                        .arg(theme.navy.name()));
        connect(kiosk, &QToolButton::clicked, this, [this] { _onKioskSetup(); });
        content->addWidget(kiosk, 0, Qt::AlignHCenter);
    }
    content->addStretch(1);
}

void UserLoginScreen::_setBusy(bool busy)
{
    // Returning on an unchanged value keeps busyChanged from firing twice for the same state.
    if (busy == _busy)
        return;
    _busy = busy;
    _next->setBusy(busy);
    Q_EMIT busyChanged(busy);
}

QCoro::Task<> UserLoginScreen::_login()
{
    // While a lookup is in progress, a repeated Enter or click returns here with no message.
    if (_busy)
        co_return;
    const QString identifier = _identifier->text().trimmed();
    // An empty or all-blank entry is refused with a message before busy is set, so nothing has to
    // be undone.
    if (identifier.isEmpty()) {
        showAppMessage(this, emptyIdentifierText);
        co_return;
    }
    _setBusy(true);
    const QString errorPrefix = QString::fromUtf8("エラー: ");
    // Named values only: GCC 12 destroys the temporaries of a conditional inside a co_await
    // expression twice.
    const bool email = isEmail(identifier);
    const QString emailArgument = email ? identifier : QString();
    const QString phoneArgument = email ? QString() : identifier;
    const std::optional<TaskOutcome<bool>> known = co_await guardedStep(
            this, outcomeOf(AuthService::userExists(emailArgument, phoneArgument)));
    // An empty optional ends the coroutine at once, without clearing busy or touching any member.
    if (!known)
        co_return;
    if (known->failure) {
        showAppMessage(this, errorPrefix + userFacingError(known->failure));
        _setBusy(false);
        co_return;
    }
    // The lookup succeeded but the hub does not know the identifier, so the page shows
    // unknownIdentifierText and accepts a new entry.
    if (!*known->value) {
        showAppMessage(this, unknownIdentifierText);
        _setBusy(false);
        co_return;
    }
    Navigator *navigator = Navigator::of(this);
    // Without a navigator there is no page to push, so the lookup ends quietly and the page
    // becomes usable again.
    if (!navigator) {
        _setBusy(false);
        co_return;
    }
    // The page stays busy while the code page is open.
    const std::optional<TaskOutcome<QVariant>> result =
            co_await guardedStep(this, outcomeOf(navigator->push(new UserOtpScreen(identifier))));
    // As after the lookup, an empty optional returns without clearing busy.
    if (!result)
        co_return;
    if (result->failure) {
        showAppMessage(this, errorPrefix + userFacingError(result->failure));
    } else if (result->value->toBool() && canPopPage(this)) {
        Navigator::popPage(this, true);
        co_return;
    }
    // This is reached on a failure, a non-true result or a page that cannot be popped. The
    // successful pop above returns before it, so the departing page stays busy.
    _setBusy(false);
}
