#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the browser while it lives: links of the given schemes (the web ones unless told
// otherwise) land here instead of the desktop's handler.
class BrowserStub : public QObject
{
    Q_OBJECT

public:
    explicit BrowserStub(const QStringList &schemes = {QStringLiteral("http"),
                                                       QStringLiteral("https")})
        : _schemes(schemes)
    {
        for (const QString &scheme : _schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~BrowserStub() override
    {
        for (const QString &scheme : _schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }

private:
    QStringList _schemes;
};
