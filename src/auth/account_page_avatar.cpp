/*
 * Layers three children in a fixed 44px square: a flat tool button that fills it, a progress ring
 * centred on it, and a small camera badge in its bottom-right corner. The button's clicks are
 * re-emitted as the widget's clicked signal. showState picks the button's icon and records the
 * choice in its "shows" property. It accepts clicks and shows the camera only while logged in with
 * no upload running.
 */
#include "auth/account_page_avatar.h"

#include "theme/app_theme.h"
#include "utils/avatar_image.h"
#include "widgets/line_icon.h"
#include "widgets/progress_ring.h"

#include <QLabel>
#include <QToolButton>

namespace {
constexpr int ringSize = 20;
constexpr int cameraSize = 18;
} // namespace

AccountPageAvatar::AccountPageAvatar(QWidget *parent)
    : QWidget(parent),
      _button(new QToolButton(this)),
      _uploading(new ProgressRing(appTheme().navy, ringSize, this)),
      _camera(new QLabel(this))
{
    setObjectName(QStringLiteral("avatarBox"));
    setFixedSize(size, size);

    _button->setObjectName(QStringLiteral("avatar"));
    _button->setGeometry(0, 0, size, size);
    _button->setIconSize(QSize(size, size));
    _button->setAutoRaise(true);
    _button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    connect(_button, &QToolButton::clicked, this, &AccountPageAvatar::clicked);

    _uploading->setObjectName(QStringLiteral("avatarUploading"));
    // Centred: (44 − 20) / 2 = 12 on both axes.
    _uploading->move((size - ringSize) / 2, (size - ringSize) / 2);

    _camera->setObjectName(QStringLiteral("avatarCamera"));
    _camera->setFixedSize(cameraSize, cameraSize);
    _camera->setAlignment(Qt::AlignCenter);
    _camera->setPixmap(lineIconPixmap(LineIcon::camera, Qt::white, 11));
    // A radius of 9, half the 18px size, makes the badge a circle.
    _camera->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 9px;").arg(appTheme().navy.name()));
    // Clicks on the badge fall through to the button beneath it.
    _camera->setAttribute(Qt::WA_TransparentForMouseEvents);
    // 44 − 18 = 26, so the badge's bottom-right corner meets the avatar's.
    _camera->move(size - cameraSize, size - cameraSize);
}

void AccountPageAvatar::showState(const AccountPageState &state)
{
    QString shows;
    if (!state.loggedIn) {
        QColor faded = appTheme().body;
        faded.setAlphaF(0.6);
        _button->setIcon(lineIcon(LineIcon::personCircleOutline, faded, size));
        shows = QStringLiteral("loggedOutIcon");
    } else if (state.userId && !state.avatarImage.isNull()) {
        _button->setIcon(QIcon(AvatarImage::circled(state.avatarImage, size)));
        shows = QStringLiteral("image");
    } else {
        _button->setIcon(lineIcon(LineIcon::personCircle, appTheme().navy, size));
        shows = QStringLiteral("personIcon");
    }
    _button->setProperty("shows", shows);

    // The button takes no clicks while logged out or while an upload runs, and the pointing cursor
    // follows that.
    const bool tappable = state.loggedIn && !state.avatarUploading;
    _button->setEnabled(tappable);
    if (tappable)
        _button->setCursor(Qt::PointingHandCursor);
    else
        _button->unsetCursor();
    _uploading->setVisible(state.avatarUploading);
    // While logged in, the ring and the camera never show together.
    _camera->setVisible(state.loggedIn && !state.avatarUploading);
}
