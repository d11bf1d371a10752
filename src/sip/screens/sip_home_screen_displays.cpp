// What the phone screen shows above its dial pad and what it opens: the layout, the status row,
// the selectors, the login banner, the call card, the connection diagnosis and the entries to
// other screens.

#include "sip/screens/sip_home_screen.h"

#include "auth/auth_service.h"
#include "auth/tamsel_account_screen.h"
#include "auth/user_login_screen.h"
#include "onboarding/sip_onboarding_card.h"
#include "sip/phone_screen_rules.h"
#include "sip/registration_diagnosis.h"
#include "sip/screens/call_history_screen.h"
#include "sip/screens/sip_settings_screen.h"
#include "sip/sip_failure_text.h"
#include "sip/transfer_texts.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/guarded_step.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "variant/brand_terms.h"
#include "widgets/app_message.h"
#include "widgets/elided_label.h"
#include "widgets/focus_ring.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_ring.h"
#include "widgets/setting_help.h"
#include "widgets/top_bar_marker.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Upper bound for the phone column's width. The stretches on either side in _buildLayout centre
// it, so a wider window gains empty margins and the controls keep their width.
constexpr int columnWidth = 420;

// What the registration chip shows. The one colour goes to the dot, the text and a faint tint of
// the chip's background. When spinner is true, the progress ring replaces the dot.
struct ChipLook
{
    QString text;
    QColor color;
    bool spinner = false;
};

// Maps a registration state to the chip's look. Only registering and unregistering ask for the
// spinner. A failed state is narrowed by its reason, and states not listed here, including none,
// fall to the grey default.
ChipLook chipLook(RegistrationState state, const QString &failReason)
{
    switch (state) {
    case RegistrationState::registered:
        return {QStringLiteral("登録済"), Palette::callGreen};
    case RegistrationState::registering:
        return {QStringLiteral("接続中"), Palette::amber, true};
    case RegistrationState::unregistering:
        return {QStringLiteral("切断中"), Palette::amber, true};
    case RegistrationState::failed:
        if (isSipAuthFailure(failReason))
            return {QStringLiteral("認証失敗"), appTheme().red};
        if (const QString chip = passwordProblemChip(failReason); !chip.isEmpty())
            return {chip, appTheme().red};
        return {QStringLiteral("登録失敗"), appTheme().red};
    default:
        return {QStringLiteral("未接続"), Palette::statusGrey};
    }
}

// Colour of the call card's icon circle and status text. Green means connected, grey ended and red
// failed; calling, ringing and any other state get navy.
QColor callStateColor(CallState state)
{
    switch (state) {
    case CallState::confirmed:
        return Palette::callGreen;
    case CallState::ended:
        return Palette::statusGrey;
    case CallState::failed:
        return appTheme().red;
    default:
        return appTheme().navy;
    }
}

// Builds a style-sheet colour from a QColor's channels and a raw alpha. For example, the colour
// (33, 58, 112) with alpha 36 gives "rgba(33, 58, 112, 36)".
QString tinted(const QColor &color, int alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(alpha);
}

// Tab reaches it, in the screen's order (a click leaves the typed keys with the dial pad), and a
// ring shows while it has the keyboard.
void reachedByTab(QToolButton *button)
{
    button->setFocusPolicy(Qt::TabFocus);
    // Replaces the button's whole style sheet: the focus ring with radius 8, plus a faint navy
    // background on hover.
    button->setStyleSheet(focusRingRules(QStringLiteral("QToolButton"), FocusRingOn::light, 8)
                          + QStringLiteral(" QToolButton:hover { background: rgba(33, 58, 112, "
                                           "0.08); }"));
}

// `rules` are the button's own declarations (its padding, 2 px less than without the ring).
void reachedByTab(QPushButton *button, FocusRingOn on, const QString &rules)
{
    button->setFocusPolicy(Qt::TabFocus);
    // The caller's own declarations come first, then the ring rules drawn with the theme's button
    // radius, all in one sheet for the QPushButton selector.
    button->setStyleSheet(
            QStringLiteral("QPushButton { %1 }").arg(rules)
            + focusRingRules(QStringLiteral("QPushButton"), on, appTheme().buttonRadius));
}

// Builds the 22 px navy icon buttons of the status row. They carry no text, so the tooltip also
// serves as the accessible name that screen readers announce.
QToolButton *rowButton(const QString &name, LineIcon icon, const QString &tip)
{
    QToolButton *button = lineIconButton(name, icon, appTheme().navy, 22, nullptr);
    reachedByTab(button);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

// Style sheets cost a re-polish each time they are set: only a changed one is set.
void restyle(QWidget *widget, const QString &styleSheet)
{
    // Plain string comparison. The update methods call this on every _updateDisplays, and an
    // unchanged look costs nothing.
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

// The effect is parented to the widget, so it goes with the widget. The shadow is a soft one, 2 px
// below, at a low alpha of 30.
void addShadow(QWidget *widget)
{
    auto *shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 30));
    widget->setGraphicsEffect(shadow);
}

