#pragma once

#include "support/kamailio_server.h"

#include "sip/engine/engine_contact_port.h"
#include "sip/engine/engine_test_helpers.h"
#include "sip/engine/sip_engine_module.h"

#include <QTest>

#include <memory>

// An engine registered at a local kamailio, for test classes of the real engine against real
// peers: one kamailio for the class (users alice and bob), a fresh engine per test with the log
// of its events. A test class derives from it beside QObject and calls startRegistrar() in
// initTestCase(), disposeEngine() in cleanup() and stopRegistrar() in cleanupTestCase().
class RegisteredEngineFixture
{
protected:
    std::unique_ptr<KamailioServer> _server;
    std::unique_ptr<SipEngineModule> _engine;
    std::unique_ptr<EngineEventLog> _events;

    // Starts the class's kamailio; the test fails when it does not come up.
    void startRegistrar()
    {
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{"alice", "alicepw"}, {"bob", "bobpw"}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void stopRegistrar() { _server.reset(); }

    // A fresh engine, initialized with `initialize` (initializeArguments()) and registered as
    // alice (or the user given); false, the test failed with the engine's events, when it did
    // not register.
    bool registerEngine(const QVariantMap &initialize,
                        const QString &user = QStringLiteral("alice"),
                        const QString &password = QStringLiteral("alicepw"))
    {
        _engine = std::make_unique<SipEngineModule>();
        _events = std::make_unique<EngineEventLog>(*_engine);
        invokeEngine(*_engine, QStringLiteral("initialize"), initialize);
        invokeEngine(*_engine, QStringLiteral("register"), registerArguments(user, password));
        const auto registered = _events->waitForRegistration(
                {QStringLiteral("REGISTERED"), QStringLiteral("FAILED")}, registrationWaitMs);
        if (!registered || registered->value(QStringLiteral("state")) != "REGISTERED") {
            QTest::qFail(qPrintable("not registered:\n" + _events->dump()), __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    // An engine registered as alice over the transport ("udp", "tcp" or "tls", the last to
    // kamailio's TLS port with its self-signed certificate allowed); the port of its contact
    // there (for TCP and TLS the local port of its connection), or 0: the test has failed.
    quint16 registerEngineOver(const QString &transport)
    {
        const bool tls = transport == QLatin1String("tls");
        const quint16 serverPort = tls ? _server->tlsPort() : _server->sipPort();
        if (!registerEngine(initializeArguments(serverPort, transport, tls)))
            return 0;
        const quint16 port = engineContactPort(
                transport == QLatin1String("udp") ? QStringLiteral("udp") : QStringLiteral("tcp"),
                serverPort);
        if (port == 0)
            QTest::qFail("no SIP socket of the engine found", __FILE__, __LINE__);
        return port;
    }

    // Disposes of the test's engine, if it made one.
    void disposeEngine()
    {
        if (_engine)
            invokeEngine(*_engine, QStringLiteral("dispose"));
        _events.reset();
        _engine.reset();
    }

private:
    static constexpr int registrationWaitMs = 15000;
};
