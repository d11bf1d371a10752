// A small program that ends with its SIP engine still running, as a process does that returns
// from main without disposing of it: it starts a line (registering at a port where nothing
// answers), sends SIP datagrams to the line's own socket, and returns while they wait there
// unread, so that the engine's release at exit still reads them through the front door.
//
//   engine_left_at_exit_app [refused] [disposing]
//       exits 0, having printed "left" once the datagrams went (the module is the one
//       TAMSEL_SIP_ENGINE_MODULE names). With "refused", every other datagram is one the front
//       door refuses and stands in for; with "disposing", the app leaves while the engine's
//       "dispose" still waits for its line to stop, as a window closed at the quit does.

#include "engine_contact_port.h"
#include "engine_test_arguments.h"

#include "sip/engine/sip_engine_module.h"
#include "support/local_ports.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

QByteArray options(int serial, quint16 from, bool refused)
{
    // A Request-URI longer than the front door takes.
    const QString user = refused ? QString(300, QLatin1Char('a')) : QStringLiteral("alice");
    return QStringLiteral("OPTIONS sip:%3@127.0.0.1 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bK-exit-%1\r\n"
                          "Max-Forwards: 70\r\n"
                          "From: <sip:probe@127.0.0.1>;tag=exit-%1\r\n"
                          "To: <sip:alice@127.0.0.1>\r\n"
                          "Call-ID: exit-%1@127.0.0.1\r\n"
                          "CSeq: 1 OPTIONS\r\n"
                          "Content-Length: 0\r\n\r\n")
            .arg(serial)
            .arg(from)
            .arg(user)
            .toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList modes = app.arguments().mid(1);
    // The process-wide channel, as the app has it: released only when the process ends.
    SipEngineChannel::setInstance(std::make_unique<SipEngineModule>());
    SipEngineChannel &engine = *SipEngineChannel::instance();
    const quint16 nowhere = LocalPorts::freeUdpAndTcp();
    try {
        runTask(engine.invoke(QStringLiteral("initialize"), initializeArguments(nowhere, "udp")));
        runTask(engine.invoke(QStringLiteral("register"), registerArguments("alice", "alicepw")));
    } catch (...) {
        return 2;
    }
    quint16 line = 0;
    if (!QTest::qWaitFor([&] { return (line = engineContactPort("udp")) != 0; }, 15000))
        return 3;
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost))
        return 4;
    for (int serial = 0; serial < 8; ++serial)
        probe.writeDatagram(
                options(serial, probe.localPort(), modes.contains("refused") && serial % 2 == 1),
                QHostAddress::LocalHost, line);
    // Left to run: the unregistration waits for an answer that never comes.
    std::optional<QCoro::Task<QVariant>> disposing;
    if (modes.contains("disposing"))
        disposing.emplace(engine.invoke(QStringLiteral("dispose"), {}));
    std::puts("left");
    std::fflush(stdout);
    return 0;
}
