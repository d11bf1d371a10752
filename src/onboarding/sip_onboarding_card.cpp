/*
 * Builds the phone screen's single compact SIP step from the registration flag the phone screen
 * passes and the login state read from AuthService. Dismissal is also written to a function-local
 * static, so each card constructed later in the same process starts dismissed. _rebuild runs at
 * construction, on registration changes, on each auth revision change and on return to the
 * foreground, as the step's wording depends on login.
 */
#include "onboarding/sip_onboarding_card.h"

#include "auth/auth_service.h"
#include "widgets/onboarding_checklist.h"
#include "widgets/setting_help.h"

namespace {
bool &sipCardDismissedThisRun()
{
    // One flag shared by every card, initialised on first use.
    static bool dismissed = false;
    return dismissed;
}

QString stepDescription(bool loggedIn)
{
    return loggedIn ? QStringLiteral(
                   "通話には SIP "
                   "アカウントが必要です。組織から配信される場合は自動で同期されます。ご自身"
                   "で設定が必要か分からないときは、組織の管理者にお問い合わせください。")
                    : QStringLiteral("通話には SIP "
                                     "アカウントが必要です。組織から配信される場合は、ログインする"
                                     "と自動で同期されます。ご自身で設定が必要か分からないときは、"
                                     "組織の管理者にお問い合わせください。");
}
} // namespace

bool SipOnboardingCard::dismissedThisRun()
{
    return sipCardDismissedThisRun();
}
void SipOnboardingCard::resetDismissedThisRun()
{
    sipCardDismissedThisRun() = false;
}

SipOnboardingCard::SipOnboardingCard(bool registered, std::function<void()> onOpenSipSettings,
                                     QWidget *parent)
    : OnboardingCard(QStringLiteral("SipOnboardingCard"), parent),
      _registered(registered),
      _onOpenSipSettings(std::move(onOpenSipSettings)),
      _dismissed(sipCardDismissedThisRun())
{
    connect(&AuthService::authRevision(), &RevisionNotifier::changed, this,
            &SipOnboardingCard::_rebuild);
    _rebuild();
}

void SipOnboardingCard::setRegistered(bool registered)
{
    if (registered == _registered)
        return;
    _registered = registered;
    _rebuild();
}

void SipOnboardingCard::_dismiss()
{
    _dismissed = true;
    sipCardDismissedThisRun() = true;
    _rebuild();
}

void SipOnboardingCard::_rebuild()
{
    if (_dismissed) {
        _clearChecklist();
        return;
    }
    QList<OnboardingStep> steps;
    // Done once registered; the description picks the logged-in or the logged-out wording.
    steps.append(OnboardingStep(QStringLiteral("SIP アカウントを準備する"),
                                stepDescription(AuthService::isAuthenticated()), _registered, true,
                                QStringLiteral("SIP 設定を確認"), _onOpenSipSettings,
                                guideUrl(QString::fromLatin1(GuidePath::sipSyncPersonal))));
    // Compact: the number being typed and every key under it stay in view.
    _showChecklist(
            steps, QString::fromUtf8(title), [this] { _dismiss(); }, true);
}
