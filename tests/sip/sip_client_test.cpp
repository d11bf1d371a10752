/*
 * Exercises SipClient against the scripted engine in four areas: the process-wide event stream
 * shared by every client, parsing raw engine items into typed events or error items, mapping
 * engine state texts onto registration and call states, and each operation's invocation map, log
 * lines and failure handling. describe flattens an event into one line, and Received collects what
 * a stream emits, so expectations are plain string lists. addOperationRows feeds one table to both
 * the success and failure tests. The slots share the member _client and the installed engine, and
 * the stream test depends on being the first to read the stream.
 */
#include "support/advanced_settings_sample.h"
#include "support/log_capture.h"
#include "support/scripted_sip_engine.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/sip_client.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using Operation = std::function<QCoro::Task<>(const SipClient &)>;
// Registering these types lets QTest data columns and QFETCH carry the operation lambdas and the
// two state enums through QVariant.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(RegistrationState)
Q_DECLARE_METATYPE(CallState)

namespace {

QString optionalText(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("<none>");
}

// One line per event, naming every field, so that a table row states the whole record.
QString describe(const SipEvent &event)
{
    // The as<T>() checks run in order, and the first type that matches formats the line. An event
    // of none of these types prints "?", which no expected row contains. retryAfter is appended
    // only when non-zero: 120 gives " retryAfter=120", and 0 adds nothing.
    if (const auto *e = event.as<RegistrationStateEvent>())
        return QStringLiteral("%1 state=%2 reason=%3 accountId=%4 code=%5 status=%6")
                       .arg(e->typeName(), toString(e->state()), e->reason(),
                            optionalText(e->accountId()), QString::number(e->code()),
                            QString::number(e->status()))
                + (e->retryAfter() ? QStringLiteral(" retryAfter=%1").arg(e->retryAfter())
                                   : QString());
    if (const auto *e = event.as<CallStateEvent>())
        return QStringLiteral("%1 state=%2 reason=%3")
                .arg(e->typeName(), toString(e->state()), e->reason());
    if (const auto *e = event.as<IncomingCallEvent>())
        return QStringLiteral("%1 from=%2 accountId=%3")
                .arg(e->typeName(), e->from(), optionalText(e->accountId()));
    if (const auto *e = event.as<IncomingCallRefusedEvent>())
        return QStringLiteral("%1 from=%2 reason=%3 accountId=%4")
                .arg(e->typeName(), e->from(), e->reason(), optionalText(e->accountId()));
    // The arguments are chained one at a time because they mix types. %4 becomes " gaveUp" or
    // nothing, so code 408 with gaveUp prints "code=408 final=false gaveUp".
    if (const auto *e = event.as<TransferStatusEvent>())
        return QStringLiteral("%1 code=%2 final=%3%4")
                .arg(e->typeName())
                .arg(e->code())
                .arg(e->final() ? "true" : "false")
                .arg(e->gaveUp() ? " gaveUp" : "");
    if (const auto *e = event.as<SipLogEvent>())
        return QStringLiteral("%1 message=%2").arg(e->typeName(), e->message());
    if (const auto *e = event.as<UnknownSipEvent>())
        return QStringLiteral("%1 keys=%2").arg(e->typeName(), e->raw().keys().join(','));
    return QStringLiteral("?");
}

// What one subscription received, in order: "event: ..." or "error: ...".
struct Received
{
    explicit Received(SipEventStream *stream)
    {
        // The stream is the context object, so both connections end when the stream is destroyed.
        // The lambdas capture this, so a Received must outlive any emission from its stream.
        QObject::connect(stream, &SipEventStream::event, stream,
                         [this](const std::shared_ptr<const SipEvent> &event) {
                             items.append(QStringLiteral("event: ") + describe(*event));
                         });
        QObject::connect(stream, &SipEventStream::error, stream, [this](const QString &error) {
            items.append(QStringLiteral("error: ") + error);
        });
    }
    // Each entry is prefixed "event: " or "error: ", so one list records delivery order across
    // both signals.
    QStringList items;
};

// Drops lines starting "eventStream: " so that a test compares only the messages produced by
// parsing.
QStringList withoutStreamLines(QStringList messages)
{
    messages.removeIf(
            [](const QString &m) { return m.startsWith(QLatin1String("eventStream: ")); });
    return messages;
}

// A known-good item that each parsing row emits after its own item, to show the stream still
// delivers.
QVariantMap callConfirmed()
{
    return {{"type", "callState"}, {"state", "CONFIRMED"}, {"reason", "OK"}};
}

// describe() output for callConfirmed(), shown as a received item.
const char *const confirmedLine = "event: CallStateEvent state=CallState.confirmed reason=OK";

} // namespace

