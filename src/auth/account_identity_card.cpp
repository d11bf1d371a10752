/*
 * Builds the account card. It has an avatar, a text column (name, status, a pending line, e-mail
 * and PBX extension) and a group of end buttons. The show function derives every label and
 * visibility from one AccountPageState, and every user action leaves the card only as a request.
 * EndButtonPlacement filters the card's events and moves the buttons between the end of the row
 * and the space under the text column. It recomputes on each resize and at the end of each show,
 * because the widths it measures change with the state.
 */
#include "auth/account_identity_card.h"

#include "auth/account_page_avatar.h"
#include "theme/app_theme.h"
#include "widgets/elided_label.h"
#include "widgets/icon_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using Section = AccountPageSection;
constexpr int pbxBadgeSize = 13;

QString firstLine(const AccountPageState &state)
{
    if (!state.loggedIn)
        return QStringLiteral("ログインしていません");
    // Logged in with an empty name shows a generic logged-in label instead of a blank line.
    return state.userName.isEmpty() ? QStringLiteral("ログイン中") : state.userName;
}

QString secondLine(const AccountPageState &state)
{
    if (!state.loggedIn)
        return QStringLiteral("ログイン");
    // A missing user id shows as a dash.
    return QStringLiteral("ログイン済み（ID: ")
            + (state.userId ? QString::number(*state.userId) : QStringLiteral("—"))
            + QStringLiteral("）");
}

// What waits for the key store: the token of a logout to be removed, or the held login's token
// to be stored; empty when nothing does.
QString keyStoreWaitLine(const AccountPageState &state)
{
    // Token removal counts only when logged out and token writing only when logged in, so at most
    // one of the two lines applies.
    if (!state.loggedIn && state.tokenRemovalPending)
        return QStringLiteral("ログアウト処理中（鍵ストアの応答待ち）");
    if (state.loggedIn && state.tokenWritePending)
        return QStringLiteral("ログイン情報の保存待ち（鍵ストアの応答待ち）");
    return QString();
}

// The organisation's PBX extension: its user name and a badge of its registration.
class PbxExtensionLine
{
public:
    explicit PbxExtensionLine(QWidget *parent) : _line(new QWidget(parent))
    {
        _line->setObjectName(QStringLiteral("pbxExtensionLine"));
        QHBoxLayout *layout = Section::bareRow(_line, 6);
        layout->addWidget(iconLabel(LineIcon::dialpad, appTheme().body, 14, _line));
        // One line, cut with an ellipsis at its width.
        _username = new ElidedLabel(_line);
        _username->setObjectName(QStringLiteral("pbxExtensionUsername"));
        layout->addWidget(_username);
        _badge = new QLabel(_line);
        _badge->setObjectName(QStringLiteral("pbxBadge"));
        _badge->setFixedSize(pbxBadgeSize, pbxBadgeSize);
        layout->addWidget(_badge);
        layout->addStretch(1);
    }

    QWidget *widget() const { return _line; }

    void show(const AccountPageState &state) const
    {
        // Hidden when logged out, when there is no extension, or when its auth user name is empty.
        const bool shown = state.loggedIn && state.pbxExtension
                && !state.pbxExtension->authUsername().isEmpty();
        _line->setVisible(shown);
        if (!shown)
            return;
        _username->setFullText(state.pbxExtension->authUsername());
        const PbxExtensionBadge badge =
                resolvePbxExtensionBadge(state.pbxExtension->label(), state.registration);
        // The default is a red cancel mark. registered gives a navy check, onDemand a clock in the
        // body colour, and any other badge keeps the default.
        LineIcon icon = LineIcon::cancelCircle;
        QColor colour = appTheme().red;
        if (badge == PbxExtensionBadge::registered) {
            icon = LineIcon::checkCircle;
            colour = appTheme().navy;
        } else if (badge == PbxExtensionBadge::onDemand) {
            icon = LineIcon::clock;
            colour = appTheme().body;
        }
        _badge->setPixmap(lineIconPixmap(icon, colour, pbxBadgeSize));
        // The badge's name goes in the `badge` property, so style rules can select on it.
        _badge->setProperty("badge", pbxExtensionBadgeName(badge));
        _badge->setToolTip(pbxExtensionBadgeTooltip(badge));
    }

private:
    QWidget *_line;
    ElidedLabel *_username;
    QLabel *_badge;
};

QToolButton *editNameButton(QWidget *parent)
{
    QToolButton *edit = lineIconButton(QStringLiteral("editNameButton"), LineIcon::pencil,
                                       appTheme().navy, 16, parent);
    edit->setToolTip(QStringLiteral("名前を編集"));
    edit->setAccessibleName(QStringLiteral("名前を編集"));
    return edit;
}

