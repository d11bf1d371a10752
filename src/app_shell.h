#pragma once

#include <QWidget>

// The home screen of the application. Its tabs and layouts fill in as the screens they hold
// are built; for now it shows the phone screen's place.
class AppShell : public QWidget
{
    Q_OBJECT

public:
    explicit AppShell(QWidget *parent = nullptr);

Q_SIGNALS:
    // The first frame of the shell has been painted.
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _painted = false;
};
