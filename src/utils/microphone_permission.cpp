/*
 * Answers the microphone permission by whether the desktop lists any audio input, with a
 * replaceable probe for that check and a logged no-op where app settings would open.
 */
#include "utils/microphone_permission.h"

#include "utils/debug_logger.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {
std::function<bool()> &probeOverride()
{
    static std::function<bool()> probe;
    return probe;
}

bool hasAudioInput()
{
    // A non-empty probe decides alone, and QMediaDevices is then never queried.
    if (probeOverride())
        return probeOverride()();
    return !QMediaDevices::audioInputs().isEmpty();
}
} // namespace

MicrophonePermissionStatus MicrophonePermission::status()
{
    return hasAudioInput() ? MicrophonePermissionStatus::granted
                           : MicrophonePermissionStatus::permanentlyDenied;
}

MicrophonePermissionStatus MicrophonePermission::request()
{
    return status();
}

void MicrophonePermission::openAppSettings()
{
    DebugLogger::instance().log(
            QStringLiteral("MicrophonePermission.openAppSettings: "
                           "このデスクトップにはアプリのマイク許可設定がありません"));
}

void MicrophonePermission::setAudioInputProbe(std::function<bool()> probe)
{
    // The probe is a function-local static, so it is shared by every call until it is replaced
    // again.
    probeOverride() = std::move(probe);
}
