#pragma once

#include "app/app_startup.h"
#include "app/my_app.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/screens/sip_settings_account_card.h"
#include "utils/debug_logger.h"

#include <QAbstractButton>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <QWidget>

// The application as a peers test started it (AppStartup::prepare): its SIP log, its phone
// screen and the cards a settings page shows.
namespace StartedApp {

inline QString logText()
{
    DebugLogger::instance().waitForPendingWrites();
    QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
               + "/logs/tamsel_sip.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline SIPHomeScreen *phone()
{
    MyApp *root = AppStartup::root();
    return root ? root->findChild<SIPHomeScreen *>() : nullptr;
}

inline bool registered()
{
    return phone() && phone()->regState() == RegistrationState::registered;
}

// The phone's shown call-control button with that accessible label ("Hold", "Transfer", ...).
inline QAbstractButton *callButton(const QString &label)
{
    for (QAbstractButton *button : phone()->findChildren<QAbstractButton *>()) {
        if (button->accessibleName() == label && button->isVisible())
            return button;
    }
    return nullptr;
}

// Clicks that button once it is shown; false when it is not.
[[nodiscard]] inline bool clickCallButton(const QString &label)
{
    QAbstractButton *button = nullptr;
    if (!QTest::qWaitFor([&] { return (button = callButton(label)) != nullptr; }))
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

inline QList<SipSettingsAccountCard *> cards(QWidget *screen)
{
    QList<SipSettingsAccountCard *> shown;
    for (auto *card : screen->findChildren<SipSettingsAccountCard *>()) {
        if (card->isVisibleTo(screen))
            shown.append(card);
    }
    return shown;
}

} // namespace StartedApp
