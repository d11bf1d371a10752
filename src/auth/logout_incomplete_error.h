#pragma once

#include <QString>

#include <stdexcept>

// A logout that forgot the login (nobody is logged in) but left something to remove later: the
// token that the key store did not remove yet (it goes once the key store answers, and at the
// next start when the preferences could note it), or what the login left in the preferences
// (removed at the next start).
class LogoutIncompleteError : public std::runtime_error
{
public:
    enum class Left {
        preferences,               // the login's preferences
        tokenUntilKeyStoreAnswers, // the token, noted for the next start
        tokenThisRunOnly,          // the token, which the preferences could not note
    };

    explicit LogoutIncompleteError(Left left = Left::preferences)
        : std::runtime_error(message(left).toStdString()), _left(left)
    { }

    Left left() const { return _left; }

    // Shown to the user unchanged.
    static QString message(Left left = Left::preferences)
    {
        switch (left) {
        case Left::preferences:
            break;
        case Left::tokenUntilKeyStoreAnswers:
            return QStringLiteral("ログアウトしました。鍵ストアからログイン情報をまだ削除できて"
                                  "いないため、鍵ストアが応答したとき（遅くとも次回の起動時）に"
                                  "削除します。");
        case Left::tokenThisRunOnly:
            return QStringLiteral("ログアウトしました。鍵ストアからログイン情報をまだ削除できて"
                                  "いないため、鍵ストアが応答したら削除します。設定ファイルにも"
                                  "書き込めないため、それまでにアプリを終了すると、次回の起動時は"
                                  "ログインしたままになります。");
        }
        return QStringLiteral(
                "ログアウトしましたが、設定ファイルに書き込めないため"
                "ログイン情報の一部を削除できませんでした。次回の起動時に削除します。");
    }

private:
    Left _left;
};
