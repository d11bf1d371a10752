/*
 * Builds the chat list's first-steps checklist from two flags, whether rooms exist and whether the
 * microphone is granted, plus a dismissal flag held only by this card. Each change of a flag calls
 * _rebuild, which replaces the whole checklist through the base class, or clears it once
 * dismissed. The microphone state is read at construction, after a request and each time the
 * application returns to the foreground.
 */
#include "onboarding/chat_onboarding_card.h"

#include "utils/microphone_permission.h"
#include "variant/app_variant.h"
#include "widgets/onboarding_checklist.h"
#include "widgets/setting_help.h"

ChatOnboardingCard::ChatOnboardingCard(bool hasRooms, std::function<void()> onCreateRoom,
                                       QWidget *parent)
    : OnboardingCard(QStringLiteral("ChatOnboardingCard"), parent),
      _hasRooms(hasRooms),
      _onCreateRoom(std::move(onCreateRoom))
{
    _rebuild();
    _reloadMicrophone();
}

QString ChatOnboardingCard::cardTitle()
{
    return QStringLiteral("はじめに — ") + AppVariant::displayName() + QStringLiteral(" の使い方");
}

void ChatOnboardingCard::setHasRooms(bool hasRooms)
{
    // An unchanged value skips the rebuild, so the checklist is not replaced for nothing.
    if (hasRooms == _hasRooms)
        return;
    _hasRooms = hasRooms;
    _rebuild();
}

void ChatOnboardingCard::_reloadMicrophone()
{
    try {
        const bool granted = MicrophonePermission::status() == MicrophonePermissionStatus::granted;
        if (granted == _micGranted)
            return;
        _micGranted = granted;
        _rebuild();
    } catch (...) {
        // The step simply stays as it is.
    }
}

void ChatOnboardingCard::_requestMicrophone()
{
    try {
        // Only a permanent denial opens the app settings; whatever the result, the status is read
        // again below.
        if (MicrophonePermission::request() == MicrophonePermissionStatus::permanentlyDenied)
            MicrophonePermission::openAppSettings();
    } catch (...) {
        // Whatever failed, the state is read again below.
    }
    _reloadMicrophone();
}

void ChatOnboardingCard::_dismiss()
{
    _dismissed = true;
    _rebuild();
}

void ChatOnboardingCard::_rebuild()
{
    if (_dismissed) {
        _clearChecklist();
        return;
    }
    QList<OnboardingStep> steps;
    // The room step is required and done once rooms exist; the microphone step below is optional
    // and done once access is granted.
    steps.append(OnboardingStep(
            QStringLiteral("最初のチャットを始める"),
            QStringLiteral(
                    "ルームを作成（または参加）して、メンバーとチャット・通話を始めましょう。"),
            _hasRooms, true, QStringLiteral("ルームを作成"), _onCreateRoom,
            guideUrl(QString::fromLatin1(GuidePath::chatRooms))));
    steps.append(OnboardingStep(
            QStringLiteral("マイクを許可する（任意）"),
            QStringLiteral("通話するときのために、マイクへのアクセスを許可してください。"),
            _micGranted, false, QStringLiteral("マイクを許可"), [this] { _requestMicrophone(); },
            guideUrl(QString::fromLatin1(GuidePath::microphone))));
    _showChecklist(steps, cardTitle(), [this] { _dismiss(); });
}