// A centred row: an icon, a label and a compact drop-down.
QWidget *selectorRow(const QString &name, LineIcon icon, const QString &label, QComboBox *box)
{
    // The stretches on both ends keep the icon, label and box together in the middle. The box
    // sizes to its longest entry but never grows past 240 px.
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addStretch();
    auto *glyph = new QLabel;
    glyph->setPixmap(lineIconPixmap(icon, appTheme().navy, 18));
    layout->addWidget(glyph);
    auto *text = new QLabel(label);
    text->setStyleSheet(QStringLiteral("color: #555555;") + AppTheme::fontSizeRule(13));
    layout->addWidget(text);
    // Tab-only focus, as for the other controls, so clicking a drop-down does not take typed keys
    // away from the dial pad.
    box->setFocusPolicy(Qt::TabFocus);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMaximumWidth(240);
    layout->addWidget(box);
    layout->addStretch();
    return row;
}

} // namespace

// Builds the screen's widget tree: an outer layout holds the focus wrapper, which centres the
// column, which stacks the parts top to bottom. _orderTabChain reads the column's children in the
// order they are added here as the Tab order, so moving a part here also moves it in the Tab
// chain.
void SIPHomeScreen::_buildLayout()
{
    // The focus wrapper holds the whole screen, so typed keys reach the dial pad wherever the
    // mouse was.
    _focusNode = new QWidget(this);
    _focusNode->setObjectName(QStringLiteral("DialerKeyboardFocus"));
    // Only a click gives it the focus: Tab goes from control to control, and the keys typed
    // on any of them reach the dial pad through it all the same.
    _focusNode->setFocusPolicy(Qt::ClickFocus);
    // The wrapper's events go to this screen's eventFilter, which is how keys typed anywhere
    // inside it are seen.
    _focusNode->installEventFilter(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_focusNode);
    auto *centring = new QHBoxLayout(_focusNode);
    centring->setContentsMargins(0, 0, 0, 0);
    _column = new QWidget;
    _column->setObjectName(QStringLiteral("PhoneColumn"));
    _column->setMaximumWidth(columnWidth);
    centring->addStretch();
    // Stretch factor 100 against the side stretches' 0 gives the column the width first, up to
    // columnWidth. Only the width left over goes to the empty sides.
    centring->addWidget(_column, 100);
    centring->addStretch();

    auto *column = new QVBoxLayout(_column);
    // No bottom margin: the spacing added after the call button slot closes the column instead.
    column->setContentsMargins(12, 8, 12, 0);
    column->setSpacing(8);
    _statusRow = _buildStatusRow();
    column->addWidget(_statusRow);
    _prefixSelector = _buildPrefixSelector();
    column->addWidget(_prefixSelector);
    _callFromSelector = _buildCallFromSelector();
    column->addWidget(_callFromSelector);
    _loginBanner = _buildLoginPromptBanner();
    column->addWidget(_loginBanner);
    _callCard = _buildActiveCallCard();
    column->addWidget(_callCard);
    // In the chat flavour no onboarding card is made, and _onboardingCard is tested before use in
    // _updateDisplays.
    if (!_isChatFlavor()) {
        // Compact, right above the dial pad, which it moves down rather than covers: the
        // number being typed and every key stay in view.
        QPointer<SIPHomeScreen> self = this;
        // The card may call back after this screen has gone. The QPointer then reads null, and the
        // callback does nothing.
        _onboardingCard = new SipOnboardingCard(false, [self] {
            if (self)
                runUnawaited(self->_openSipSettings());
        });
        _onboardingCard->setObjectName(QStringLiteral("sip-onboarding-card"));
        // Banners keep below it too: its steps are to be done, not hidden.
        _onboardingCard->setProperty(topBarMarkerProperty, true);
        // It builds its checklist again by itself: the new controls take their place for Tab.
        _onboardingCard->installEventFilter(this);
        column->addWidget(_onboardingCard);
    }
    _dialerBody = _buildDialerBody();
    // Stretch 1 is the only non-zero stretch in the column, so the dial body takes all height the
    // other parts leave.
    column->addWidget(_dialerBody, 1);
    _dialerBody->installEventFilter(this);
    column->addSpacing(12);
    // _callButtonSlot is not created here; it must already exist when this runs.
    column->addWidget(_callButtonSlot);
    column->addSpacing(12);
}

