#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <qcorotask.h>

#include <memory>

// The method and event channel of the SIP engine ("app.tamsel.sip/pjsip" and
// "app.tamsel.sip/pjsip/events"). Each operation is a method name with a map of named
// arguments, answered by a value or a PlatformException. Calls reach the engine in the order
// they were issued, also when the caller does not wait for one before issuing the next.
// Every event is one item on `eventReceived`, normally a map whose "type" names it.
class SipEngineChannel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SipEngineChannel() override = default;

    virtual QCoro::Task<QVariant> invoke(const QString &method, const QVariantMap &arguments) = 0;

    // The process-wide channel. The app installs the real engine at start; tests install a
    // scripted one. Null until one is installed.
    static SipEngineChannel *instance();
    static void setInstance(std::unique_ptr<SipEngineChannel> channel);

Q_SIGNALS:
    void eventReceived(const QVariant &item);
};
