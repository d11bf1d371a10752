/*
 * Builds the page where a one-time code for a given identifier is typed, and drives its requests.
 * A hidden, zero-height QLineEdit takes the keys. Each change is cleaned in _onOtpChanged and then
 * mirrored into the row of OtpCodeBox widgets by _redrawBoxes, while clicks on a box or the
 * background hand focus back to that field. Constructing the page already asks
 * AuthService::sendOtp for a code. _verify checks the typed code with verifyOtp and pops the page
 * with true on success, and _resend asks for a code again. _busy, changed only through _setBusy,
 * blocks both of those while a check runs.
 */
#include "auth/user_otp_screen.h"

#include "auth/auth_service.h"
#include "auth/otp_code_box.h"
#include "theme/app_theme.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/white_space.h"
#include "widgets/app_bar.h"
#include "widgets/app_message.h"
#include "widgets/busy_button.h"
#include "widgets/centred_label.h"
#include "widgets/guarded_step_message.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int columnWidth = 480;

// The request when the page opens: its answer and any failure are left to the person, who can
// ask again with "コードを再送する".
QCoro::Task<> requestCodeQuietly(QString identifier)
{
    try {
        co_await AuthService::sendOtp(identifier);
    } catch (...) { }
}

} // namespace

UserOtpScreen::UserOtpScreen(const QString &identifier, QWidget *parent)
    : QWidget(parent),
      _identifier(identifier),
      _code(new QLineEdit),
      _login(new BusyButton(QStringLiteral("ログイン"))),
      _resendButton(new QPushButton(QStringLiteral("コードを再送する")))
{
    setObjectName(QStringLiteral("UserOtpScreen"));
    const AppTheme &theme = appTheme();
    const QString navy = theme.navy.name();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("OTP認証"), this,
                                 AppBar::Look{Qt::white, theme.navy, false}, this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area, its viewport and the body are all made transparent so that the white and
    // beige background drawn by paintEvent shows behind the card.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    layout->addWidget(scroll, 1);

    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    body->setObjectName(QStringLiteral("OtpBody"));
    body->setStyleSheet(QStringLiteral("#OtpBody { background: transparent; }"));
    auto *centring = new QHBoxLayout(body);
    centring->setContentsMargins(16, 24, 16, 24);
    // The card fills the width up to its column's, and stands in the middle beyond.
    centring->setAlignment(Qt::AlignHCenter);
    scroll->setWidget(body);

    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("OtpCard"));
    card->setMaximumWidth(columnWidth);
    // The card expands horizontally up to columnWidth. Its vertical Maximum policy keeps it only
    // as tall as its content, and it sits at the top.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    card->setStyleSheet(QStringLiteral("#OtpCard { background: white; border-radius: 24px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 28));
    card->setGraphicsEffect(shadow);
    centring->addWidget(card, 0, Qt::AlignTop);

    auto *content = new QVBoxLayout(card);
    content->setContentsMargins(20, 28, 20, 20);
    content->setSpacing(0);

    auto *icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("OtpIcon"));
    icon->setPixmap(lineIconPixmap(LineIcon::mailRead, theme.navy, 52));
    content->addWidget(icon, 0, Qt::AlignHCenter);
    content->addSpacing(16);
    content->addWidget(centredLabel(QStringLiteral("認証コードを入力してください"),
                                    QStringLiteral("OtpTitle"),
                                    QStringLiteral("font-size: 22px; font-weight: bold;"), card));
    content->addSpacing(8);
    content->addWidget(centredLabel(QStringLiteral("送信先: ") + identifier,
                                    QStringLiteral("OtpDestination"),
                                    QStringLiteral("font-size: 13px; color: grey;"), card));
    content->addSpacing(12);
    content->addWidget(
            centredLabel(QStringLiteral("メールに届いた6桁の認証コードを入力してください"),
                         QStringLiteral("OtpInstruction"),
                         QStringLiteral("font-size: 14px; color: grey;"), card));
    content->addSpacing(24);

    auto *boxes = new QHBoxLayout;
    boxes->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < codeLength; ++i) {
        // Stretches go only between boxes, so codeLength boxes get codeLength - 1 equal gaps and
        // the outer boxes meet the card's margins.
        if (i > 0)
            boxes->addStretch(1);
        auto *box = new OtpCodeBox(card);
        box->setObjectName(QStringLiteral("OtpCodeBox%1").arg(i));
        // A click on any box moves the keys to the hidden field, which is the widget that actually
        // receives typing.
        connect(box, &OtpCodeBox::clicked, this, [this] { _code->setFocus(); });
        boxes->addWidget(box);
        _boxes[i] = box;
    }
    content->addLayout(boxes);

    // The field that takes the keys: present, focused, but not seen; the boxes show its text.
    _code->setParent(card);
    _code->setObjectName(QStringLiteral("OtpCodeField"));
    _code->setMaxLength(codeLength);
    _code->setFixedHeight(0);
    _code->setFrame(false);
    _code->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: transparent; "
                                        "border: none; padding: 0; }"));
    connect(_code, &QLineEdit::textChanged, this, &UserOtpScreen::_onOtpChanged);
    connect(_code, &QLineEdit::returnPressed, this, [this] { runUnawaited(_verify()); });
    content->addWidget(_code);
    content->addSpacing(24);

    _login->setParent(card);
    _login->setObjectName(QStringLiteral("OtpLoginButton"));
    _login->setMinimumHeight(48);
    _login->setAutoDefault(false);
    connect(_login, &QPushButton::clicked, this, [this] { runUnawaited(_verify()); });
    content->addWidget(_login);
    content->addSpacing(8);

    _resendButton->setParent(card);
    _resendButton->setObjectName(QStringLiteral("OtpResendButton"));
    _resendButton->setFlat(true);
    _resendButton->setAutoDefault(false);
    _resendButton->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; font-size: 14px; }")
                    .arg(navy));
    connect(_resendButton, &QPushButton::clicked, this, [this] { runUnawaited(_resend()); });
    content->addWidget(_resendButton, 0, Qt::AlignHCenter);

    // Draws the initial empty state, with the first box as the insertion point, before any text
    // has changed.
    _redrawBoxes();

    // The request is started without awaiting it, so the page appears at once while the first code
    // is requested.
    runUnawaited(requestCodeQuietly(_identifier));
}

void UserOtpScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show schedules the focus; later shows leave focus as it is.
    if (_focusedOnce)
        return;
    _focusedOnce = true;
    // After the first frame, when the page is still there.
    QTimer::singleShot(0, this, [this] { _code->setFocus(); });
}

void UserOtpScreen::mousePressEvent(QMouseEvent *event)
{
    // A tap anywhere on the background gives the keys to the code field.
    event->accept();
    _code->setFocus();
}

void UserOtpScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Fills white first, then beige at 50 % alpha over it. The result is an even blend of beige
    // and white, whatever alpha the theme's beige carries.
    QColor beige = appTheme().beige;
    beige.setAlphaF(0.5);
    painter.fillRect(rect(), beige);
}

void UserOtpScreen::_onOtpChanged(const QString &text)
{
    // White space anywhere is removed before the cut, so "12 34" becomes "1234". Text longer than
    // codeLength keeps only its first codeLength characters.
    const QString cleaned = WhiteSpace::removeAll(text).left(codeLength);
    if (cleaned != text) {
        _code->setText(cleaned); // comes back here once with nothing left to change
        _code->setCursorPosition(cleaned.size());
        return;
    }
    _redrawBoxes();
}

void UserOtpScreen::_redrawBoxes()
{
    const QString code = _code->text();
    // The insertion point is the box after the last character, clamped to the last box. With "12",
    // box 2 is marked. A full code marks the last box even though it holds a character, because
    // the insertion test comes first.
    const int insertion = std::min<int>(code.size(), codeLength - 1);
    for (int i = 0; i < codeLength; ++i) {
        const QString character = i < code.size() ? QString(code.at(i)) : QString();
        const OtpCodeBox::State state = i == insertion ? OtpCodeBox::State::insertionPoint
                : character.isEmpty()                  ? OtpCodeBox::State::empty
                                                       : OtpCodeBox::State::filled;
        _boxes[i]->display(character, state);
    }
}

void UserOtpScreen::_setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    _login->setBusy(busy);
    _resendButton->setEnabled(!busy);
    Q_EMIT busyChanged(busy);
}

QCoro::Task<> UserOtpScreen::_verify()
{
    if (_busy)
        co_return;
    // The length must equal codeLength exactly. A shorter code gets the 6-digit message and leaves
    // busy unset.
    const QString code = _code->text().trimmed();
    if (code.size() != codeLength) {
        showAppMessage(this, QStringLiteral("6桁の認証コードを入力してください"));
        co_return;
    }
    _setBusy(true);
    const std::optional<TaskOutcome<bool>> loggedIn =
            co_await guardedStep(this, outcomeOf(AuthService::verifyOtp(_identifier, code)));
    if (!loggedIn)
        co_return;
    // Busy is cleared before any outcome is handled, so the page is usable again after a failure
    // or a wrong code. An empty optional above returns before this point and leaves busy set.
    _setBusy(false);
    if (loggedIn->failure)
        showAppMessage(this, QStringLiteral("認証失敗: ") + userFacingError(loggedIn->failure));
    else if (*loggedIn->value) {
        // Logged in for this run; told when the key store has not kept it yet.
        if (AuthService::tokenWritePending().value())
            showAppMessage(this, AuthService::tokenWritePendingText());
        // Passes true to whoever pushed this page; UserLoginScreen in turn pops itself on that
        // value.
        Navigator::popPage(this, true);
    } else
        showAppMessage(this, QStringLiteral("認証コードが違います"));
}

QCoro::Task<> UserOtpScreen::_resend()
{
    if (_busy)
        co_return;
    // The request uses a copy of the identifier held in the coroutine frame across the await.
    const QString identifier = _identifier;
    const QString failurePrefix = QString::fromUtf8("送信失敗: ");
    const std::optional<bool> sent = co_await guardedStepShowingFailure(
            this, AuthService::sendOtp(identifier), failurePrefix);
    // An empty optional ends here without a message of its own.
    if (!sent)
        co_return;
    if (*sent)
        showAppMessage(this, QStringLiteral("認証コードを送信しました"));
    else
        showAppMessage(this,
                       QStringLiteral("認証コードを送信できませんでした。"
                                      "時間をおいて再度お試しください。"));
}