// Builds two stacked rows. The top one holds the chip, the diagnosis button, the account label and
// the three screen buttons; below it is a note row that starts hidden. _updateStatusRow finds each
// of these widgets again by object name, so the names set here must match the ones it looks up.
QWidget *SIPHomeScreen::_buildStatusRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("StatusRow"));
    // Banners keep below its buttons and its note.
    row->setProperty(topBarMarkerProperty, true);
    auto *rows = new QVBoxLayout(row);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    rows->addLayout(layout);

    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("RegistrationChip"));
    auto *chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(10, 3, 12, 3);
    chipLayout->setSpacing(6);
    auto *dot = new QLabel;
    dot->setObjectName(QStringLiteral("RegistrationDot"));
    dot->setFixedSize(8, 8);
    chipLayout->addWidget(dot);
    // Both the dot and the ring sit in the chip. _updateStatusRow shows exactly one of them,
    // depending on ChipLook::spinner.
    auto *spinner = new ProgressRing(Palette::amber, 12);
    spinner->setObjectName(QStringLiteral("RegistrationSpinner"));
    chipLayout->addWidget(spinner);
    auto *text = new QLabel;
    text->setObjectName(QStringLiteral("RegistrationStatus"));
    chipLayout->addWidget(text);
    layout->addWidget(chip);

    auto *diagnosis = lineIconButton(QStringLiteral("DiagnosisButton"), LineIcon::errorCircle,
                                     appTheme().red, 20, nullptr);
    reachedByTab(diagnosis);
    diagnosis->setToolTip(QStringLiteral("接続診断"));
    diagnosis->setAccessibleName(QStringLiteral("接続診断"));
    connect(diagnosis, &QToolButton::clicked, this, &SIPHomeScreen::_showConnectionDiagnosis);
    layout->addWidget(diagnosis);

    auto *label = new ElidedLabel;
    label->setObjectName(QStringLiteral("ActiveAccountLabel"));
    label->setStyleSheet(QStringLiteral("color: #8A8A8A;") + AppTheme::fontSizeRule(12));
    // The only stretched widget in the row, so the account label takes the width between the
    // diagnosis button and the right-hand buttons.
    layout->addWidget(label, 1);

    QPointer<SIPHomeScreen> self = this;
    // Turns a member coroutine into a click slot. Each click checks the QPointer, then starts the
    // task without waiting for it. For example, open(&SIPHomeScreen::_openCallHistory) gives a
    // lambda that calls self->_openCallHistory() while the screen exists.
    const auto open = [self](QCoro::Task<> (SIPHomeScreen::*step)()) {
        return [self, step] {
            if (self)
                runUnawaited((self.data()->*step)());
        };
    };
    auto *account = rowButton(QStringLiteral("AccountButton"), LineIcon::personCircleOutline,
                              BrandTerms::current().userLabel());
    connect(account, &QToolButton::clicked, this, open(&SIPHomeScreen::_openAccountScreen));
    layout->addWidget(account);
    auto *history = rowButton(QStringLiteral("HistoryButton"), LineIcon::history,
                              QStringLiteral("通話履歴"));
    connect(history, &QToolButton::clicked, this, open(&SIPHomeScreen::_openCallHistory));
    layout->addWidget(history);
    auto *settings =
            rowButton(QStringLiteral("SettingsButton"), LineIcon::settings, QStringLiteral("設定"));
    connect(settings, &QToolButton::clicked, this, open(&SIPHomeScreen::_openSipSettings));
    layout->addWidget(settings);
    // Built in both flavours, but shown only outside the chat flavour.
    settings->setVisible(!_isChatFlavor());

    auto *noteRow = new QWidget;
    noteRow->setObjectName(QStringLiteral("LineNoteRow"));
    auto *noteLayout = new QHBoxLayout(noteRow);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(8);
    auto *note = new QLabel;
    note->setObjectName(QStringLiteral("LineNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #8A5A00;") + AppTheme::fontSizeRule(12));
    note->hide();
    noteLayout->addWidget(note, 1);
    auto *choose = new QPushButton(QStringLiteral("選ぶ"));
    choose->setObjectName(QStringLiteral("LineChooseButton"));
    choose->setCursor(Qt::PointingHandCursor);
    reachedByTab(choose, FocusRingOn::filled,
                 QStringLiteral("padding: 2px 12px; ") + AppTheme::fontSizeRule(12));
    // Leads to the same settings screen as the settings button; _updateStatusRow decides when it
    // is offered.
    connect(choose, &QPushButton::clicked, this, open(&SIPHomeScreen::_openSipSettings));
    choose->hide();
    noteLayout->addWidget(choose, 0, Qt::AlignVCenter);
    // The row stays hidden, with its note and button, until _updateStatusRow has a non-empty note
    // to show.
    noteRow->hide();
    rows->addWidget(noteRow);
    return row;
}

