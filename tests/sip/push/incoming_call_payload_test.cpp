/*
 * Checks IncomingCallPayload::parse on push message maps given as optional values: which maps give
 * no payload, how each field reads back, and that the raw map is kept as given.
 */
#include "support/test_registry.h"

#include "sip/push/incoming_call_payload.h"

#include <QTest>

// Lets an optional map be a test data column.
Q_DECLARE_METATYPE(std::optional<QVariantMap>)

// The record of a push call message: which messages give one, and what it holds.
class IncomingCallPayloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whichMessagesGiveAPayload_data()
    {
        QTest::addColumn<std::optional<QVariantMap>>("message");
        QTest::addColumn<QString>("reads"); // "none", or number|id|name|extension
        QTest::newRow("no message") << std::optional<QVariantMap>() << "none";
        QTest::newRow("neither number nor id")
                << std::optional<QVariantMap>(QVariantMap{{"caller_name", "山田"}}) << "none";
        QTest::newRow("both empty")
                << std::optional<QVariantMap>(QVariantMap{{"caller_number", ""}, {"call_id", ""}})
                << "none";
        QTest::newRow("only the call id")
                << std::optional<QVariantMap>(QVariantMap{{"call_id", "c-1"}}) << "|c-1||<none>";
        QTest::newRow("every field, numbers as text")
                << std::optional<QVariantMap>(QVariantMap{{"caller_number", 312345678},
                                                          {"call_id", "c-2"},
                                                          {"caller_name", "　山田 太郎 "},
                                                          {"destination_ext", 201}})
                << "312345678|c-2|山田 太郎|201";
    }

    void whichMessagesGiveAPayload()
    {
        QFETCH(std::optional<QVariantMap>, message);
        QFETCH(QString, reads);
        const std::optional<IncomingCallPayload> payload = IncomingCallPayload::parse(message);
        const QString read = !payload
                ? QStringLiteral("none")
                : QStringList{payload->callerNumber, payload->callId, payload->callerName,
                              payload->destinationExt.value_or("<none>")}
                          .join('|');
        QCOMPARE(read, reads);
        // raw must equal the message exactly, integer values included, not the text-converted
        // fields.
        if (payload)
            QCOMPARE(payload->raw, *message);
    }
};

TAMSEL_TEST(IncomingCallPayloadTest)
#include "incoming_call_payload_test.moc"
