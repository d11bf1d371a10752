/*
 * Holds one app-wide pending flag for the unsaved-password notice: raise sets it, take clears it
 * and hands back the text, and each actual change of the flag is signalled with its new value,
 * while a repeat raise or take signals nothing.
 */
#include "sip/accounts/unsaved_password_notice.h"

UnsavedPasswordNotice &UnsavedPasswordNotice::instance()
{
    static UnsavedPasswordNotice *notice = new UnsavedPasswordNotice;
    return *notice;
}

QString UnsavedPasswordNotice::text()
{
    return QStringLiteral("鍵ストアに保存できないため、SIP パスワードはこの実行中だけ保持されます。"
                          "鍵ストアが応答したら保存します。それまでに終了すると、次に起動したとき"
                          "パスワードの入力が必要です。");
}

std::optional<QString> UnsavedPasswordNotice::take()
{
    if (!_pending)
        return std::nullopt;
    _pending = false;
    Q_EMIT changed(false);
    return text();
}

void UnsavedPasswordNotice::raise()
{
    if (_pending)
        return;
    _pending = true;
    Q_EMIT changed(true);
}

// Clears the flag without emitting changed, so no listener reacts to a test's reset.
void UnsavedPasswordNotice::resetForTest()
{
    _pending = false;
}