QWidget *SIPHomeScreen::_buildPrefixSelector()
{
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("PrefixBox"));
    // QComboBox::activated fires only on a user's choice, not on setCurrentIndex. The index set in
    // _updateSelectors therefore does not come back here. The "none" entry carries -1, which
    // matches no prefix, so choosing it leaves _selectedPrefix empty after the reset.
    connect(box, &QComboBox::activated, this, [this, box](int index) {
        const qint64 id = box->itemData(index).toLongLong();
        _selectedPrefix.reset();
        for (const CallerIdPrefix &prefix : _callerIdPrefixes) {
            if (id != -1 && prefix.id() == id)
                _selectedPrefix = prefix;
        }
        _rebuild();
    });
    return selectorRow(QStringLiteral("PrefixSelector"), LineIcon::dialpad,
                       QStringLiteral("発信プレフィックス: "), box);
}

QWidget *SIPHomeScreen::_buildCallFromSelector()
{
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("CallFromBox"));
    connect(box, &QComboBox::activated, this, [this, box](int index) {
        const qint64 id = box->itemData(index).toLongLong();
        // _fromRoom is not reset first. An id that matches no room leaves the previous choice in
        // place.
        for (const ChatRoom &room : _numberedRooms) {
            if (room.id() == id)
                _fromRoom = room;
        }
        _rebuild();
    });
    return selectorRow(QStringLiteral("CallFromSelector"), LineIcon::callMade,
                       QStringLiteral("発信元: "), box);
}

QWidget *SIPHomeScreen::_buildLoginPromptBanner()
{
    auto *banner = new QFrame;
    banner->setObjectName(QStringLiteral("LoginPromptBanner"));
    // Message banners keep below it: its text, its close button and its login stay in view.
    banner->setProperty(topBarMarkerProperty, true);
    // The object-name selector keeps the border and background on the frame itself, not on the
    // labels and buttons inside it.
    banner->setStyleSheet(QStringLiteral("#LoginPromptBanner { background: #F7F9FC; border: 1px "
                                         "solid #D8DEE8; border-radius: 12px; }"));
    auto *layout = new QVBoxLayout(banner);
    layout->setContentsMargins(12, 10, 8, 8);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(lineIconPixmap(LineIcon::personCircleOutline, appTheme().navy, 22));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto *text = new QLabel(BrandTerms::current().brandName()
                            + QStringLiteral(" にログインするとチャットや端末間の同期が使えます"));
    text->setWordWrap(true);
    text->setStyleSheet(AppTheme::fontSizeRule(13));
    top->addWidget(text, 1);
    auto *close = lineIconButton(QStringLiteral("LoginBannerClose"), LineIcon::close,
                                 appTheme().body, 18, nullptr);
    reachedByTab(close);
    close->setAccessibleName(QStringLiteral("閉じる"));
    // Sets the flag that _updateDisplays reads. The following _rebuild then hides the banner.
    connect(close, &QToolButton::clicked, this, [this] {
        _loginBannerDismissed = true;
        _rebuild();
    });
    top->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    // Slimmer than the app's buttons: the dial pad below needs the height.
    const QString slim = QStringLiteral("padding: 4px 14px;");
    auto *login = new QPushButton(QStringLiteral("ログイン"));
    login->setObjectName(QStringLiteral("LoginButton"));
    reachedByTab(login, FocusRingOn::filled, slim);
    QPointer<SIPHomeScreen> self = this;
    // Guarded like the other entries to screens: a click after the screen has gone starts nothing.
    connect(login, &QPushButton::clicked, this, [self] {
        if (self)
            runUnawaited(self->_openUserLogin());
    });
    buttons->addWidget(login);
    buttons->addStretch();
    auto *guide = new QPushButton(QStringLiteral("使い方"));
    guide->setObjectName(QStringLiteral("UsageGuideButton"));
    guide->setFlat(true);
    reachedByTab(guide, FocusRingOn::light, slim);
    connect(guide, &QPushButton::clicked, this, &SIPHomeScreen::_openUsageGuide);
    buttons->addWidget(guide);
    layout->addLayout(buttons);
    return banner;
}

void SIPHomeScreen::_openUsageGuide()
{
    // openGuideUrl reports failure with false, and only then is the message shown, with the
    // address attached.
    const QString url = AppVariant::usageGuideUrl();
    // Without a browser the click would seem lost: the user gets the address instead.
    if (!openGuideUrl(url))
        showAppMessage(this, QStringLiteral("ブラウザを開けませんでした: ") + url);
}

