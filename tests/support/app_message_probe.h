#pragma once

#include "widgets/app_message.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QString>
#include <QWidget>

// The text a banner shows; empty without a banner or a text.
inline QString appMessageText(QWidget *banner)
{
    auto *label = banner ? banner->findChild<QLabel *>("AppMessageText") : nullptr;
    return label ? label->text() : QString();
}

// The text of the banner shown now; empty when none is.
inline QString shownAppMessage()
{
    return appMessageText(currentAppMessage());
}

// The banner shown now has slid and faded in whole (a picture of it shows it as it stays).
inline bool appMessageShownWhole()
{
    QWidget *banner = currentAppMessage();
    const auto *effect =
            banner ? qobject_cast<QGraphicsOpacityEffect *>(banner->graphicsEffect()) : nullptr;
    return effect && effect->opacity() == 1.0;
}
