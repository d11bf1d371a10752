#include "sip/sip_failure_text.h"
#include "support/held_threads.h"
#include "support/kamailio_server.h"
#include "support/registered_engine_fixture.h"
#include "support/rtp_listener.h"
#include "support/sipp_peer.h"
#include "support/test_registry.h"
#include "utils/error_text.h"
#include "utils/unawaited.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {
constexpr int eventWaitMs = 15000;
constexpr int sippWaitMs = 15000;

QString scenario(const QString &name)
{
    return QStringLiteral(TAMSEL_SIPP_SCENARIOS "/") + name;
}

// The voice codec the scenarios answer with, 20 ms (160 bytes) a packet.
constexpr int pcmuPayloadType = 0;
constexpr int pcmuPacketBytes = 160;
// Voice flows without a gap longer than this (packets come every 20 ms; the rest is room for a
// busy machine).
constexpr qint64 longestVoiceGapUs = 500000;

// Twelve dial-pad keys, and their RFC 2833 event codes ("*" is 10, "#" is 11).
const QString allKeys = QStringLiteral("123456789*0#");
const QList<int> allKeyEvents = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11};

// The RFC 2833 events (event codes, one per key press) in the RTP packets a socket receives: a
// dynamic payload type carrying the 4-byte event payload. (The sender may keep the number it
// offered rather than the one the scripted answer names.) One key press is several packets
// with the same RTP timestamp, also when they are read at different times.
class TelephoneEvents
{
public:
    explicit TelephoneEvents(QUdpSocket &socket) : _socket(socket) { }

    // Every event so far, oldest first.
    const QList<int> &read()
    {
        while (_socket.hasPendingDatagrams()) {
            QByteArray packet(int(_socket.pendingDatagramSize()), '\0');
            _socket.readDatagram(packet.data(), packet.size());
            const int payloadType = packet.at(1) & 0x7f;
            if (packet.size() != 16 || payloadType < 96)
                continue;
            const qint64 timestamp = (quint32(quint8(packet.at(4))) << 24)
                    | (quint8(packet.at(5)) << 16) | (quint8(packet.at(6)) << 8)
                    | quint8(packet.at(7));
            if (timestamp == _lastTimestamp)
                continue;
            _lastTimestamp = timestamp;
            _events.append(quint8(packet.at(12)));
        }
        return _events;
    }

private:
    QUdpSocket &_socket;
    qint64 _lastTimestamp = -1;
    QList<int> _events;
};
} // namespace

// Calls against real peers: the engine registered at kamailio, sipp as the far end (reached
// through the proxy by the number "9<port>", or calling in through it).
class EngineCallsTest : public QObject, RegisteredEngineFixture
{
    Q_OBJECT

private:
    // Fails the test (and answers false) when the condition does not hold.
    static bool check(bool condition, const QString &what, int line)
    {
        if (!condition)
            QTest::qFail(qPrintable(what), __FILE__, line);
        return condition;
    }

    // An engine registered as alice.
    bool startEngine(const QString &dtmfMode = "rfc2833",
                     const QStringList &codecs = {"PCMU/8000", "PCMA/8000"})
    {
        return registerEngine(
                initializeArguments(_server->sipPort(), "udp", false, dtmfMode, codecs));
    }

    // Calls the sipp peer (started here unless the test did) through the proxy and waits until
    // the call is up.
    bool callAndConfirm(SippPeer &peer, const QVariantMap &extra = {})
    {
        if (!peer.isRunning()) {
            // Started before its problem is read (the order of a call's arguments is open).
            const bool started = peer.startServer();
            if (!check(started, peer.problem(), __LINE__))
                return false;
        }
        QVariantMap arguments{{"destination", KamailioServer::numberForPort(peer.sipPort())}};
        arguments.insert(extra);
        invokeEngine(*_engine, "call", arguments);
        const auto confirmed =
                _events->waitForCallState({"CONFIRMED", "FAILED", "ENDED"}, eventWaitMs);
        return check(confirmed && confirmed->value("state") == "CONFIRMED",
                     "not confirmed:\n" + _events->dump() + "\n" + peer.report()
                             + "\n--- the proxy's log:\n" + _server->log().right(3000),
                     __LINE__);
    }

    // The final transferStatus event after the given index.
    std::optional<QVariantMap> waitForFinalTransfer(qsizetype from)
    {
        return _events->waitFor(
                [](const QVariantMap &event) {
                    return event.value("type") == "transferStatus" && event.value("final").toBool();
                },
                eventWaitMs, from);
    }

