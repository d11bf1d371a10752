// The phone screen's lower half: the number display, the dial pad, the call buttons that follow
// the call state, and the keyboard (digits, Backspace, Enter, paste).

#include "sip/screens/sip_home_screen.h"

#include "onboarding/sip_onboarding_card.h"
#include "sip/phone_screen_rules.h"
#include "sip/screens/dial_key.h"
#include "sip/screens/round_call_button.h"
#include "sip/sip_from_value.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/unawaited.h"
#include "widgets/elided_label.h"
#include "widgets/focus_ring.h"
#include "widgets/line_icon.h"
#include "widgets/long_press.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct KeyFace
{
    const char *digit;
    const char *letters;
};

constexpr KeyFace keyFaces[] = {
        {"1", ""},     {"2", "ABC"}, {"3", "DEF"},  {"4", "GHI"}, {"5", "JKL"}, {"6", "MNO"},
        {"7", "PQRS"}, {"8", "TUV"}, {"9", "WXYZ"}, {"*", ""},    {"0", "+"},   {"#", ""},
};

// Between the rows of keys: full-size keys, and keys shrunk for a short window.
constexpr int fullKeySpacing = 12;
constexpr int compactKeySpacing = 6;

// A row of call-control buttons with even room around each.
QWidget *evenRow(const QList<QWidget *> &buttons)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    for (QWidget *button : buttons) {
        layout->addWidget(button);
        layout->addStretch();
    }
    return row;
}

QWidget *centredRow(const QList<QWidget *> &buttons, int gap)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    layout->addStretch();
    for (QWidget *button : buttons)
        layout->addWidget(button);
    layout->addStretch();
    return row;
}

bool isCallUp(CallState state)
{
    return state == CallState::calling || state == CallState::confirmed
            || state == CallState::ringing;
}

} // namespace

bool SIPHomeScreen::_isCallShown() const
{
    return isCallUp(_callState) && !_incomingRinging;
}

bool SIPHomeScreen::_isSecondPressOfTheCallButton() const
{
    // The hang-up button takes the call button's place as soon as the engine reports the
    // call: the second press of a double click would end the call it has just placed.
    return _isSecondPress(_callButtonPressedAt);
}

