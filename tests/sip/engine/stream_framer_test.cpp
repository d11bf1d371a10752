#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_stream_framer.h"

#include "support/test_registry.h"

#include <QTest>

namespace {
using Framer = LinphoneStreamFramer;

QByteArray options(const QByteArray &tag, const QByteArray &extra = {}, const QByteArray &body = {})
{
    return "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-"
            + tag + "\r\nFrom: <sip:registrar@127.0.0.1>;tag=" + tag
            + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + tag + "\r\nCSeq: 1 OPTIONS\r\n" + extra
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// What the framer hands on for `stream`, read in pieces of `piece` bytes.
QByteArray framed(const QByteArray &stream, qsizetype piece)
{
    Framer framer;
    QByteArray handed;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        handed +=
                framer.take(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
    return handed;
}
} // namespace

// What the SIP stack is given of a TCP or TLS stream: every message framed as the stack frames
// it (a header section to its empty line, then its Content-Length of body), however its lines
// end and whatever bytes its header section holds, the same however the stream is cut.
class StreamFramerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachMessageIsHandedOnWhole_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("handed");
        const QByteArray body = QByteArray("v=0\r\n\0\n", 7);
        const QByteArray clean = options("a", {}, body);
        const QByteArray crlf = options("b", {}, body);
        const qsizetype sectionSize = LinphoneFrontDoor::headerSection(crlf).size();
        const QByteArray bareLineFeeds =
                crlf.first(sectionSize).replace("\r\n", "\n") + crlf.sliced(sectionSize);
        const QByteArray nul = options("c", QByteArray("X-Note: a\0b\r\n", 13), body);
        const QByteArray overlong =
                options("d", "Subject: " + QByteArray(40000, 's') + "\r\n", body);
        const QList<std::tuple<const char *, QByteArray, QByteArray>> rows = {
                {"a clean message and its body", clean, clean},
                {"keep-alives between messages", "\r\n\r\n" + clean + "\r\n" + clean,
                 "\r\n\r\n" + clean + "\r\n" + clean},
                {"lines ended by a bare LF", bareLineFeeds + clean, crlf + clean},
                {"a NUL in a header, and in the body", nul + clean,
                 QByteArray(nul).replace(QByteArray("a\0b", 3),
                                         "a\x01"
                                         "b")
                         + clean},
                {"a line before the message's start", "garbage\r\n" + clean, clean},
                {"a header section with no message's start", "a: b\r\nc: d\r\n\r\n" + clean, clean},
                {"a header section too long, with its body", overlong + clean, clean},
        };
        for (const auto &[name, stream, handed] : rows)
            QTest::newRow(name) << stream << handed;
    }

    void eachMessageIsHandedOnWhole()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, handed);
        for (const qsizetype piece : {stream.size(), qsizetype(97), qsizetype(1)})
            QCOMPARE(framed(stream, piece), handed);
    }

    // The start of a message as the stack finds it: a status line, or a token, a word and a
    // SIP version, after line breaks and white space.
    void aMessageStartsWhereTheStackFindsIt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("start");
        QTest::newRow("a request") << QByteArray("INVITE sip:a@b SIP/2.0\r\n\r\n") << 0;
        QTest::newRow("a response") << QByteArray("SIP/2.0 200 OK\r\nA: b\r\n\r\n") << 0;
        QTest::newRow("after white space") << QByteArray(" \tBYE sip:a@b SIP/2.0\r\n\r\n") << 2;
        QTest::newRow("inside a line") << QByteArray("xx BYE sip:a@b SIP/2.0\r\n\r\n") << 3;
        QTest::newRow("a method cut by a control character")
                << QByteArray("BY\x01"
                              "E sip:a@b SIP/2.0\r\n\r\n")
                << 3;
        QTest::newRow("no version") << QByteArray("BYE sip:a@b\r\nA: b\r\n\r\n") << -1;
    }

    void aMessageStartsWhereTheStackFindsIt()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, start);
        QCOMPARE(Framer::messageStart(text), qsizetype(start));
    }
};

TAMSEL_TEST(StreamFramerTest)
#include "stream_framer_test.moc"
