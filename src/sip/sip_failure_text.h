#pragma once

#include <QString>

// Short Japanese messages for what the SIP engine reports: a SIP reason phrase ("Busy Here") or
// an engine error text ("PJSIP_ECONNREFUSED ..."). The phrases matched are those the engine's
// reason and error texts carry.

// The reason a registration fails with when the key store did not answer for the account's
// password (the registration chain sends nothing then); its message is the key-store one.
inline constexpr const char *passwordUnreadReason = "key store did not answer";
// The reasons of the other accounts whose password is not known: the key store refused the
// read, holds no entry, or a save that changed the entry did not complete.
inline constexpr const char *passwordRefusedReason = "key store refused the password";
inline constexpr const char *passwordMissingReason = "password not stored";
inline constexpr const char *passwordUnsettledReason = "password not settled";

// The message for a reason phrase or an error text; "接続失敗" when nothing is recognised.
QString humanizeSipReason(const QString &text);

// The message for the error text of a failed transfer (a park is one): the far end's refusal
// of the REFER with its status, a REFER left unanswered, a call that ended before the far end
// answered; any other text as humanizeSipReason.
QString transferFailureText(const QString &error);

// The message for a transfer that the far end took on and that ended in a final status of 300
// or more: the target never answered (408, 480), or the transfer failed otherwise, with the
// status in either case.
QString transferOutcomeText(int code);

// Whether the text reports a failure of the audio device: an engine status number in the
// audio-device range (420000 to 469999) or words naming the microphone or audio device.
bool isMicrophoneError(const QString &text);

// Whether the reason phrase is the server's refusal of the credentials (401 or 407).
bool isSipAuthFailure(const QString &reason);

// Whether the reason is the engine's end of an answered call whose media stopped coming in.
bool isLostMedia(const QString &reason);

// True for the humanized reason of an account that was not registered because the key store
// did not answer for its password.
bool isKeyStoreSilence(const QString &humanizedReason);

// The status chip's text for the humanized reason of an account that was not registered because
// its password is not known ("鍵ストア応答なし", "鍵ストア拒否", "パスワード未保存",
// "パスワード要確認"); empty for any other reason.
QString passwordProblemChip(const QString &humanizedReason);
