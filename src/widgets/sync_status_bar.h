#pragma once

#include <QWidget>

// The strip over the bottom edge that lists running and finished syncs. It shows nothing until
// the account sync reports to it.
class SyncStatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit SyncStatusBar(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("SyncStatusBar"));
        setFixedHeight(0);
    }
};