class SipClientTest : public QObject
{
    Q_OBJECT

private:
    // One client shared by every slot; several slots dispose it, so a slot must not assume it is
    // initialized.
    SipClient _client;

    // Each row pairs an operation with the engine method it must invoke, the exact argument map
    // sent, and the first log line. Log lines never include the password, which the success test
    // checks. The register line prints accountId=null because registerPrimary carries no account,
    // and the initialize line leaves out allowBadCert.
    void addOperationRows()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("firstLine");

        QTest::newRow("initialize")
                << Operation([](const SipClient &c) {
                       return c.initialize("pbx.example.jp", 5061, "tls", true,
                                           "TamselSIP/1.0 (Mac)", {"PCMU/8000", "G722/8000"},
                                           "rfc2833");
                   })
                << "initialize"
                << withSettingArguments({{"serverHost", "pbx.example.jp"},
                                         {"serverPort", 5061},
                                         {"transport", "tls"},
                                         {"allowBadCert", true},
                                         {"userAgent", "TamselSIP/1.0 (Mac)"},
                                         {"codecs", QStringList{"PCMU/8000", "G722/8000"}},
                                         {"dtmfMode", "rfc2833"}},
                                        "initialize")
                << "initialize: host=pbx.example.jp port=5061 transport=tls ua=TamselSIP/1.0 (Mac) "
                   "codecs=[PCMU/8000, G722/8000] dtmf=rfc2833";
        QTest::newRow("register") << Operation([](const SipClient &c) {
            return c.registerPrimary("200", "s3cret-pass", "pbx.example.jp", "受付", "crlf", 30);
        }) << "register"
                                  << withSettingArguments({{"username", "200"},
                                                           {"password", "s3cret-pass"},
                                                           {"domain", "pbx.example.jp"},
                                                           {"displayName", "受付"},
                                                           {"keepAliveMethod", "crlf"},
                                                           {"keepAliveInterval", 30}},
                                                          "register")
                                  << "register: username=200 domain=pbx.example.jp "
                                     "displayName=受付 keepAlive=crlf/30 "
                                     "accountId=null";
        QTest::newRow("registerAccount")
                << Operation([](const SipClient &c) {
                       return c.registerAccount("org-7", "300", "s3cret-pass", "org.example.jp",
                                                "sip.org.example.jp", 5080, "tcp", false, "内線",
                                                "options", 15);
                   })
                << "registerAccount"
                << withSettingArguments({{"accountId", "org-7"},
                                         {"username", "300"},
                                         {"password", "s3cret-pass"},
                                         {"domain", "org.example.jp"},
                                         {"serverHost", "sip.org.example.jp"},
                                         {"serverPort", 5080},
                                         {"transport", "tcp"},
                                         {"allowBadCert", false},
                                         {"displayName", "内線"},
                                         {"keepAliveMethod", "options"},
                                         {"keepAliveInterval", 15}},
                                        "registerAccount")
                << "registerAccount: accountId=org-7 username=300 domain=org.example.jp "
                   "host=sip.org.example.jp port=5080 transport=tcp keepAlive=options/15";
        QTest::newRow("unregisterAccount")
                << Operation([](const SipClient &c) { return c.unregisterAccount("org-7"); })
                << "unregisterAccount" << QVariantMap{{"accountId", "org-7"}}
                << "unregisterAccount: accountId=org-7";
        QTest::newRow("unregister") << Operation([](const SipClient &c) { return c.unregister(); })
                                    << "unregister" << QVariantMap{} << "unregister";
        // Without an account, the argument map has no accountId key, yet the log line still prints
        // accountId=null.
        QTest::newRow("call without account")
                << Operation([](const SipClient &c) { return c.call("0312345678"); }) << "call"
                << QVariantMap{{"destination", "0312345678"}}
                << "call: destination=0312345678 accountId=null";
        QTest::newRow("call through an account")
                << Operation([](const SipClient &c) { return c.call("*801", QString("org-7")); })
                << "call" << QVariantMap{{"destination", "*801"}, {"accountId", "org-7"}}
                << "call: destination=*801 accountId=org-7";
        QTest::newRow("answer") << Operation([](const SipClient &c) { return c.answer(); })
                                << "answer" << QVariantMap{} << "answer";
        QTest::newRow("hangup") << Operation([](const SipClient &c) { return c.hangup(); })
                                << "hangup" << QVariantMap{} << "hangup";
        QTest::newRow("transfer") << Operation([](const SipClient &c) { return c.transfer("201"); })
                                  << "transfer" << QVariantMap{{"destination", "201"}}
                                  << "transfer: destination=201";
        QTest::newRow("hold") << Operation([](const SipClient &c) { return c.setHold(true); })
                              << "setHold" << QVariantMap{{"hold", true}} << "setHold: true";
        QTest::newRow("resume") << Operation([](const SipClient &c) { return c.setHold(false); })
                                << "setHold" << QVariantMap{{"hold", false}} << "setHold: false";
        QTest::newRow("sendDtmf") << Operation([](const SipClient &c) { return c.sendDtmf("#"); })
                                  << "sendDtmf" << QVariantMap{{"digit", "#"}} << "sendDtmf: #";
        QTest::newRow("warmUpAudio")
                << Operation([](const SipClient &c) { return c.warmUpAudio(); }) << "warmUpAudio"
                << QVariantMap{} << "warmUpAudio";
    }

