#pragma once

#include <QString>
#include <QUrl>

// Opens an outside link (update link, guide page, link in a message) in the default browser.
// Only http and https URLs with a host are opened; any other is refused and the refusal is
// logged. Answers whether the desktop accepted the URL.
bool openExternalUrl(const QUrl &url);
bool openExternalUrl(const QString &url);
