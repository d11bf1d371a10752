#pragma once

#include "widgets/app_message.h"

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
