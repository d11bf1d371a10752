#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The operating system's network-connectivity changes, as lists of connection kinds ("wifi",
// "ethernet", "mobile", "bluetooth", "vpn", "other" or "none"). A list holding a kind other than
// "none" means the device is online.
class ConnectivitySource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ConnectivitySource() override = default;

    // Begins reporting: the current list soon after, then every change. Called once.
    virtual void start() = 0;

    using Factory = std::function<std::unique_ptr<ConnectivitySource>()>;
    // The source the app uses: the installed factory's, else the platform's network
    // information.
    static std::unique_ptr<ConnectivitySource> create();
    // Replaces the platform source (tests); an empty factory restores it.
    static void setFactory(Factory factory);

Q_SIGNALS:
    void kindsChanged(const QStringList &kinds);
    void failed(const QString &error);
};