    void hangUpAndFinish(SippPeer &peer)
    {
        const qsizetype before = _events->size();
        invokeEngine(*_engine, "hangup");
        QVERIFY2(_events->waitForCallState({"ENDED"}, eventWaitMs, before),
                 qPrintable(_events->dump()));
        QVERIFY2(peer.waitForFinished(sippWaitMs), qPrintable(peer.report()));
        QVERIFY2(peer.exitCode() == 0, qPrintable(peer.report()));
    }

private Q_SLOTS:
    void initTestCase() { startRegistrar(); }
    void cleanup() { disposeEngine(); }
    void cleanupTestCase() { stopRegistrar(); }

    // A bare number is dialled at the account's domain; the call goes CALLING, RINGING,
    // CONFIRMED and ENDED after "hangup".
    void outgoingCallRunsThroughItsStates()
    {
        SippPeer peer(scenario("answer.xml"));
        if (!startEngine() || !callAndConfirm(peer))
            return;
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(true));
        hangUpAndFinish(peer);
        QCOMPARE(_events->callStates(), QStringList({"CALLING", "RINGING", "CONFIRMED", "ENDED"}));
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(false));
        const QStringList invites = peer.received("INVITE ");
        QCOMPARE(invites.size(), 1);
        QVERIFY(invites.first().contains("User-Agent: TamselSIP/test (Mac)"));
        QVERIFY(invites.first().contains("From: \"alice test\" <sip:alice@127.0.0.1>"));
        // The codecs offered, in the order given, with the telephone events beside them.
        QVERIFY2(invites.first().contains(
                         QRegularExpression("m=audio \\d+ RTP/AVP 0 8 (\\d+)\r?\n"
                                            "(.*\r?\n)*a=rtpmap:\\1 telephone-event")),
                 qPrintable(invites.first()));
    }

    // Also: a codec the build lacks is skipped, one it has but keeps off by default is offered.
    void busyCalleeFailsWithItsReason()
    {
        if (!startEngine("auto", {"G722/8000", "iLBC/8000", "PCMA/8000"}))
            return;
        SippPeer peer(scenario("busy.xml"));
        QVERIFY2(peer.startServer(), qPrintable(peer.problem()));
        invokeEngine(*_engine, "call",
                     {{"destination", KamailioServer::numberForPort(peer.sipPort())}});
        const auto failed = _events->waitForCallState({"FAILED", "ENDED"}, eventWaitMs);
        QVERIFY2(failed, qPrintable(_events->dump()));
        QCOMPARE(failed->value("state").toString(), QString("FAILED"));
        QCOMPARE(failed->value("reason").toString(), QString("Busy Here"));
        QVERIFY2(peer.waitForFinished(sippWaitMs) && peer.exitCode() == 0,
                 qPrintable(peer.report()));
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(false));
        const QStringList invites = peer.received("INVITE ");
        QCOMPARE(invites.size(), 1);
        QVERIFY2(invites.first().contains(QRegularExpression("m=audio \\d+ RTP/AVP 9 8 \\d+\r?\n")),
                 qPrintable(invites.first()));
    }

    void incomingCallIsAnswered()
    {
        if (!startEngine())
            return;
        SippPeer peer(scenario("call_in.xml"));
        QVERIFY2(peer.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(peer.problem()));
        const auto incoming = _events->waitForType("incomingCall", eventWaitMs);
        QVERIFY2(incoming, qPrintable(_events->dump() + "\n" + peer.report()));
        const QString from = incoming->value("from").toString();
        QVERIFY2(from.contains("\"Sipp Caller\"") && from.contains("sip:sipp@127.0.0.1"),
                 qPrintable(from));
        QVERIFY(!from.contains("tag="));
        QVERIFY(!incoming->contains("accountId"));
        invokeEngine(*_engine, "answer");
        QVERIFY2(_events->waitForCallState({"CONFIRMED"}, eventWaitMs),
                 qPrintable(_events->dump()));
        hangUpAndFinish(peer);
    }

    void ringingIncomingCallIsDeclinedByHangup()
    {
        if (!startEngine())
            return;
        SippPeer peer(scenario("call_in_declined.xml"));
        QVERIFY2(peer.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(peer.problem()));
        QVERIFY2(_events->waitForType("incomingCall", eventWaitMs), qPrintable(peer.report()));
        invokeEngine(*_engine, "hangup");
        const auto ended = _events->waitForCallState({"ENDED", "FAILED"}, eventWaitMs);
        QVERIFY2(ended && ended->value("state") == "ENDED", qPrintable(_events->dump()));
        QVERIFY2(peer.waitForFinished(sippWaitMs) && peer.exitCode() == 0,
                 qPrintable(peer.report()));
    }

    // A caller who gives up before the answer leaves a missed call: FAILED.
    void cancelledIncomingCallIsMissed()
    {
        if (!startEngine())
            return;
        SippPeer peer(scenario("call_in_cancelled.xml"));
        QVERIFY2(peer.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(peer.problem()));
        QVERIFY2(_events->waitForType("incomingCall", eventWaitMs), qPrintable(peer.report()));
        const auto missed = _events->waitForCallState({"ENDED", "FAILED"}, eventWaitMs);
        QVERIFY2(missed && missed->value("state") == "FAILED", qPrintable(_events->dump()));
        QVERIFY2(peer.waitForFinished(sippWaitMs) && peer.exitCode() == 0,
                 qPrintable(peer.report()));
    }

    // The far end hears the engine from the answer to the hang-up, both ways of setting up a
    // call. Without a capture device (as here) what it hears is the engine's silent file; with
    // one it is the microphone. Either way RTP flows, which the far end's jitter buffer, a
    // PBX's RTP timeout and a NAT binding need.
    void voiceGoesOutForTheWholeCall_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::newRow("outgoing") << false;
        QTest::newRow("incoming") << true;
    }

    void voiceGoesOutForTheWholeCall()
    {
        QFETCH(bool, incoming);
        SippPeer peer(scenario(incoming ? "call_in.xml" : "answer.xml"));
        RtpListener farEnd;
        QVERIFY2(farEnd.adopt(peer.takeRtpSocket()), qPrintable(farEnd.problem()));
        if (!startEngine())
            return;
        qint64 answeredUs = 0;
        if (incoming) {
            QVERIFY2(peer.startClient("127.0.0.1", _server->sipPort(), "alice"),
                     qPrintable(peer.problem()));
            QVERIFY2(_events->waitForType("incomingCall", eventWaitMs), qPrintable(peer.report()));
            answeredUs = RtpListener::nowUs();
            invokeEngine(*_engine, "answer");
            QVERIFY2(_events->waitForCallState({"CONFIRMED"}, eventWaitMs),
                     qPrintable(_events->dump()));
        } else {
            if (!callAndConfirm(peer))
                return;
            answeredUs = RtpListener::nowUs();
        }
        QTest::qWait(3000); // the call's length
        const qint64 hungUpUs = RtpListener::nowUs();
        hangUpAndFinish(peer);

        const QList<RtpListener::Packet> voice = farEnd.packets(pcmuPayloadType, answeredUs);
        qInfo().noquote() << "the far end received" << voice.size() << "voice packets in"
                          << (hungUpUs - answeredUs) / 1000 << "ms; longest silence"
                          << farEnd.longestSilenceUs(pcmuPayloadType, answeredUs, hungUpUs) / 1000
                          << "ms";
        QVERIFY2(voice.size() >= 100, qPrintable(QString::number(voice.size())));
        QCOMPARE(voice.first().payloadBytes, pcmuPacketBytes);
        const qint64 silenceUs = farEnd.longestSilenceUs(pcmuPayloadType, answeredUs, hungUpUs);
        QVERIFY2(silenceUs < longestVoiceGapUs, qPrintable(QString::number(silenceUs)));
        // Voice in the answered codec and nothing else (no digit was pressed).
        QCOMPARE(farEnd.packets(pcmuPayloadType).size(), farEnd.packets().size());
    }

    // A far end that sends no RTP at all (silence suppression, one-way audio, a hold without
    // music) still answers SIP: 45 s of it, with a hold and a resume (re-INVITEs) along the
    // way, and the call is still up, with the engine's voice still flowing.
    void silentFarEndKeepsTheCallThroughAHold()
    {
        constexpr int silentSeconds = 45;
        constexpr int holdAfterMs = 8000;
        SippPeer peer(scenario("answer_hold.xml"), silentSeconds + SippPeer::defaultTimeoutSeconds);
        RtpListener farEnd;
        QVERIFY2(farEnd.adopt(peer.takeRtpSocket()), qPrintable(farEnd.problem()));
        if (!startEngine() || !callAndConfirm(peer))
            return;
        QElapsedTimer sinceAnswer;
        sinceAnswer.start();
        const auto callEnded = [&] {
            const QStringList states = _events->callStates();
            return states.contains("ENDED") || states.contains("FAILED");
        };
        QVERIFY2(!QTest::qWaitFor(callEnded, holdAfterMs), qPrintable(_events->dump()));
        invokeEngine(*_engine, "setHold", {{"hold", true}});
        QTRY_VERIFY2_WITH_TIMEOUT(peer.received("ACK ").size() == 2, qPrintable(peer.report()),
                                  eventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!engineFailure(*_engine, "setHold", {{"hold", false}}),
                                 eventWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(peer.received("ACK ").size() == 3, qPrintable(peer.report()),
                                  eventWaitMs);
        const int restMs = silentSeconds * 1000 - int(sinceAnswer.elapsed());
        QVERIFY2(!QTest::qWaitFor(callEnded, restMs),
                 qPrintable(QStringLiteral("the call ended %1 s after the answer: %2 %3")
                                    .arg(sinceAnswer.elapsed() / 1000)
                                    .arg(_events->callStates().last(),
                                         _events->ofType("callState")
                                                 .last()
                                                 .value("reason")
                                                 .toString())));
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(true));
        QCOMPARE(_events->callStates(), QStringList({"CALLING", "RINGING", "CONFIRMED"}));
        const qint64 nowUs = RtpListener::nowUs();
        const qint64 silenceUs = farEnd.longestSilenceUs(pcmuPayloadType, nowUs - 5000000, nowUs);
        QVERIFY2(silenceUs < longestVoiceGapUs, qPrintable(QString::number(silenceUs)));
        hangUpAndFinish(peer);
    }

    // Hold and resume reach the far end as re-INVITEs; the call stays confirmed.
    void holdAndResumeAreReInvites()
    {
        SippPeer peer(scenario("answer_hold.xml"));
        if (!startEngine() || !callAndConfirm(peer))
            return;
        invokeEngine(*_engine, "setHold", {{"hold", true}});
        // The hold has been answered by the time it completes.
        QCOMPARE(peer.received("INVITE ").size(), 2);
        QVERIFY(peer.received("INVITE ").at(1).contains("a=sendonly"));
        invokeEngine(*_engine, "setHold", {{"hold", true}}); // already held: nothing sent
        invokeEngine(*_engine, "setHold", {{"hold", false}});
        // (The hold's INVITE may have been sent again while its answer was out.)
        QVERIFY(!peer.received("INVITE ").last().contains("a=sendonly"));
        // Hang up only once the resume is through (its ACK has reached the far end).
        QTRY_VERIFY2_WITH_TIMEOUT(peer.received("ACK ").size() == 3, qPrintable(peer.report()),
                                  eventWaitMs);
        QCOMPARE(_events->callStates(), QStringList({"CALLING", "RINGING", "CONFIRMED"}));
        hangUpAndFinish(peer);
    }

    void dtmfAsRfc2833Events()
    {
        SippPeer peer(scenario("answer.xml"));
        QUdpSocket media;
        QVERIFY(media.setSocketDescriptor(peer.takeRtpSocket(), QAbstractSocket::BoundState));
        if (!startEngine("rfc2833") || !callAndConfirm(peer))
            return;
        invokeEngine(*_engine, "sendDtmf", {{"digit", "5"}});
        QTest::qWait(400);
        invokeEngine(*_engine, "sendDtmf", {{"digit", "#"}});
        TelephoneEvents events(media);
        QTRY_VERIFY_WITH_TIMEOUT(events.read().size() >= 2, eventWaitMs);
        QCOMPARE(events.read(), QList<int>({5, 11}));
        QVERIFY(peer.received("INFO ").isEmpty());
        hangUpAndFinish(peer);
    }

    void dtmfAsSipInfo()
    {
        SippPeer peer(scenario("answer_dtmf_info.xml"));
        if (!startEngine("sipInfo") || !callAndConfirm(peer))
            return;
        invokeEngine(*_engine, "sendDtmf", {{"digit", "5"}});
        invokeEngine(*_engine, "sendDtmf", {{"digit", "#"}});
        QTRY_VERIFY2_WITH_TIMEOUT(peer.received("INFO ").size() == 2, qPrintable(peer.report()),
                                  eventWaitMs);
        const QStringList infos = peer.received("INFO ");
        QVERIFY2(infos.at(0).contains("Signal=5"), qPrintable(infos.at(0)));
        QVERIFY2(infos.at(1).contains("Signal=#"), qPrintable(infos.at(1)));
        hangUpAndFinish(peer);
    }

    // Keys pressed faster than the stack sends them (one call each, without waiting) all
    // arrive, once each and in order, whatever the DTMF mode; also when the stack's media
    // thread falls behind (a busy machine): the stack drops a digit handed to it while it is
    // still sending one by its own clock.
    void dtmfBurstArrivesInOrder_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("mediaHeldMs"); // the stack's threads held after the first key
        QTest::newRow("rfc2833") << "rfc2833" << 0;
        QTest::newRow("auto") << "auto" << 0;
        QTest::newRow("sipInfo") << "sipInfo" << 0;
        QTest::newRow("rfc2833, the stack's media held up") << "rfc2833" << 400;
    }

    void dtmfBurstArrivesInOrder()
    {
        QFETCH(QString, mode);
        QFETCH(int, mediaHeldMs);
        const bool info = mode == "sipInfo";
        SippPeer peer(scenario(info ? "answer_dtmf_info_any.xml" : "answer.xml"));
        QUdpSocket media;
        QVERIFY(media.setSocketDescriptor(peer.takeRtpSocket(), QAbstractSocket::BoundState));
        if (!startEngine(mode) || !callAndConfirm(peer))
            return;
        TelephoneEvents events(media);
        for (const QChar key : allKeys) {
            invokeEngine(*_engine, "sendDtmf", {{"digit", QString(key)}});
            if (mediaHeldMs > 0 && key == allKeys.front())
                QVERIFY(HeldThreads::holdOthersFor(std::chrono::milliseconds(mediaHeldMs)) > 0);
        }
        // The far end has every key (an INFO sent again while its answer was on the way counts
        // once, by its CSeq), then the call ends: what it sent has all arrived.
        const auto infoKeys = [&peer] {
            static const QRegularExpression signal("Signal=(.)");
            static const QRegularExpression cseq("CSeq: *([0-9]+) INFO");
            QMap<int, QString> keys;
            for (const QString &message : peer.received("INFO "))
                keys.insert(cseq.match(message).captured(1).toInt(),
                            signal.match(message).captured(1));
            return QStringList(keys.values()).join(QString());
        };
        if (info)
            QTRY_VERIFY2_WITH_TIMEOUT(infoKeys().size() >= allKeys.size(),
                                      qPrintable(peer.report()), eventWaitMs);
        else
            QTRY_VERIFY2_WITH_TIMEOUT(events.read().size() >= allKeys.size(),
                                      qPrintable(QString::number(events.read().size())),
                                      eventWaitMs);
        hangUpAndFinish(peer);
        if (info) {
            QCOMPARE(infoKeys(), allKeys);
        } else {
            QCOMPARE(events.read(), allKeyEvents);
            QVERIFY(peer.received("INFO ").isEmpty());
        }
    }

    // Headers in a destination ("?Route=...") never reach the wire: the call or transfer is
    // refused before anything is sent, and a plain call afterwards carries none of them.
    void destinationHeadersNeverReachTheWire()
    {
        SippPeer peer(scenario("answer.xml"));
        if (!startEngine())
            return;
        QVERIFY2(peer.startServer(), qPrintable(peer.problem()));
        const QString number = KamailioServer::numberForPort(peer.sipPort());
        const QStringList injected = {
                "sip:" + number + "@127.0.0.1?Route=%3Csip:10.9.9.9%3Blr%3E",
                number + "@127.0.0.1?X-A=1",
                "sip:" + number
                        + "@127.0.0.1?Call-Info=%3Csip:x%3E%3Banswer-after=0&Max-Forwards=5",
        };
        for (const QString &destination : injected) {
            const auto refused = engineFailure(*_engine, "call", {{"destination", destination}});
            QVERIFY2(refused, qPrintable(destination));
            QCOMPARE(refused->code(), QString("INVALID_DESTINATION"));
        }
        QVERIFY(_events->callStates().isEmpty());
        if (!callAndConfirm(peer))
            return;
        const auto transfer =
                engineFailure(*_engine, "transfer", {{"destination", "sip:2000@127.0.0.1?X-A=1"}});
        QVERIFY(transfer);
        QCOMPARE(transfer->code(), QString("INVALID_DESTINATION"));
        hangUpAndFinish(peer);
        const QStringList invites = peer.received("INVITE ");
        QCOMPARE(invites.size(), 1);
        for (const QString &header : {"10.9.9.9", "X-A", "answer-after", "Max-Forwards: 5"})
            QVERIFY2(!invites.first().contains(header), qPrintable(invites.first()));
        QVERIFY(peer.received("REFER ").isEmpty());
    }

    // A final refusal of an outgoing call is a failure with the far end's reason (the failure
    // texts turn "Decline" into "通話が拒否されました"), also when the call rang first.
    void refusedCallFails_data()
    {
        QTest::addColumn<QString>("scenarioFile"); // empty: a number the proxy does not know
        QTest::addColumn<QString>("reason");
        QTest::newRow("603 after ringing") << "decline.xml"
                                           << "Decline";
        QTest::newRow("404 from the proxy") << QString() << "Not Found";
    }

    void refusedCallFails()
    {
        QFETCH(QString, scenarioFile);
        QFETCH(QString, reason);
        if (!startEngine())
            return;
        std::unique_ptr<SippPeer> peer;
        QString destination = "8888";
        if (!scenarioFile.isEmpty()) {
            peer = std::make_unique<SippPeer>(scenario(scenarioFile));
            QVERIFY2(peer->startServer(), qPrintable(peer->problem()));
            destination = KamailioServer::numberForPort(peer->sipPort());
        }
        invokeEngine(*_engine, "call", {{"destination", destination}});
        const auto outcome = _events->waitForCallState({"FAILED", "ENDED"}, eventWaitMs);
        QVERIFY2(outcome, qPrintable(_events->dump()));
        QCOMPARE(outcome->value("state").toString(), QString("FAILED"));
        QCOMPARE(outcome->value("reason").toString(), reason);
        QCOMPARE(_events->callStates().count("FAILED") + _events->callStates().count("ENDED"), 1);
        if (peer)
            QVERIFY2(peer->waitForFinished(sippWaitMs) && peer->exitCode() == 0,
                     qPrintable(peer->report()));
    }

    // The user giving up on a ringing call ends it; it has not failed.
    void cancelledOutgoingCallEnds()
    {
        if (!startEngine())
            return;
        SippPeer peer(scenario("ring_until_cancel.xml"));
        QVERIFY2(peer.startServer(), qPrintable(peer.problem()));
        invokeEngine(*_engine, "call",
                     {{"destination", KamailioServer::numberForPort(peer.sipPort())}});
        QVERIFY2(_events->waitForCallState({"RINGING"}, eventWaitMs), qPrintable(_events->dump()));
        invokeEngine(*_engine, "hangup");
        const auto outcome = _events->waitForCallState({"FAILED", "ENDED"}, eventWaitMs);
        QVERIFY2(outcome && outcome->value("state") == "ENDED", qPrintable(_events->dump()));
        QVERIFY2(peer.waitForFinished(sippWaitMs) && peer.exitCode() == 0,
                 qPrintable(peer.report()));
    }

    // Hanging up just after the far end did (its BYE came first) is no failure.
    void hangupAfterTheFarEndSucceeds()
    {
        SippPeer peer(scenario("answer_then_bye.xml"));
        if (!startEngine() || !callAndConfirm(peer))
            return;
        QVERIFY2(_events->waitForCallState({"ENDED", "FAILED"}, eventWaitMs),
                 qPrintable(_events->dump() + "\n" + peer.report()));
        QCOMPARE(_events->callStates().last(), QString("ENDED"));
        invokeEngine(*_engine, "hangup");
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(false));
        QVERIFY2(peer.waitForFinished(sippWaitMs) && peer.exitCode() == 0,
                 qPrintable(peer.report()));
    }

    // A blind transfer reaches the far end as a REFER to the destination at the account's
    // domain; its progress comes back as transferStatus events up to a final one, and the
    // transferred call ends.
    void blindTransferReportsProgress()
    {
        SippPeer peer(scenario("refer.xml"));
        if (!startEngine() || !callAndConfirm(peer))
            return;
        const qsizetype before = _events->size();
        invokeEngine(*_engine, "transfer", {{"destination", "2000"}});
        const auto final = waitForFinalTransfer(before);
        if (!check(final.has_value(),
                   "no final transfer status:\n" + _events->dump() + "\n" + peer.report(),
                   __LINE__))
            return;
        QCOMPARE(final->value("code").toInt(), 200);
        QList<int> codes;
        for (const QVariantMap &event : _events->ofType("transferStatus"))
            codes.append(event.value("code").toInt());
        QVERIFY2(codes.contains(100), qPrintable(_events->dump()));
        QCOMPARE(codes.last(), 200);
        const QStringList refers = peer.received("REFER ");
        QCOMPARE(refers.size(), 1);
        QVERIFY2(
                refers.first().contains(QRegularExpression("Refer-To: <?sip:2000@127\\.0\\.0\\.1")),
                qPrintable(refers.first()));
        QVERIFY2(_events->waitForCallState({"ENDED"}, eventWaitMs, before),
                 qPrintable(_events->dump()));
        QVERIFY2(peer.waitForFinished(sippWaitMs) && peer.exitCode() == 0,
                 qPrintable(peer.report()));
    }

    void failedTransferKeepsTheCall()
    {
        SippPeer peer(scenario("refer_fails.xml"));
        if (!startEngine() || !callAndConfirm(peer))
            return;
        const qsizetype before = _events->size();
        invokeEngine(*_engine, "transfer", {{"destination", "sip:2000@127.0.0.1"}});
        const auto final = waitForFinalTransfer(before);
        if (!check(final.has_value(),
                   "no final transfer status:\n" + _events->dump() + "\n" + peer.report(),
                   __LINE__))
            return;
        QCOMPARE(final->value("code").toInt(), 486);
        QTest::qWait(300);
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(true));
        hangUpAndFinish(peer);
    }

    // A transfer the far end accepted (its 202, or a NOTIFY of 200) has succeeded, however soon
    // the call ends after: a far end that reports everything in one burst, one that hangs up
    // right after its 202, one that hangs up right after reporting the transfer done.
    void anAcceptedTransferSucceedsWhenTheCallEndsAtOnce_data()
    {
        QTest::addColumn<QString>("scenarioFile");
        // Whether the far end's script can tell the exchange went as written: where the engine
        // ends the call on the NOTIFY while the far end hangs up, the two BYEs cross.
        QTest::addColumn<bool>("scripted");
        QTest::newRow("202, NOTIFY 100 and 200 in one burst") << "refer_at_once.xml" << true;
        QTest::newRow("202, hangs up") << "refer_accepted_then_bye.xml" << true;
        QTest::newRow("202, NOTIFY 200, hangs up") << "refer_notify_then_bye.xml" << false;
    }

    void anAcceptedTransferSucceedsWhenTheCallEndsAtOnce()
    {
        QFETCH(QString, scenarioFile);
        QFETCH(bool, scripted);
        SippPeer peer(scenario(scenarioFile));
        if (!startEngine() || !callAndConfirm(peer))
            return;
        const qsizetype before = _events->size();
        const auto failure = engineFailure(*_engine, "transfer", {{"destination", "700"}});
        QVERIFY2(!failure,
                 qPrintable(QString(failure ? failure->what() : "") + "\n" + _events->dump()));
        QVERIFY2(_events->waitForCallState({"ENDED"}, eventWaitMs, before),
                 qPrintable(_events->dump()));
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(false));
        QVERIFY2(peer.waitForFinished(sippWaitMs), qPrintable(peer.report()));
        QCOMPARE(peer.received("REFER ").size(), 1);
        if (scripted)
            QVERIFY2(peer.exitCode() == 0, qPrintable(peer.report()));
    }

    // A REFER the far end refuses fails the transfer with the far end's answer, which the user
    // reads in Japanese; a 408 (the proxy's answer for a REFER left unanswered) is a time-out,
    // not a refusal. The call stays up.
    void aRefusedTransferNamesTheFarEndsAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("403") << "403 Forbidden"
                             << "the far end refused the transfer (403)"
                             << "相手が転送を拒否しました (403)";
        QTest::newRow("486") << "486 Busy Here"
                             << "the far end refused the transfer (486)"
                             << "相手が転送を拒否しました (486)";
        QTest::newRow("603") << "603 Decline"
                             << "the far end refused the transfer (603)"
                             << "相手が転送を拒否しました (603)";
        QTest::newRow("405") << "405 Method Not Allowed"
                             << "the far end refused the transfer (405)"
                             << "相手が転送に対応していません (405)";
        QTest::newRow("404") << "404 Not Found"
                             << "the far end refused the transfer (404)"
                             << "転送先が見つかりません (404)";
        QTest::newRow("408") << "408 Request Timeout"
                             << "the far end did not answer the transfer in time (408)"
                             << "相手から転送の応答がありませんでした (タイムアウト)";
    }

    void aRefusedTransferNamesTheFarEndsAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QTemporaryDir folder;
        QFile source(scenario("refer_answered.xml"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray text = source.readAll();
        QVERIFY(text.contains("SIP/2.0 603 Decline"));
        text.replace("SIP/2.0 603 Decline", "SIP/2.0 " + answer.toLatin1());
        QFile written(folder.filePath("refer_answered.xml"));
        QVERIFY(written.open(QIODevice::WriteOnly) && written.write(text) == text.size());
        written.close();

        SippPeer peer(written.fileName());
        if (!startEngine() || !callAndConfirm(peer))
            return;
        const auto refused = engineFailure(*_engine, "transfer", {{"destination", "700"}});
        QVERIFY2(refused, "a refused transfer passed for done");
        QCOMPARE(refused->code(), QString("CALL_FAILED"));
        QVERIFY2(QString(refused->what()).contains("transfer: " + error), refused->what());
        QCOMPARE(transferFailureText(refused->what()), shown);
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(true));
        hangUpAndFinish(peer);
        QCOMPARE(peer.received("REFER ").size(), 1);
    }

    // A hold completes with the far end's answer to its re-INVITE, not before: a transfer
    // asked while that answer is still out cannot be sent and fails (nothing reaches the far
    // end); once the hold is answered, a REFER the far end refuses fails the transfer, with no
    // progress reported as its outcome, and the call stays up to be resumed.
    void holdAndTransferCompleteWithTheFarEndsAnswers()
    {
        SippPeer peer(scenario("answer_slow_hold_refer_refused.xml"));
        if (!startEngine() || !callAndConfirm(peer))
            return;
        QElapsedTimer held;
        held.start();
        std::optional<std::exception_ptr> holdOutcome;
        const QVariantMap holdArguments{{"hold", true}};
        runUnawaited([](SipEngineChannel &engine, QVariantMap arguments,
                        std::optional<std::exception_ptr> &outcome) -> QCoro::Task<> {
            const QString method = QStringLiteral("setHold");
            try {
                co_await engine.invoke(method, arguments);
                outcome = std::exception_ptr();
            } catch (...) {
                outcome = std::current_exception();
            }
        }(*_engine, holdArguments, holdOutcome));
        QTRY_VERIFY2_WITH_TIMEOUT(peer.received("INVITE ").size() == 2, qPrintable(peer.report()),
                                  eventWaitMs);
        QVERIFY(!holdOutcome);
        const qsizetype before = _events->size();
        const auto early = engineFailure(*_engine, "transfer", {{"destination", "700"}});
        QVERIFY2(early, "a transfer during the unanswered hold passed for sent");
        qInfo().noquote() << "transfer during the hold:" << early->what();

        QTRY_VERIFY_WITH_TIMEOUT(holdOutcome.has_value(), eventWaitMs);
        QVERIFY2(!*holdOutcome, qPrintable(errorText(*holdOutcome)));
        // The far end waits 400 ms before it answers the hold.
        QVERIFY2(held.elapsed() >= 350, qPrintable(QString::number(held.elapsed())));
        QVERIFY(peer.received("REFER ").isEmpty());

        const auto refused = engineFailure(*_engine, "transfer", {{"destination", "700"}});
        QVERIFY(refused);
        QCOMPARE(refused->code(), QString("CALL_FAILED"));
        QVERIFY2(QString(refused->what()).contains("refused the transfer (603)"), refused->what());
        QCOMPARE(peer.received("REFER ").size(), 1);
        QVERIFY2(_events->ofType("transferStatus").isEmpty(), qPrintable(_events->dump()));
        QCOMPARE(invokeEngine(*_engine, "hasActiveCall"), QVariant(true));

        invokeEngine(*_engine, "setHold", {{"hold", false}});
        // (The hold's INVITE may have been sent again while its answer was out.)
        QVERIFY(!peer.received("INVITE ").last().contains("a=sendonly"));
        QVERIFY(_events->waitForCallState({"ENDED", "FAILED"}, 300, before) == std::nullopt);
        hangUpAndFinish(peer);
    }

    // A call through a secondary account leaves with that account's identity, and a call on
    // it reports incomingCall with its account id.
    void callsThroughSecondaryAccount()
    {
        if (!startEngine())
            return;
        invokeEngine(
                *_engine, "registerAccount",
                registerAccountArguments("org", "bob", "bobpw", _server->sipPort(), "tcp", false));
        QVERIFY2(_events->waitForRegistration({"REGISTERED"}, eventWaitMs, "org"),
                 qPrintable(_events->dump()));
        SippPeer peer(scenario("answer.xml"));
        if (!callAndConfirm(peer, {{"accountId", "org"}}))
            return;
        const auto busyCall = engineFailure(*_engine, "call", {{"destination", "1000"}});
        QVERIFY(busyCall);
        QCOMPARE(busyCall->code(), QString("CALL_IN_PROGRESS"));
        hangUpAndFinish(peer);
        QVERIFY(peer.received("INVITE ").first().contains("<sip:bob@127.0.0.1>"));

        SippPeer caller(scenario("call_in.xml"));
        QVERIFY2(caller.startClient("127.0.0.1", _server->sipPort(), "bob"),
                 qPrintable(caller.problem()));
        const qsizetype before = _events->size();
        const auto incoming = _events->waitForType("incomingCall", eventWaitMs, before);
        QVERIFY2(incoming, qPrintable(_events->dump() + "\n" + caller.report()));
        QCOMPARE(incoming->value("accountId").toString(), QString("org"));
        invokeEngine(*_engine, "answer");
        QVERIFY2(_events->waitForCallState({"CONFIRMED"}, eventWaitMs, before),
                 qPrintable(_events->dump()));
        hangUpAndFinish(caller);
    }
};

TAMSEL_TEST(EngineCallsTest)
#include "engine_calls_test.moc"