bool SIPHomeScreen::_isSecondPress(const QElapsedTimer &firstPress)
{
    return firstPress.isValid()
            && firstPress.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

QWidget *SIPHomeScreen::_buildDialerBody()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("DialerBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("DialerContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The number and the keys sit right above the call buttons, which stay out of the
    // scrolling part: a call's controls are in view at any window height.
    layout->addStretch();
    _numberDisplay = _buildNumberDisplay();
    layout->addWidget(_numberDisplay);
    _dialPad = _buildDialPad();
    layout->addWidget(_dialPad, 0, Qt::AlignHCenter);
    scroll->setWidget(content);
    _callButtonSlot = new QWidget;
    _callButtonSlot->setObjectName(QStringLiteral("CallButtons"));
    auto *slotLayout = new QVBoxLayout(_callButtonSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    return scroll;
}

void SIPHomeScreen::_fitDialPad()
{
    // The keys keep their full size while the window has room for them and shrink down to
    // their compact size in a short one; below that the keys scroll.
    int room = _dialerBody->height();
    if (!_numberDisplay->isHidden())
        room -= _numberDisplay->sizeHint().height();
    auto *grid = static_cast<QGridLayout *>(_dialPad->layout());
    const int rows = grid->rowCount();
    const auto diameterWith = [&](int spacing) {
        return (room - (rows - 1) * spacing) / rows - DialKey::margin;
    };
    // Keys that must shrink come closer together first.
    int spacing = fullKeySpacing;
    if (diameterWith(spacing) < DialKey::diameter)
        spacing = compactKeySpacing;
    grid->setVerticalSpacing(spacing);
    const int diameter = diameterWith(spacing);
    for (DialKey *key : _dialPad->findChildren<DialKey *>())
        key->setDiameter(diameter);
}

QWidget *SIPHomeScreen::_buildNumberDisplay()
{
    auto *display = new QWidget;
    display->setObjectName(QStringLiteral("NumberDisplay"));
    auto *outer = new QVBoxLayout(display);
    outer->setContentsMargins(0, 0, 0, 12);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(36);
    auto *text = new ElidedLabel;
    text->setObjectName(QStringLiteral("NumberText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(appTheme().font(32, QFont::Medium));
    text->setMinimumHeight(48);
    row->addWidget(text, 1);
    auto *backspace = lineIconButton(QStringLiteral("Backspace"), LineIcon::backspace,
                                     appTheme().body, 24, nullptr);
    // Reached with Tab like the keys, with the same ring while it has the keyboard.
    backspace->setFocusPolicy(Qt::TabFocus);
    backspace->setStyleSheet(focusRingRules(QStringLiteral("QToolButton"), FocusRingOn::light, 18));
    backspace->setFixedSize(36, 36);
    backspace->setAccessibleName(QStringLiteral("Backspace"));
    row->addWidget(backspace);
    outer->addLayout(row);

    auto *textPress = new LongPress(text);
    connect(textPress, &LongPress::longPressed, this,
            [this, text](QPoint at) { runUnawaited(_showPasteMenu(text->mapToGlobal(at))); });
    auto *backspacePress = new LongPress(backspace);
    connect(backspacePress, &LongPress::tapped, this, &SIPHomeScreen::_onBackspace);
    // Pressed from the keyboard (the mouse's presses go to the long press).
    connect(backspace, &QToolButton::clicked, this, &SIPHomeScreen::_onBackspace);
    connect(backspacePress, &LongPress::longPressed, this, &SIPHomeScreen::_clearNumber);
    return display;
}

QWidget *SIPHomeScreen::_buildDialPad()
{
    auto *pad = new QWidget;
    pad->setObjectName(QStringLiteral("DialPad"));
    auto *grid = new QGridLayout(pad);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(fullKeySpacing);
    int index = 0;
    for (const KeyFace &face : keyFaces) {
        auto *key = new DialKey(QString::fromUtf8(face.digit), QString::fromUtf8(face.letters));
        connect(key, &QAbstractButton::clicked, this,
                [this, digit = key->digit()] { _onDialKeyPressed(digit); });
        grid->addWidget(key, index / 3, index % 3);
        ++index;
    }
    return pad;
}

void SIPHomeScreen::_updateNumberDisplay()
{
    _numberDisplay->setVisible(!_isCallShown());
    // A number taken from the history is the caller's own text.
    const QString shown = _displayDestination.isEmpty() ? _dialNumber : _displayDestination;
    _numberDisplay->findChild<ElidedLabel *>(QStringLiteral("NumberText"))
            ->setFullText(callerTextForDisplay(shown));
    auto *backspace = _numberDisplay->findChild<QToolButton *>(QStringLiteral("Backspace"));
    // The slot keeps its width while empty, so the number stays centred.
    QSizePolicy keep = backspace->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    backspace->setSizePolicy(keep);
    backspace->setVisible(!_dialNumber.isEmpty());
}

void SIPHomeScreen::_updateCallButtons()
{
    QString shown;
    if (_callState == CallState::confirmed) {
        shown = QStringLiteral("confirmed") + (_isOnHold ? QStringLiteral(":held") : QString())
                + (_currentIsConferenceCall ? QString() : QStringLiteral(":park"));
    } else if (_callState == CallState::ringing && (_incomingRinging || !_incomingFrom.isEmpty())) {
        shown = QStringLiteral("ringing");
    } else if (_callState == CallState::calling || _callState == CallState::ringing) {
        shown = QStringLiteral("hangup");
    } else {
        shown = _dialNumber.isEmpty() ? QStringLiteral("call:off") : QStringLiteral("call:on");
    }
    if (shown == _callButtonsShown)
        return;
    _callButtonsShown = shown;
    // The keyboard on a call button stays on the call buttons: on the first of the new ones.
    QWidget *focused = QApplication::focusWidget();
    const bool keepFocus = focused && _callButtonSlot->isAncestorOf(focused);
    if (keepFocus)
        _focusNode->setFocus(Qt::OtherFocusReason);
    QLayout *layout = _callButtonSlot->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        // The pressed button may be the one going: it leaves after its click has been handled.
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    QWidget *row = _buildCallButton(shown);
    layout->addWidget(row);
    row->show();
    if (keepFocus) {
        for (QAbstractButton *button : row->findChildren<QAbstractButton *>()) {
            if (button->isEnabled()) {
                button->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

QWidget *SIPHomeScreen::_buildCallButton(const QString &shown)
{
    const AppTheme &theme = appTheme();
    QPointer<SIPHomeScreen> self = this;
    const auto action = [self](QCoro::Task<> (SIPHomeScreen::*step)()) {
        return [self, step] {
            if (self && !self->_isSecondPressOfTheCallButton())
                runUnawaited((self.data()->*step)());
        };
    };
    const auto hangUp = [&] {
        return new RoundCallButton(LineIcon::callEnd, theme.red,
                                   action(&SIPHomeScreen::_handleHangup));
    };
    if (shown.startsWith(QStringLiteral("confirmed"))) {
        const bool held = shown.contains(QStringLiteral(":held"));
        QList<QWidget *> buttons;
        buttons.append(new RoundCallButton(held ? LineIcon::play : LineIcon::pause,
                                           held ? Palette::callGreen : theme.navy,
                                           action(&SIPHomeScreen::_handleToggleHold)));
        buttons.append(hangUp());
        buttons.append(new RoundCallButton(LineIcon::phoneForwarded, theme.navy,
                                           action(&SIPHomeScreen::_handleTransfer)));
        if (shown.contains(QStringLiteral(":park")))
            buttons.append(new RoundCallButton(LineIcon::parking, theme.navy,
                                               action(&SIPHomeScreen::_handlePark)));
        return evenRow(buttons);
    }
    if (shown == QStringLiteral("ringing")) {
        auto *answer = new RoundCallButton(LineIcon::phone, Palette::callGreen,
                                           action(&SIPHomeScreen::_handleAnswer));
        return centredRow({hangUp(), answer}, 48);
    }
    if (shown == QStringLiteral("hangup"))
        return centredRow({hangUp()}, 0);
    std::function<void()> call;
    if (shown == QStringLiteral("call:on"))
        call = [self] {
            if (!self)
                return;
            self->_callButtonPressedAt.start();
            self->_onCallPressed();
        };
    return centredRow({new RoundCallButton(LineIcon::phone, Palette::callGreen, call)}, 0);
}

void SIPHomeScreen::_onDialKeyPressed(const QString &key)
{
    if (_callState == CallState::confirmed) {
        _sendDtmf(key);
        return;
    }
    _dialNumber = dialEditingBase(_dialNumber, _displayDestination) + key;
    _displayDestination.clear();
    _rebuild();
}

void SIPHomeScreen::_onBackspace()
{
    const QString base = dialEditingBase(_dialNumber, _displayDestination);
    if (base.isEmpty())
        return;
    _displayDestination.clear();
    _dialNumber = base.chopped(1);
    _rebuild();
}

void SIPHomeScreen::_clearNumber()
{
    _dialNumber.clear();
    _displayDestination.clear();
    _rebuild();
}

QCoro::Task<> SIPHomeScreen::_showPasteMenu(QPoint position)
{
    if (isCallUp(_callState) || _incomingRinging)
        co_return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PasteMenu"));
    QAction *paste = menu.addAction(lineIcon(LineIcon::paste, appTheme().bodyLarge, 18),
                                    QStringLiteral("貼り付け"));
    paste->setData(QStringLiteral("paste"));
    const QAction *chosen = menu.exec(position);
    if (chosen && chosen->data().toString() == QStringLiteral("paste"))
        co_await _pasteFromClipboard();
}

QCoro::Task<> SIPHomeScreen::_pasteFromClipboard()
{
    if (isCallUp(_callState) || _incomingRinging)
        co_return;
    const QString rest = dialableCharacters(QGuiApplication::clipboard()->text());
    if (rest.isEmpty() || isCallUp(_callState) || _incomingRinging)
        co_return;
    _dialNumber = dialEditingBase(_dialNumber, _displayDestination) + rest;
    _displayDestination.clear();
    _rebuild();
}

bool SIPHomeScreen::_handleKeyEvent(QKeyEvent *event)
{
    if (_incomingRinging || event->isAutoRepeat())
        return false;
    const int key = event->key();
    if (key == Qt::Key_Backspace) {
        _onBackspace();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter places and ends calls as the call button does, with its guard: the second
        // press of a quick double Enter would end the call the first has just placed.
        if (isCallUp(_callState)) {
            if (!_isSecondPress(_enterPressedAt))
                runUnawaited(_handleHangup());
        } else if (!_dialNumber.isEmpty()) {
            _enterPressedAt.start();
            _onCallPressed();
        }
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        if (!isCallUp(_callState))
            runUnawaited(_pasteFromClipboard());
        return true;
    }
    if (isDialableKey(event->text())) {
        _onDialKeyPressed(event->text());
        return true;
    }
    return false;
}

bool SIPHomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Keys typed on any control of the screen come here unless the control took them: Enter
    // presses the control (a button does not, by itself), the rest go to the dial pad.
    if (watched == _focusNode && event->type() == QEvent::KeyPress)
        return _pressFocusedControl(static_cast<QKeyEvent *>(event))
                || _handleKeyEvent(static_cast<QKeyEvent *>(event));
    if (watched == _dialerBody && event->type() == QEvent::Resize)
        _fitDialPad();
    if (watched == _onboardingCard && event->type() == QEvent::ChildAdded)
        QTimer::singleShot(0, this, &SIPHomeScreen::_orderTabChain);
    return QWidget::eventFilter(watched, event);
}
