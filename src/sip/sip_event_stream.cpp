#include "sip/sip_event_stream.h"

#include "sip/engine/sip_engine_channel.h"

#include <QList>
#include <QPointer>

namespace {

// The shared stream: one connection to the engine channel's events, relayed to every
// subscription. Opened once and kept for the life of the process.
struct SharedStream
{
    bool open = false;
    QPointer<SipEngineChannel> channel;
    QMetaObject::Connection connection;
    QList<QPointer<SipEventStream>> listeners;
};

SharedStream &shared()
{
    static SharedStream *stream = new SharedStream; // lives to the end of the process
    return *stream;
}

} // namespace

SipEventStream::SipEventStream() = default;
SipEventStream::~SipEventStream() = default;

bool SipEventStream::_isSharedStreamOpen()
{
    return shared().open;
}

std::unique_ptr<SipEventStream> SipEventStream::_subscribe()
{
    SharedStream &stream = shared();
    stream.open = true;
    SipEngineChannel *current = SipEngineChannel::instance();
    if (stream.channel != current) {
        // A channel installed after the stream was opened (the app installs one engine; tests
        // install a fresh scripted engine per case) takes the place of the old one.
        QObject::disconnect(stream.connection);
        stream.channel = current;
        if (current)
            stream.connection = QObject::connect(current, &SipEngineChannel::eventReceived,
                                                 &SipEventStream::_dispatch);
    }
    std::unique_ptr<SipEventStream> subscription(new SipEventStream);
    stream.listeners.append(subscription.get());
    return subscription;
}

void SipEventStream::_dispatch(const QVariant &item)
{
    SharedStream &stream = shared();
    stream.listeners.removeIf([](const QPointer<SipEventStream> &l) { return l.isNull(); });
    // A listener may cancel subscriptions (its own included) or open new ones while it handles
    // an item; the snapshot and the guarded pointers keep the delivery sound.
    const QList<QPointer<SipEventStream>> listeners = stream.listeners;
    for (const QPointer<SipEventStream> &listener : listeners) {
        if (listener)
            listener->_deliver(item);
    }
}

void SipEventStream::_deliver(const QVariant &item)
{
    QVariantMap map;
    const int type = item.metaType().id();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        map = item.toMap();
    } else {
        const char *name = item.metaType().name();
        Q_EMIT error(QStringLiteral("SIP event is not a map (%1)")
                             .arg(name ? QString::fromLatin1(name) : QStringLiteral("nothing")));
        return;
    }

    std::shared_ptr<const SipEvent> event;
    try {
        event = SipEvent::fromMap(map);
    } catch (const SipEventFormatError &e) {
        Q_EMIT error(e.message());
        return;
    }
    Q_EMIT this->event(event);
}
