#pragma once

#include <QString>

#include <stdexcept>

// A logout that forgot the login (the token is gone, nobody is logged in) but could not remove
// everything the login left in the preferences. What is left is removed at the next start.
class LogoutIncompleteError : public std::runtime_error
{
public:
    LogoutIncompleteError() : std::runtime_error(message().toStdString()) { }

    // Shown to the user unchanged.
    static QString message()
    {
        return QStringLiteral(
                "ログアウトしましたが、設定ファイルに書き込めないため"
                "ログイン情報の一部を削除できませんでした。次回の起動時に削除します。");
    }
};