// Builds the card's fixed parts: a 44 px icon circle, the peer name, a status line and a transfer
// note that starts hidden. _updateActiveCallCard fills them by object name each time the card is
// shown.
QWidget *SIPHomeScreen::_buildActiveCallCard()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("ActiveCallCard"));
    // Message banners keep below it: the number and the call's time stay in view.
    card->setProperty(topBarMarkerProperty, true);
    card->setStyleSheet(
            QStringLiteral("#ActiveCallCard { background: white; border-radius: 14px; }"));
    addShadow(card);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("CallCardIcon"));
    icon->setFixedSize(44, 44);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *peer = new ElidedLabel;
    peer->setObjectName(QStringLiteral("CallCardPeer"));
    peer->setFont(appTheme().font(17, QFont::Bold));
    texts->addWidget(peer);
    auto *status = new QLabel;
    status->setObjectName(QStringLiteral("CallCardStatus"));
    texts->addWidget(status);
    auto *note = new QLabel;
    note->setObjectName(QStringLiteral("CallCardNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #8A5A00;") + AppTheme::fontSizeRule(12));
    note->hide();
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    return card;
}

// The refresh the screen runs after its state changes. The parts above the dial pad are updated
// first, then the number and call buttons, then the onboarding card. _fitDialPad comes after every
// show and hide in this method, and _orderTabChain runs last, over the final set of controls.
void SIPHomeScreen::_updateDisplays()
{
    const bool callShown = _isCallShown();
    _updateStatusRow();
    _updateSelectors();
    // A login not known yet (the key store has not told it) is no reason to ask for one.
    _loginBanner->setVisible(AuthService::token().isEmpty() && !AuthService::loginUnknown().value()
                             && !_loginBannerDismissed && !_kioskLocked);
    _callCard->setVisible(callShown);
    if (callShown)
        _updateActiveCallCard();
    _updateNumberDisplay();
    _updateCallButtons();
    if (_onboardingCard) {
        // Once a line has registered on this screen, a later failure is the chip's to tell, not
        // a step of setting up.
        _everRegistered = _everRegistered || _regState == RegistrationState::registered;
        _onboardingCard->setRegistered(_everRegistered);
        // A call being placed, ringing or connected hides the card, giving its height to the call.
        const bool up = _callState == CallState::calling || _callState == CallState::confirmed
                || _callState == CallState::ringing;
        // An account that only the login lets register is named in the status row instead.
        _onboardingCard->setVisible(!up && !_lineKeeper->needsLogin());
    }
    _fitDialPad();
    _orderTabChain();
}