private Q_SLOTS:
    // Runs first: the shared stream is process-wide, and only its first read subscribes.
    void eventStreamIsSharedAcrossClientsAndDispose()
    {
        // QVERIFY2 requires that this first read subscribes; it fails if anything earlier in the
        // process already opened the shared stream.
        ScriptedSipEngine &engine = ScriptedSipEngine::installFresh();
        LogCapture capture;

        auto first = SipClient().eventStream();
        QVERIFY2(capture.messages() == QStringList{"eventStream: subscribing on macos"},
                 "the shared stream was opened earlier in this process");
        auto second = SipClient().eventStream();
        QCOMPARE(capture.messages().last(), "eventStream: reusing shared stream on macos");

        // Both subscriptions come from the same shared stream, so one emitted item reaches each of
        // them.
        Received one(first.get()), two(second.get());
        engine.emitEvent(callConfirmed());
        QCOMPARE(one.items, QStringList{confirmedLine});
        QCOMPARE(two.items, QStringList{confirmedLine});

        // A cancelled subscription hears nothing more; the others go on, across dispose too.
        first.reset();
        // Disposing the client does not close the shared stream: the log item emitted afterwards
        // still reaches the second subscription.
        runTask(_client.dispose());
        engine.emitEvent({{"type", "log"}, {"message", "after dispose"}});
        QCOMPARE(two.items.last(), "event: SipLogEvent message=after dispose");

        // An engine installed later feeds the same shared stream.
        ScriptedSipEngine &replacement = ScriptedSipEngine::install();
        auto third = SipClient().eventStream();
        Received three(third.get());
        replacement.emitEvent(callConfirmed());
        // Traced: the second subscription holds the first confirmed event, the log event, and the
        // replacement's confirmed event, making 3. The reset first subscription hears only the
        // first.
        QCOMPARE(two.items.size(), 3);
        QCOMPARE(three.items, QStringList{confirmedLine});
        // Three reads across two engine installs produced a single subscribe line; the later reads
        // reused the stream.
        QCOMPARE(capture.messages().count("eventStream: subscribing on macos"), 1);
    }

    void eventParsing_data()
    {
        QTest::addColumn<QVariant>("item");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");

        // A null value is distinct from an invalid QVariant; the "null values" row shows null
        // fields read as absent, and the "nothing" row shows an invalid item is rejected.
        const QVariant null = QVariant::fromValue(nullptr);
        // An empty logLine means parsing the row must log nothing.
        auto row = [](const char *name, const QVariant &item, const QString &expected,
                      const QString &log = QString()) {
            QTest::newRow(name) << item << expected << log;
        };

        // status is given as a qlonglong and still accepted, since it fits in an int.
        row("registration, every field",
            QVariantMap{{"type", "registrationState"},
                        {"state", "REGISTERED"},
                        {"reason", "OK"},
                        {"accountId", "org-7"},
                        {"code", 200},
                        {"status", qlonglong(3)}},
            "event: RegistrationStateEvent state=RegistrationState.registered reason=OK "
            "accountId=org-7 code=200 status=3");
        // A missing state reads as none and logs an unknown state with empty text; missing numbers
        // read as 0 and missing texts as empty.
        row("registration, nothing but the type", QVariantMap{{"type", "registrationState"}},
            "event: RegistrationStateEvent state=RegistrationState.none reason= "
            "accountId=<none> code=0 status=0",
            "unknown registration state: \"\"");
        row("registration, null values",
            QVariantMap{{"type", "registrationState"},
                        {"state", "FAILED"},
                        {"reason", null},
                        {"accountId", null},
                        {"code", null}},
            "event: RegistrationStateEvent state=RegistrationState.failed reason= "
            "accountId=<none> code=0 status=0");
        // State matching is case-sensitive: "registered" is unknown and is logged.
        row("registration, lower-case state",
            QVariantMap{{"type", "registrationState"}, {"state", "registered"}},
            "event: RegistrationStateEvent state=RegistrationState.none reason= "
            "accountId=<none> code=0 status=0",
            "unknown registration state: \"registered\"");
        // Fractions truncate toward zero: 408.9 becomes 408 and -2.7 becomes -2.
        row("registration, fractional numbers truncate",
            QVariantMap{{"type", "registrationState"},
                        {"state", "FAILED"},
                        {"reason", "Request Timeout"},
                        {"code", 408.9},
                        {"status", -2.7}},
            "event: RegistrationStateEvent state=RegistrationState.failed reason=Request Timeout "
            "accountId=<none> code=408 status=-2");
        row("registration, the registrar's wait",
            QVariantMap{{"type", "registrationState"},
                        {"state", "FAILED"},
                        {"reason", "Service Unavailable"},
                        {"code", 503},
                        {"retryAfter", 120}},
            "event: RegistrationStateEvent state=RegistrationState.failed "
            "reason=Service Unavailable accountId=<none> code=503 status=0 retryAfter=120");
        // Field types are strict: the text "403" is not converted to a number, and the whole item
        // becomes an error.
        row("registration, code as text",
            QVariantMap{{"type", "registrationState"}, {"state", "FAILED"}, {"code", "403"}},
            "error: SIP event \"registrationState\": \"code\" must be a number, not QString");
        row("registration, account id as number",
            QVariantMap{{"type", "registrationState"}, {"state", "REGISTERED"}, {"accountId", 7}},
            "error: SIP event \"registrationState\": \"accountId\" must be a text, not int");
        // NaN is rejected as out of range rather than turned into some int.
        row("registration, code not finite",
            QVariantMap{{"type", "registrationState"},
                        {"code", std::numeric_limits<double>::quiet_NaN()}},
            "error: SIP event \"registrationState\": \"code\" is out of range");
        // 1 << 40 is 1099511627776, above the int maximum of 2147483647, so it is rejected rather
        // than truncated.
        row("registration, code beyond an int",
            QVariantMap{{"type", "registrationState"}, {"status", qlonglong(1) << 40}},
            "error: SIP event \"registrationState\": \"status\" is out of range");
        row("call state", QVariantMap{{"type", "callState"}, {"state", "ENDED"}, {"reason", "BYE"}},
            "event: CallStateEvent state=CallState.ended reason=BYE");
        // An unknown call state reads as none without a log line, unlike registration states. The
        // accountId is read but not printed.
        row("call state, unknown state is silent",
            QVariantMap{{"type", "callState"}, {"state", "REGISTERED"}, {"accountId", "org-7"}},
            "event: CallStateEvent state=CallState.none reason=");
        row("call state, account id as number",
            QVariantMap{{"type", "callState"}, {"state", "CALLING"}, {"accountId", 7}},
            "error: SIP event \"callState\": \"accountId\" must be a text, not int");
        row("call state, state as number", QVariantMap{{"type", "callState"}, {"state", 3}},
            "error: SIP event \"callState\": \"state\" must be a text, not int");
        row("incoming call",
            QVariantMap{{"type", "incomingCall"},
                        {"from", "\"田中\" <sip:0312345678@pbx.example.jp>"},
                        {"accountId", "org-7"}},
            "event: IncomingCallEvent from=\"田中\" <sip:0312345678@pbx.example.jp> "
            "accountId=org-7");
        row("incoming call, no fields", QVariantMap{{"type", "incomingCall"}},
            "event: IncomingCallEvent from= accountId=<none>");
        row("incoming call refused as busy",
            QVariantMap{{"type", "incomingCallRefused"},
                        {"from", "<sip:0312345678@pbx.example.jp>"},
                        {"reason", "Busy Here"}},
            "event: IncomingCallRefusedEvent from=<sip:0312345678@pbx.example.jp> "
            "reason=Busy Here accountId=<none>");
        row("incoming call refused, from as number",
            QVariantMap{{"type", "incomingCallRefused"}, {"from", 312345678}},
            "error: SIP event \"incomingCallRefused\": \"from\" must be a text, not int");
        // A whole-number double such as 486.0 prints as 486.
        row("transfer without final", QVariantMap{{"type", "transferStatus"}, {"code", 486.0}},
            "event: TransferStatusEvent code=486 final=false");
        row("transfer final",
            QVariantMap{{"type", "transferStatus"}, {"code", 200}, {"final", true}},
            "event: TransferStatusEvent code=200 final=true");
        row("transfer given up on",
            QVariantMap{
                    {"type", "transferStatus"}, {"code", 408}, {"final", false}, {"gaveUp", true}},
            "event: TransferStatusEvent code=408 final=false gaveUp");
        row("transfer, gave up as text",
            QVariantMap{{"type", "transferStatus"}, {"code", 408}, {"gaveUp", "yes"}},
            "error: SIP event \"transferStatus\": \"gaveUp\" must be a bool, not QString");
        // A bool field accepts only a real bool: 1 and "yes" are both errors.
        row("transfer, final as number",
            QVariantMap{{"type", "transferStatus"}, {"code", 200}, {"final", 1}},
            "error: SIP event \"transferStatus\": \"final\" must be a bool, not int");
        row("transfer, code as bool", QVariantMap{{"type", "transferStatus"}, {"code", true}},
            "error: SIP event \"transferStatus\": \"code\" must be a number, not bool");
        row("log", QVariantMap{{"type", "log"}, {"message", "pjsua_acc.c .Registration sent"}},
            "event: SipLogEvent message=pjsua_acc.c .Registration sent");
        row("log, message as list", QVariantMap{{"type", "log"}, {"message", QStringList{"x"}}},
            "error: SIP event \"log\": \"message\" must be a text, not QStringList");
        // An unknown type is still delivered, with its raw keys, and is logged once.
        row("unknown type", QVariantMap{{"type", "dtmfReceived"}, {"digit", "5"}},
            "event: UnknownSipEvent keys=digit,type", "unknown SIP event type: \"dtmfReceived\"");
        // A QVariantHash is accepted as well as a QVariantMap.
        row("hash map", QVariantHash{{"type", "log"}, {"message", "from a hash"}},
            "event: SipLogEvent message=from a hash");
        // A missing type and a non-text type give the same error, with the cause in parentheses.
        row("no type", QVariantMap{{"state", "REGISTERED"}},
            "error: SIP event without a text \"type\" (missing)");
        row("type as number", QVariantMap{{"type", 1}},
            "error: SIP event without a text \"type\" (int)");
        row("not a map", QVariant("registrationState"), "error: SIP event is not a map (QString)");
        row("list", QVariant(QVariantList{QVariantMap{{"type", "log"}}}),
            "error: SIP event is not a map (QVariantList)");
        // An invalid QVariant is named "nothing" in the error.
        row("nothing", QVariant(), "error: SIP event is not a map (nothing)");
    }

    // Every item reaches the listener as an event or an error item, and the stream stays open.
    void eventParsing()
    {
        QFETCH(QVariant, item);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);

        ScriptedSipEngine &engine = ScriptedSipEngine::install();
        auto stream = _client.eventStream();
        Received received(stream.get());
        LogCapture capture;

        // The sentinel follows the row's item; its arrival shows an error item did not close the
        // stream.
        engine.emitItem(item);
        engine.emitEvent(callConfirmed());

        QCOMPARE(received.items, (QStringList{expected, confirmedLine}));
        QCOMPARE(withoutStreamLines(capture.messages()),
                 logLine.isEmpty() ? QStringList() : QStringList{logLine});
    }

    // The same text is parsed as both a registration state and a call state, to show which column
    // each text maps to.
    void engineStatesMapPerColumn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<RegistrationState>("registration");
        QTest::addColumn<CallState>("call");
        QTest::addColumn<bool>("logged");
        using R = RegistrationState;
        using C = CallState;
        QTest::newRow("REGISTERING") << "REGISTERING" << R::registering << C::none << false;
        QTest::newRow("UNREGISTERING") << "UNREGISTERING" << R::unregistering << C::none << false;
        QTest::newRow("REGISTERED") << "REGISTERED" << R::registered << C::none << false;
        QTest::newRow("UNREGISTERED") << "UNREGISTERED" << R::unregistered << C::none << false;
        QTest::newRow("CALLING") << "CALLING" << R::none << C::calling << false;
        QTest::newRow("RINGING") << "RINGING" << R::none << C::ringing << false;
        QTest::newRow("CONFIRMED") << "CONFIRMED" << R::none << C::confirmed << false;
        QTest::newRow("ENDED") << "ENDED" << R::none << C::ended << false;
        // "FAILED" is the only text that is valid in both columns.
        QTest::newRow("FAILED") << "FAILED" << R::failed << C::failed << false;
        // A text in neither column reads as none in both, but only the registration parse logs it,
        // so exactly one line is expected.
        QTest::newRow("Failed") << "Failed" << R::none << C::none << true;
    }

    void engineStatesMapPerColumn()
    {
        QFETCH(QString, text);
        QFETCH(RegistrationState, registration);
        QFETCH(CallState, call);
        QFETCH(bool, logged);

        LogCapture capture;
        // Parsed directly through SipEvent::fromMap, with no engine or stream involved.
        const auto reg = SipEvent::fromMap({{"type", "registrationState"}, {"state", text}});
        const auto cs = SipEvent::fromMap({{"type", "callState"}, {"state", text}});
        QCOMPARE(toString(reg->as<RegistrationStateEvent>()->state()), toString(registration));
        QCOMPARE(toString(cs->as<CallStateEvent>()->state()), toString(call));
        QCOMPARE(capture.messages(),
                 logged ? QStringList{"unknown registration state: \"" + text + "\""}
                        : QStringList());
    }

    void stateTextForms()
    {
        // toString prefixes the enum's type name, which describe() output relies on.
        QCOMPARE(toString(RegistrationState::unregistering), "RegistrationState.unregistering");
        QCOMPARE(toString(RegistrationState::none), "RegistrationState.none");
        QCOMPARE(toString(CallState::confirmed), "CallState.confirmed");
        QCOMPARE(toString(CallState::failed), "CallState.failed");
    }

    void operationsSendTheirMapsAndLog_data() { addOperationRows(); }

    void operationsSendTheirMapsAndLog()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, method);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, firstLine);

        // installFresh is used for each row so that the invocation list holds only this
        // operation's call.
        ScriptedSipEngine &engine = ScriptedSipEngine::installFresh();
        LogCapture capture;
        runTask(operation(_client));

        QCOMPARE(engine.invocations().size(), 1);
        QCOMPARE(engine.invocations().first().method, method);
        QCOMPARE(engine.invocations().first().arguments, arguments);
        // A successful operation logs exactly two lines: the row's first line, then "method: OK".
        QCOMPARE(capture.messages(), (QStringList{firstLine, method + ": OK"}));
        // Guards against the password reaching any log line, including the register and
        // registerAccount rows that send it.
        QVERIFY(!capture.contains("s3cret-pass"));
    }

    void operationFailuresAreLoggedAndPassedOn_data() { addOperationRows(); }

    void operationFailuresAreLoggedAndPassedOn()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, method);
        QFETCH(QString, firstLine);

        ScriptedSipEngine &engine = ScriptedSipEngine::installFresh();
        // The engine answers this method with the given error, which must reach the caller
        // unchanged as a PlatformException.
        engine.fail(method, "PJSIP_EINVAL", "Invalid argument");
        LogCapture capture;
        try {
            runTask(operation(_client));
            QFAIL("the failure was not passed on");
        } catch (const PlatformException &e) {
            QCOMPARE(e.code(), "PJSIP_EINVAL");
            QCOMPARE(e.message(), "Invalid argument");
        }
        // The failure is logged as "method: ERROR PlatformException(code, message)" after the
        // usual first line, and no OK line follows.
        QCOMPARE(capture.messages(),
                 (QStringList{
                         firstLine,
                         method + ": ERROR PlatformException(PJSIP_EINVAL, Invalid argument)"}));
    }

    void withoutAnEngineOperationsFail()
    {
        // With no engine installed, call throws, hasActiveCall yields false, and dispose logs an
        // error without throwing. That gives 5 lines: call's first line, call's error,
        // hasActiveCall's error (it has no opening line), "dispose", and dispose's error.
        SipEngineChannel::setInstance(nullptr);
        LogCapture capture;
        QVERIFY_THROWS_EXCEPTION(PlatformException, runTask(_client.call("201")));
        QCOMPARE(runTask(_client.hasActiveCall()), false);
        runTask(_client.dispose());
        const QStringList messages = capture.messages();
        QCOMPARE(messages.size(), 5);
        QVERIFY(messages[1].startsWith("call: ERROR PlatformException(no_engine, "));
        QVERIFY(messages[2].startsWith("hasActiveCall: ERROR "));
        QCOMPARE(messages[3], "dispose");
        QVERIFY(messages[4].startsWith("dispose: ERROR "));
    }

    // Traced counts: the first ensure initializes (1) and the second does nothing. After dispose,
    // ensure initializes again (2). A failed direct initialize (3) leaves the flag true, so ensure
    // skips. After dispose, a failed ensure (4) leaves the flag false, so the next ensure retries
    // (5) and the one after that skips.
    void ensureInitializedFollowsTheFlag()
    {
        ScriptedSipEngine &engine = ScriptedSipEngine::installFresh();
        auto ensure = [this] {
            runTask(_client.ensureInitialized("pbx.example.jp", 5060, "udp", false, "ua",
                                              {"PCMU/8000"}, "auto"));
        };
        LogCapture capture;

        ensure();
        ensure(); // flag true: no call, no line
        QCOMPARE(engine.methods(), QStringList{"initialize"});
        // Only the first ensure logs: its initialize line and its OK line.
        QCOMPARE(capture.messages().size(), 2);

        runTask(_client.dispose());
        ensure(); // dispose cleared it
        QCOMPARE(engine.methods(), (QStringList{"initialize", "dispose", "initialize"}));
        // A successful dispose logs no "dispose: OK" line.
        QVERIFY(!capture.messages().contains("dispose: OK"));

        // A failed initialize after a success leaves the flag true.
        engine.failOnce("initialize", "INIT", "no transport");
        QVERIFY_THROWS_EXCEPTION(
                PlatformException,
                runTask(_client.initialize("h", 5060, "udp", false, "ua", {"PCMU/8000"}, "auto")));
        ensure();
        QCOMPARE(engine.count("initialize"), 3);

        // From false, a failed initialize leaves it false: the next ensure asks again.
        runTask(_client.dispose());
        engine.failOnce("initialize", "INIT", "no transport");
        QVERIFY_THROWS_EXCEPTION(PlatformException, ensure());
        ensure();
        QCOMPARE(engine.count("initialize"), 5);
        ensure();
        QCOMPARE(engine.count("initialize"), 5);
    }

    // Both calls are issued without awaiting, and hold keeps their answers pending. methods()
    // shows them dispatched in order.
    void disposeClearsTheFlagFirstAndNeverFails()
    {
        ScriptedSipEngine &engine = ScriptedSipEngine::installFresh();
        runTask(_client.initialize("h", 5060, "udp", false, "ua", {"PCMU/8000"}, "auto"));

        // The screen's way out: unregister and dispose issued without waiting, in that order.
        engine.hold("unregister");
        engine.hold("dispose");
        auto unregistering = _client.unregister();
        auto disposing = _client.dispose();
        QCOMPARE(engine.methods(), (QStringList{"initialize", "unregister", "dispose"}));
        // The engine has not answered dispose yet, and the flag is already false.
        runTask(_client.ensureInitialized("h", 5060, "udp", false, "ua", {"PCMU/8000"}, "auto"));
        QCOMPARE(engine.count("initialize"), 2);
        engine.release("unregister");
        engine.release("dispose");
        // The held tasks are awaited only after their release, so that both finish before the
        // failure case below.
        runTask(std::move(unregistering));
        runTask(std::move(disposing));

        LogCapture capture;
        engine.fail("dispose", "DISPOSE", "busy");
        // A failing dispose logs the error but does not throw, and the flag is still cleared, so
        // the next ensure initializes a third time.
        runTask(_client.dispose());
        QCOMPARE(capture.messages(),
                 (QStringList{"dispose", "dispose: ERROR PlatformException(DISPOSE, busy)"}));
        runTask(_client.ensureInitialized("h", 5060, "udp", false, "ua", {"PCMU/8000"}, "auto"));
        QCOMPARE(engine.count("initialize"), 3);
    }

    // Whether the answer is absent, null, not a bool, or a failure, the result is false. Only the
    // failure and non-bool cases log, with a fixed note after the error text.
    void hasActiveCallNeverFails_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("null") << QVariant() << false << false << QString();
        QTest::newRow("null value") << QVariant::fromValue(nullptr) << false << false << QString();
        QTest::newRow("true") << QVariant(true) << false << true << QString();
        QTest::newRow("false") << QVariant(false) << false << false << QString();
        QTest::newRow("failure") << QVariant() << true << false
                                 << "hasActiveCall: ERROR PlatformException(ENGINE, down) — false "
                                    "として扱う（自動接続は従来どおり）";
        QTest::newRow("not a bool")
                << QVariant(QStringLiteral("yes")) << false << false
                << "hasActiveCall: ERROR hasActiveCall answered QString, not a bool — false "
                   "として扱う（自動接続は従来どおり）";
    }

    void hasActiveCallNeverFails()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, fails);
        QFETCH(bool, expected);
        QFETCH(QString, logLine);

        ScriptedSipEngine &engine = ScriptedSipEngine::installFresh();
        if (fails)
            engine.fail("hasActiveCall", "ENGINE", "down");
        else
            engine.answer("hasActiveCall", answer);
        LogCapture capture;
        QCOMPARE(runTask(_client.hasActiveCall()), expected);
        // hasActiveCall sends an empty argument map.
        QCOMPARE(engine.invocations().first().arguments, QVariantMap());
        QCOMPARE(capture.messages(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
    }
};

TAMSEL_TEST(SipClientTest)
#include "sip_client_test.moc"
