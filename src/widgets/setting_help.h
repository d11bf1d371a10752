#pragma once

#include "utils/guide_url.h"

#include <QString>
#include <QToolButton>

// The help icon button of app bars that opens a guide page.
class GuideHelpButton : public QToolButton
{
    Q_OBJECT

public:
    static constexpr const char *defaultTooltip = "使い方ガイドを開く";

    explicit GuideHelpButton(const QString &url,
                             const QString &tooltip = QString::fromUtf8(defaultTooltip),
                             QWidget *parent = nullptr);

    const QString &url() const { return _url; }

private:
    QString _url;
};

// A small help icon after a setting's label: hovering shows the message, a click opens the
// guide page. 16 points in checklists, 18 beside settings.
class SettingHelpIcon : public QToolButton
{
    Q_OBJECT

public:
    SettingHelpIcon(const QString &message, const QString &url, int size = 18,
                    QWidget *parent = nullptr);

    const QString &message() const { return _message; }
    const QString &url() const { return _url; }
    int size() const { return _size; }

private:
    QString _message;
    QString _url;
    int _size;
};