// Puts the column's Tab-reachable controls into the Tab chain in child order, starting right after
// the focus wrapper. Widgets with a focus proxy are skipped, as are widgets in another window,
// such as a drop-down's list.
void SIPHomeScreen::_orderTabChain()
{
    // The column holds its parts top to bottom and each part its controls as they read, so
    // its children in order are the reading order. Hidden ones keep their place for when they
    // show; Tab passes them by meanwhile.
    // (A drop-down's list is a window of its own.)
    QList<QPointer<QWidget>> chain;
    for (QWidget *widget : _column->findChildren<QWidget *>()) {
        // TabFocus is a bit of the focus policy, so StrongFocus and TabFocus widgets both pass
        // this test.
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()
            && widget->window() == window())
            chain.append(widget);
    }
    // The cached list holds QPointers: a deleted control reads null, so the lists differ and the
    // chain is set again. An unchanged list costs no setTabOrder calls.
    if (chain == _tabChain)
        return;
    _tabChain = chain;
    QWidget *previous = _focusNode;
    for (QWidget *widget : std::as_const(chain)) {
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// Lets Return or Enter act on the control that has Tab focus. It only acts on a control inside the
// focus wrapper, other than the wrapper itself. A disabled button still consumes the key without
// clicking. A drop-down opens its list. Returning false leaves the key to the caller.
bool SIPHomeScreen::_pressFocusedControl(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    QWidget *focused = QApplication::focusWidget();
    if (!focused || focused == _focusNode || !_focusNode->isAncestorOf(focused))
        return false;
    if (auto *button = qobject_cast<QAbstractButton *>(focused)) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    if (auto *box = qobject_cast<QComboBox *>(focused)) {
        box->showPopup();
        return true;
    }
    return false;
}

// Refreshes the status row from the registration state, the note and the login and kiosk flags.
// Every widget is looked up by the object names given in _buildStatusRow.
void SIPHomeScreen::_updateStatusRow()
{
    auto *chip = _statusRow->findChild<QFrame *>(QStringLiteral("RegistrationChip"));
    ChipLook look = chipLook(_regState, _regFailReason);
    // A try after a failure keeps telling the failure, with the spinner of the try under way.
    const bool retrying = _regState == RegistrationState::registering && _lastFailure;
    if (retrying) {
        look = chipLook(RegistrationState::failed, _lastFailure->reason);
        look.spinner = true;
    }
    chip->setToolTip(retrying ? QStringLiteral("再接続を試しています") : QString());
    // In the chat flavour, a line that never tried to register shows no chip at all.
    chip->setVisible(!(_isChatFlavor() && _regState == RegistrationState::none));
    restyle(chip,
            QStringLiteral("#RegistrationChip { background: %1; border-radius: 11px; }")
                    .arg(tinted(look.color, 36)));
    auto *dot = chip->findChild<QLabel *>(QStringLiteral("RegistrationDot"));
    // An 8 × 8 label with a 4 px radius, which draws as a circle.
    restyle(dot, QStringLiteral("background: %1; border-radius: 4px;").arg(look.color.name()));
    dot->setVisible(!look.spinner);
    chip->findChild<ProgressRing *>(QStringLiteral("RegistrationSpinner"))
            ->setVisible(look.spinner);
    auto *text = chip->findChild<QLabel *>(QStringLiteral("RegistrationStatus"));
    text->setText(look.text);
    restyle(text,
            QStringLiteral("color: %1; font-weight: 600;").arg(look.color.name())
                    + AppTheme::fontSizeRule(12));
    _statusRow->findChild<QToolButton *>(QStringLiteral("DiagnosisButton"))
            ->setVisible(showsRegistrationFailure());
    _statusRow->findChild<ElidedLabel *>(QStringLiteral("ActiveAccountLabel"))
            ->setFullText(_activeAccountLabel);
    auto *note = _statusRow->findChild<QLabel *>(QStringLiteral("LineNote"));
    const QString noteText = _lineNote();
    if (note->text() != noteText)
        note->setText(noteText);
    note->setVisible(!noteText.isEmpty());
    _statusRow->findChild<QPushButton *>(QStringLiteral("LineChooseButton"))
            ->setVisible(_offersLineChoice());
    _statusRow->findChild<QWidget *>(QStringLiteral("LineNoteRow"))
            ->setVisible(!noteText.isEmpty());
    _statusRow->findChild<QToolButton *>(QStringLiteral("AccountButton"))
            ->setVisible(AuthService::token().isEmpty() && !_kioskLocked);
    _statusRow->findChild<QToolButton *>(QStringLiteral("HistoryButton"))
            ->setVisible(!_kioskLocked);
}

// Refreshes the prefix and calling-room drop-downs. The prefix selector is only shown outside the
// chat flavour and the room selector only in it, and both hide while a call is shown.
void SIPHomeScreen::_updateSelectors()
{
    const bool callShown = _isCallShown();
    auto *prefixBox = _prefixSelector->findChild<QComboBox *>(QStringLiteral("PrefixBox"));
    // Filled again only when the list changed, so that typing never closes an open list.
    if (prefixBox->count() != _callerIdPrefixes.size() + 1 || _prefixesShown != _callerIdPrefixes) {
        _prefixesShown = _callerIdPrefixes;
        prefixBox->clear();
        prefixBox->addItem(QStringLiteral("なし"), qint64(-1));
        for (const CallerIdPrefix &prefix : _callerIdPrefixes)
            prefixBox->addItem(prefix.emoji().value_or(QStringLiteral("📞")) + QLatin1Char(' ')
                                       + prefix.name(),
                               prefix.id());
    }
    // findData gives -1 for an id that is not listed, which leaves no entry current. With no
    // selection, index 0 is the "none" entry.
    prefixBox->setCurrentIndex(_selectedPrefix ? prefixBox->findData(_selectedPrefix->id()) : 0);
    _prefixSelector->setVisible(!callShown && !_isChatFlavor() && !_callerIdPrefixes.isEmpty());

    auto *fromBox = _callFromSelector->findChild<QComboBox *>(QStringLiteral("CallFromBox"));
    QList<qint64> roomIds;
    for (const ChatRoom &room : _numberedRooms)
        roomIds.append(room.id());
    if (roomIds != _roomsShown || fromBox->count() != roomIds.size()) {
        _roomsShown = roomIds;
        fromBox->clear();
        for (const ChatRoom &room : _numberedRooms)
            fromBox->addItem(fontMetrics().elidedText(room.name(), Qt::ElideRight, 200), room.id());
    }
    qint64 fromId = 0;
    if (_fromRoom)
        fromId = _fromRoom->id();
    else if (!_numberedRooms.isEmpty())
        fromId = _numberedRooms.first().id();
    // The chosen room wins, then the first numbered room. qMax turns a not-found -1 into the first
    // entry. For example, a stored room id 7 that is missing from the list shows entry 0.
    fromBox->setCurrentIndex(qMax(0, fromBox->findData(fromId)));
    _callFromSelector->setVisible(!callShown && _isChatFlavor() && !_numberedRooms.isEmpty());
}

// Builds the status text from the answering, hold, elapsed-seconds and call-state fields, with
// formatActiveCallDuration as the duration formatter.
QString SIPHomeScreen::_activeCallLabel() const
{
    return activeCallLabel(&formatActiveCallDuration, _isAnswering, _isOnHold, _callSeconds,
                           _callState);
}

// Fills the call card. Connected calls get the phone icon, ringing calls the incoming arrow and
// every other state the outgoing arrow. The icon is white on a circle in the state's colour, and
// the radius of 22 is half the icon's 44 px size.
void SIPHomeScreen::_updateActiveCallCard()
{
    const QColor color = callStateColor(_callState);
    LineIcon icon = LineIcon::callMade;
    if (_callState == CallState::confirmed)
        icon = LineIcon::phone;
    else if (_callState == CallState::ringing)
        icon = LineIcon::callReceived;
    auto *glyph = _callCard->findChild<QLabel *>(QStringLiteral("CallCardIcon"));
    glyph->setPixmap(lineIconPixmap(icon, Qt::white, 24));
    restyle(glyph, QStringLiteral("background: %1; border-radius: 22px;").arg(color.name()));
    QString peer = activeCallPeerName(
            _incomingFrom, _displayDestination.isEmpty() ? _dialNumber : _displayDestination,
            _currentIsRoomCall, _currentRoomName);
    if (peer.isEmpty())
        peer = QStringLiteral("不明");
    _callCard->findChild<ElidedLabel *>(QStringLiteral("CallCardPeer"))->setFullText(peer);
    auto *status = _callCard->findChild<QLabel *>(QStringLiteral("CallCardStatus"));
    status->setText(_activeCallLabel());
    restyle(status, QStringLiteral("color: %1;").arg(color.name()) + AppTheme::fontSizeRule(13));
    auto *note = _callCard->findChild<QLabel *>(QStringLiteral("CallCardNote"));
    // The transfer note shows only while a transfer is pending, and its text depends on whether
    // the transfer gave up.
    note->setText(_transferPending ? transferPendingNote(*_transferPending, _transferGaveUp)
                                   : QString());
    note->setVisible(_transferPending.has_value());
}

// True for a failed registration, or for a new attempt while an earlier failure is kept in
// _lastFailure.
bool SIPHomeScreen::showsRegistrationFailure() const
{
    return _regState == RegistrationState::failed
            || (_regState == RegistrationState::registering && _lastFailure);
}

// Checked in this order: an attempt under way, then a failure that waits for the user, then a
// pending retry. An empty result adds no note to the diagnosis sheet.
QString SIPHomeScreen::_retryNote() const
{
    if (_regState == RegistrationState::registering)
        return QStringLiteral("自動で再接続を試しています。");
    if (_registrationRetry.waitsForUser())
        return QStringLiteral("このエラーでは自動で再接続しません。設定を見直して保存するか、"
                              "ネットワークが復帰したときに再接続します。");
    if (_registrationRetry.isPending())
        return QStringLiteral("しばらくすると自動で再接続を試します。");
    return QString();
}

void SIPHomeScreen::_showConnectionDiagnosis()
{
    // With no registered account, the diagnosis gets UDP, an empty host, port 0 and no
    // bad-certificate allowance.
    const std::optional<SipAccount> &account = registeredAccount();
    const QString transport = account ? account->transport() : QStringLiteral("UDP");
    const QString host = account ? account->serverHost() : QString();
    const int port = account ? account->serverPortEffective() : 0;
    const bool allowBadCert = account ? account->allowBadCert() : false;
    // While a try after the failure is under way, the failure is what is explained.
    const RegistrationFailure failure = _lastFailure.value_or(
            RegistrationFailure{_regFailReason, _diagnosisReason, _regFailCode, _regFailStatus});
    const RegistrationDiagnosis diagnosis =
            diagnoseRegistration(allowBadCert, host, failure.status, port, failure.diagnosisReason,
                                 failure.code, transport);

    // The sheet is built without a parent; the overlay takes it, or it is deleted below.
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("ConnectionDiagnosisSheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#ConnectionDiagnosisSheet { background: white; "
                                        "border-top-left-radius: 16px; "
                                        "border-top-right-radius: 16px; }"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 24);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(lineIconPixmap(LineIcon::tune, appTheme().navy, 22));
    header->addWidget(icon);
    auto *heading = new QLabel(QStringLiteral("接続診断"));
    heading->setFont(appTheme().font(17, QFont::Bold));
    header->addWidget(heading, 1);
    auto *tag = new QLabel(diagnosisConfidenceLabel(diagnosis.confidence));
    tag->setObjectName(QStringLiteral("DiagnosisConfidence"));
    tag->setStyleSheet(QStringLiteral("background: #EEF1F6; color: #213A70; border-radius: 8px; "
                                      "padding: 2px 8px;")
                       + AppTheme::fontSizeRule(12));
    header->addWidget(tag);
    layout->addLayout(header);
    auto *title = new QLabel(diagnosis.title);
    title->setObjectName(QStringLiteral("DiagnosisTitle"));
    title->setWordWrap(true);
    title->setFont(appTheme().font(15, QFont::Bold));
    layout->addWidget(title);
    auto *detail = new QLabel(diagnosis.detail);
    detail->setObjectName(QStringLiteral("DiagnosisDetail"));
    detail->setWordWrap(true);
    detail->setStyleSheet(QStringLiteral("color: #555555;") + AppTheme::fontSizeRule(13));
    layout->addWidget(detail);
    const QString retryNote = _retryNote();
    if (!retryNote.isEmpty()) {
        auto *note = new QLabel(retryNote);
        note->setObjectName(QStringLiteral("DiagnosisRetryNote"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #213A70;") + AppTheme::fontSizeRule(13));
        layout->addWidget(note);
    }
    if (!diagnosis.checks.isEmpty()) {
        auto *checks = new QLabel(QStringLiteral("確認してください"));
        checks->setFont(appTheme().font(14, QFont::Bold));
        layout->addWidget(checks);
        for (const QString &check : diagnosis.checks) {
            auto *line = new QLabel(QStringLiteral("・ ") + check);
            line->setWordWrap(true);
            line->setStyleSheet(AppTheme::fontSizeRule(13));
            layout->addWidget(line);
        }
    }
    // Without an overlay host the unparented sheet would leak, so it is deleted here.
    OverlayHost *overlay = OverlayHost::of(this);
    if (!overlay) {
        delete sheet;
        return;
    }
    // The wrapper coroutine takes the sheet's Task<QVariant> and awaits it, throwing the result
    // away. This gives runUnawaited a plain Task<> to start.
    runUnawaited([](QCoro::Task<QVariant> shown) -> QCoro::Task<> {
        co_await std::move(shown);
    }(overlay->showBottomSheet(sheet)));
}

// Opens the account screen unless the kiosk lock is on or no navigator is found. An empty result
// from guardedStep ends the coroutine before this screen is touched. Otherwise the screen is
// rebuilt and the account label is loaded again.
QCoro::Task<> SIPHomeScreen::_openAccountScreen()
{
    if (_kioskLocked)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(new TamselAccountScreen));
    if (!popped)
        co_return;
    _rebuild();
    co_await _loadActiveAccountLabel();
}

QCoro::Task<> SIPHomeScreen::_openUserLogin()
{
    if (_kioskLocked)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(new UserLoginScreen(_onKioskSetup)));
    if (popped)
        _rebuild();
}

// Opens the settings screen and passes it a callback for a change of the active account. After the
// screen is popped, only the account label is loaded again.
QCoro::Task<> SIPHomeScreen::_openSipSettings()
{
    if (_kioskLocked)
        co_return;
    QPointer<SIPHomeScreen> self = this;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // Not a coroutine itself: the settings screen may drop this function while the switch runs.
    SipSettingsScreen::ActiveAccountChanged changed = [self](std::optional<SipAccount> account) {
        if (self)
            return self->_onActiveAccountChanged(std::move(account));
        return []() -> QCoro::Task<> { co_return; }();
    };
    const std::optional<QVariant> popped =
            co_await guardedStep(this, navigator->push(new SipSettingsScreen(changed)));
    if (popped)
        co_await _loadActiveAccountLabel();
}

// Opens the call history and dials nothing by itself. A chosen number goes into _dialNumber and
// replaces the display destination, and _rebuild shows it. An empty string leaves the dialled
// number as it was.
QCoro::Task<> SIPHomeScreen::_openCallHistory()
{
    if (_kioskLocked)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const std::optional<QVariant> chosen =
            co_await guardedStep(this, navigator->push(new CallHistoryScreen));
    if (!chosen)
        co_return;
    const QString number = chosen->toString();
    if (number.isEmpty())
        co_return;
    _dialNumber = number;
    // Cleared so that the card and the number display show the picked number, not a name left over
    // from before.
    _displayDestination.clear();
    _rebuild();
}
