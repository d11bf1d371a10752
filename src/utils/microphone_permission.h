#pragma once

#include <functional>

enum class MicrophonePermissionStatus { granted, denied, permanentlyDenied };

// The microphone permission of a Linux desktop, which has no permission of its own: the
// microphone counts as granted while an audio input exists. Without one, asking again cannot
// change anything, so the answer is permanently denied.
class MicrophonePermission
{
public:
    static MicrophonePermissionStatus status();
    // There is nothing to ask on this platform: the request queries again.
    static MicrophonePermissionStatus request();
    // There is no application page in the system settings; the attempt is logged.
    static void openAppSettings();

    // Replaces the audio-input probe (tests); an empty function restores the real one.
    static void setAudioInputProbe(std::function<bool()> probe);
};
