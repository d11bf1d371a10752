#include "sip/accounts/unsaved_password_notice.h"

UnsavedPasswordNotice &UnsavedPasswordNotice::instance()
{
    static UnsavedPasswordNotice *notice = new UnsavedPasswordNotice;
    return *notice;
}

QString UnsavedPasswordNotice::text()
{
    return QStringLiteral("鍵ストアに保存できないため、SIP パスワードはこの実行中だけ保持されます。"
                          "次に起動したときは、パスワードの入力が必要です。");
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
    if (_raised)
        return;
    _raised = true;
    _pending = true;
    Q_EMIT changed(true);
}

void UnsavedPasswordNotice::resetForTest()
{
    _raised = false;
    _pending = false;
}
