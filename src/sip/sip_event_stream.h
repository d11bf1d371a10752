#pragma once

#include "sip/sip_event.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

// One listener's view of the engine's single, process-wide event stream (see
// SipClient::eventStream). Every item the engine sends arrives here, in engine order, either as
// `event` or, when it cannot be read, as `error`; the stream stays open after an error.
// Destroying the object cancels this subscription only; the shared stream stays open.
class SipEventStream : public QObject
{
    Q_OBJECT

public:
    ~SipEventStream() override;

Q_SIGNALS:
    void event(const std::shared_ptr<const SipEvent> &event);
    void error(const QString &message);

private:
    friend class SipClient;

    SipEventStream();

    // True once the shared stream has been opened in this process.
    static bool _isSharedStreamOpen();
    // Opens the shared stream on first use, follows a newly installed engine channel, and
    // returns a new subscription to it.
    static std::unique_ptr<SipEventStream> _subscribe();
    static void _dispatch(const QVariant &item);

    void _deliver(const QVariant &item);
};
