#pragma once

#include <QString>

#include <qcorotask.h>

class QWidget;

// Whether the hub login is held now (a token that is not empty).
bool isLoggedInToHub();

// Tells the user that a feature needs the hub login: the brand's "…ログインが必要" title,
// `text`, and the buttons "ログイン" (opens the login page and waits until it is closed) and
// "OK". Completes once the dialog, and the login page when it was opened, are closed.
QCoro::Task<> showLoginRequiredDialog(QWidget *context, QString text);