// The card's end button (ログイン, ログアウト or ログアウトを取り消す) stands at the end of its row
// while the row has room for it beside the text lines whole; in a narrower card it goes under them,
// so that neither "ログインしていません", a short name, the status nor the address is cut or
// wrapped.
class EndButtonPlacement : public QObject
{
public:
    struct Parts
    {
        QHBoxLayout *row;
        QVBoxLayout *texts;
        QWidget *avatar;
        ElidedLabel *name;
        QWidget *edit;
        QLabel *status;
        QWidget *pendingIcon;
        QLabel *pending;
        QWidget *mailIcon;
        ElidedLabel *mail;
        QWidget *buttons;
    };

    EndButtonPlacement(QWidget *card, const Parts &parts) : QObject(card), _card(card), _p(parts)
    {
        card->installEventFilter(this);
    }

    void place()
    {
        // For instance, with 28 of margins, a 48-wide avatar, row spacing 12, 180 of text and 90
        // of buttons, one row needs 28 + 48 + 24 + 180 + 90 = 370. A card 360 wide therefore puts
        // the buttons below the texts.
        const bool atEnd = _card->width() >= _widthForOneRow();
        // Nothing moves while the side stays the same, so a resize that keeps the placement does
        // not touch the layouts.
        if (atEnd == _atEnd)
            return;
        _atEnd = atEnd;
        if (atEnd) {
            // Only the layout changes; the buttons widget stays a child of the card throughout.
            _p.texts->removeWidget(_p.buttons);
            _p.row->addWidget(_p.buttons, 0, Qt::AlignVCenter);
        } else {
            _p.row->removeWidget(_p.buttons);
            _p.texts->addWidget(_p.buttons, 0, Qt::AlignLeft);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _card && event->type() == QEvent::Resize)
            place();
        // The event is never consumed, so the card still handles its own resize.
        return false;
    }

private:
    static int textWidth(const QLabel *label, const QString &text)
    {
        // Adds two pixels of slack to the measured advance, so the test leans toward moving the
        // buttons below rather than cutting a text.
        return label->fontMetrics().horizontalAdvance(text) + 2;
    }

    int _widthForOneRow() const
    {
        // Measures the full text, not the elided one, so the test asks whether the whole name
        // fits.
        int lines = textWidth(_p.name, _p.name->fullText());
        // isVisibleTo(_card) checks visibility relative to the card, so the width can be worked
        // out before the card is on screen.
        if (_p.edit->isVisibleTo(_card))
            lines += 4 + _p.edit->sizeHint().width();
        // The text column is as wide as its widest line: the name plus the edit button and its 4
        // gap, the status, or the pending or mail line with its icon and 6 gap.
        lines = std::max(lines, textWidth(_p.status, _p.status->text()));
        if (_p.pending->isVisibleTo(_card))
            lines = std::max(
                    lines, _p.pendingIcon->width() + 6 + textWidth(_p.pending, _p.pending->text()));
        if (_p.mail->isVisibleTo(_card))
            lines = std::max(lines,
                             _p.mailIcon->width() + 6 + textWidth(_p.mail, _p.mail->fullText()));
        // Both the card's contents margins and its layout's margins count toward the width.
        const QMargins outer = _card->contentsMargins() + _card->layout()->contentsMargins();
        // Two row spacings: one from the avatar to the texts and one from the texts to the
        // buttons.
        return outer.left() + outer.right() + _p.avatar->width() + 2 * _p.row->spacing() + lines
                + _p.buttons->sizeHint().width();
    }

    QWidget *_card;
    Parts _p;
    // Starts true, matching construction, where the buttons are first added at the row's end.
    bool _atEnd = true;
};

QPushButton *loginButton(QWidget *parent)
{
    auto *login = new QPushButton(QStringLiteral("ログイン"), parent);
    login->setObjectName(QStringLiteral("loginButton"));
    login->setCursor(Qt::PointingHandCursor);
    login->setStyleSheet(QStringLiteral("QPushButton { border-radius: 12px; padding: 8px 16px; }"));
    return login;
}
} // namespace

