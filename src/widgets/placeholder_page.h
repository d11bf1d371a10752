#pragma once

#include <QWidget>

// A plain page standing in for a screen that is not built yet, named after that screen.
class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString &screenName, QWidget *parent = nullptr);
};