AccountPageSection *accountIdentityCard(QWidget *parent)
{
    using Action = AccountPageAction;
    AccountPageSection *card =
            Section::card(QStringLiteral("accountCard"), QMargins(16, 16, 12, 16), parent);
    QHBoxLayout *row = card->addRow(12);
    auto *avatar = new AccountPageAvatar(card);
    QObject::connect(avatar, &AccountPageAvatar::clicked, card,
                     [card] { card->request(Action::changeAvatar); });
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    // A long name is cut to one line rather than wrapped over several.
    auto *name = new ElidedLabel(card);
    name->setObjectName(QStringLiteral("accountName"));
    name->setFont(appTheme().font(16, QFont::Bold));
    nameLine->addWidget(name);
    QToolButton *edit = editNameButton(card);
    card->requestOnClick(edit, Action::editName);
    nameLine->addWidget(edit);
    nameLine->addStretch(1);
    texts->addLayout(nameLine);

    QLabel *status = Section::label(QStringLiteral("accountStatus"), QString(), card);
    Section::useBodyColour(status);
    texts->addWidget(status);

    // A logout confirmed during a call, waiting for its end; or what waits for the key store.
    auto *pendingLine = new QHBoxLayout;
    pendingLine->setSpacing(6);
    QLabel *pendingIcon = iconLabel(LineIcon::clock, appTheme().red, 14, card);
    pendingIcon->setObjectName(QStringLiteral("logoutPendingIcon"));
    pendingLine->addWidget(pendingIcon);
    QLabel *pending = Section::label(QStringLiteral("logoutPendingLine"),
                                     QStringLiteral("通話終了後にログアウトします"), card);
    // A long wait line wraps rather than widening the page.
    pending->setWordWrap(true);
    pending->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().red.name()));
    pendingLine->addWidget(pending, 1);
    texts->addLayout(pendingLine);

    auto *mailLine = new QHBoxLayout;
    mailLine->setSpacing(6);
    QLabel *mailIcon = iconLabel(LineIcon::mail, appTheme().body, 14, card);
    mailLine->addWidget(mailIcon);
    // An address cannot wrap: a long one is cut to the card's width (the whole in its tooltip).
    auto *mail = new ElidedLabel(card);
    mail->setObjectName(QStringLiteral("accountEmail"));
    Section::useBodyColour(mail);
    mailLine->addWidget(mail, 1);
    texts->addLayout(mailLine);

    const PbxExtensionLine pbx(card);
    texts->addWidget(pbx.widget());
    row->addLayout(texts, 1);

    auto *buttons = new QWidget(card);
    buttons->setObjectName(QStringLiteral("accountCardButtons"));
    // All three buttons live in one group; the show function decides which of them are visible.
    QHBoxLayout *buttonsLayout = Section::bareRow(buttons, 0);
    QToolButton *logout = Section::textButton(
            QStringLiteral("logoutButton"), QStringLiteral("ログアウト"), appTheme().red, buttons);
    card->requestOnClick(logout, Action::logOut);
    buttonsLayout->addWidget(logout);
    QToolButton *cancelLogout =
            Section::textButton(QStringLiteral("cancelLogoutButton"),
                                QStringLiteral("ログアウトを取り消す"), appTheme().navy, buttons);
    card->requestOnClick(cancelLogout, Action::cancelLogoutAfterCall);
    buttonsLayout->addWidget(cancelLogout);
    QPushButton *login = loginButton(buttons);
    card->requestOnClick(login, Action::logIn);
    buttonsLayout->addWidget(login);
    row->addWidget(buttons, 0, Qt::AlignVCenter);
    EndButtonPlacement::Parts parts;
    parts.row = row;
    parts.texts = texts;
    parts.avatar = avatar;
    parts.name = name;
    parts.edit = edit;
    parts.status = status;
    parts.pendingIcon = pendingIcon;
    parts.pending = pending;
    parts.mailIcon = mailIcon;
    parts.mail = mail;
    parts.buttons = buttons;
    // A QObject child of the card, so it is deleted with the card.
    auto *placement = new EndButtonPlacement(card, parts);

    card->setShow([=](const AccountPageState &state) {
        avatar->showState(state);
        name->setFullText(firstLine(state));
        // The name can be edited only while logged in.
        edit->setVisible(state.loggedIn);
        status->setText(secondLine(state));
        // The address and its icon show only while logged in with a non-empty address.
        const bool showsMail = state.loggedIn && !state.userEmail.isEmpty();
        mail->setFullText(state.userEmail);
        mail->setVisible(showsMail);
        mailIcon->setVisible(showsMail);
        pbx.show(state);
        // A call-end logout takes the pending line ahead of any key store wait; with neither, the
        // line and its icon hide.
        const bool logoutPending = state.loggedIn && state.logoutAfterCall;
        const QString keyStoreWait = keyStoreWaitLine(state);
        pending->setText(logoutPending ? QStringLiteral("通話終了後にログアウトします")
                                       : keyStoreWait);
        pendingIcon->setVisible(logoutPending || !keyStoreWait.isEmpty());
        pending->setVisible(logoutPending || !keyStoreWait.isEmpty());
        // A logout forgets the login before the key store has removed its token: until it ends
        // the page shows it under way, not a login to start over it.
        logout->setVisible((state.loggedIn && !logoutPending) || state.logoutBusy);
        // While the logout runs, its button stays visible but disabled and reads as in progress.
        logout->setEnabled(!state.logoutBusy);
        logout->setText(state.logoutBusy ? QStringLiteral("ログアウト中…")
                                         : QStringLiteral("ログアウト"));
        // Cancelling shows only while a call-end logout is pending, taking the logout button's
        // place.
        cancelLogout->setVisible(logoutPending);
        // Login hides while a logout runs. Logout needs a login or a busy logout, and login needs
        // neither, so the two never show together.
        login->setVisible(!state.loggedIn && !state.logoutBusy);
        // Called last, after every text and visibility is set, because the one-row width reads
        // them all.
        placement->place();
    });
    return card;
}
