/*
 * Checks how the shared UnsettledSends singleton settles the user's unconfirmed sends against a
 * page of the room's newest messages, and how it tells a refused send from one whose fate is
 * unknown. Each test logs user 7 in through a fresh HubAccountFixture, registers sends with
 * addSend, hands a page to catchUp and reads each send's outcome back through stateOf. A send that
 * find no longer returns counts as confirmed; a send still held reports its status. The refusal
 * rows call the static provesRefusal directly with captured exceptions.
 */
#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "chat/screens/unsettled_sends.h"
#include "utils/api_exception.h"
#include "utils/internal_error.h"
#include "utils/network_exception.h"

#include <QTest>

#include <memory>

namespace {

// Every send and page belongs to this room; roomId + 1 serves as a room holding none of them.
constexpr qint64 roomId = 12;
// The logged-in user; a message by this id on a page can be a copy of a send, while othersMessages
// always writes as user 3.
constexpr qint64 me = 7;

// Builds a page entry carrying only an id, an author and a text, the fields catchUp compares
// against a send.
Message hubMessage(qint64 id, qint64 userId, const QString &content)
{
    Message::Fields fields;
    fields.id = id;
    fields.userId = userId;
    fields.content = content;
    return Message(std::move(fields));
}

// Messages `first` to `last` of another member.
QList<Message> othersMessages(qint64 first, qint64 last)
{
    QList<Message> page;
    // Both ends are included, so 280 to 329 gives 50 messages, the size the rows treat as a full
    // page.
    for (qint64 id = first; id <= last; ++id)
        page.append(hubMessage(id, 3, QStringLiteral("連絡%1").arg(id)));
    return page;
}

} // namespace

// Lets pages and captured exceptions travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(QList<Message>)
Q_DECLARE_METATYPE(std::exception_ptr)

// What the hub's newest page says about the user's sends it has not confirmed: which it holds,
// which it lacks (only where the page would hold them), and which it cannot tell yet.
class UnsettledSendsTest : public QObject
{
    Q_OBJECT

private:
    // Created before and destroyed after each test function, so every test starts from a newly
    // logged-in account.
    std::unique_ptr<HubAccountFixture> _account;

    // Registers one send by the user in roomId and returns its local id for stateOf.
    // newestIdBefore is the newest message id the room held when the send began, or nullopt for an
    // empty room; catchUp uses it to tell a copy posted after the send from an equal older
    // message, and to judge whether a page reaches back far enough.
    quint64 addSend(const QString &text, std::optional<qint64> newestIdBefore,
                    MessageSendStatus status = MessageSendStatus::unconfirmed)
    {
        UnsettledSends &sends = UnsettledSends::instance();
        UnsettledSends::Send send;
        send.userId = me;
        send.roomId = roomId;
        send.newestIdBefore = newestIdBefore;
        Message::Fields fields;
        fields.userId = me;
        fields.content = text;
        fields.sendStatus = status;
        // Each send takes its local id from the singleton, and oneCopyConfirmsOneSend needs its
        // two sends to have distinct ids.
        fields.localSendId = sends.nextLocalId();
        send.shown = Message(std::move(fields));
        sends.add(send);
        return send.localId();
    }

    // A send that find no longer returns is reported as confirmed; otherwise the second
    // dot-separated field of its status text, such as failed or sending, is returned.
    static QString stateOf(quint64 localId)
    {
        const UnsettledSends::Send *send = UnsettledSends::instance().find(localId);
        if (!send)
            return QStringLiteral("confirmed");
        return messageSendStatusText(send->shown.sendStatus()).section(QLatin1Char('.'), 1);
    }

private Q_SLOTS:
    void init()
    {
        _account = std::make_unique<HubAccountFixture>();
        // A failed log-in stops the test before any send is added.
        QVERIFY(_account->logIn(me));
    }

    void cleanup() { _account.reset(); }

    void catchUpSettlesWhatThePageShows_data()
    {
        QTest::addColumn<qint64>("newestIdBefore"); // -1: the room was empty
        QTest::addColumn<QList<Message>>("page");
        // The send's status is held as an int and cast back to MessageSendStatus when the send is
        // added.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("state");

        const int ended = int(MessageSendStatus::unconfirmed);
        QList<Message> withCopy = othersMessages(301, 302);
        // The copy carries surrounding spaces yet the row expects it confirmed, so matching
        // ignores them; its id 303 lies above newestIdBefore 302.
        withCopy.append(hubMessage(303, me, QStringLiteral(" 了解です ")));
        QTest::newRow("the copy is on the page") << qint64(302) << withCopy << ended << "confirmed";
        // Two messages make a page that is not full, so it holds everything after 302 and the
        // absent copy marks the send failed.
        QTest::newRow("a page that is not full lacks it")
                << qint64(302) << othersMessages(301, 302) << ended << "failed";
        // The 50 messages reach back to 280, before newestIdBefore 300, so everything posted after
        // the send is on the page and none of it is the copy.
        QTest::newRow("a full page reaching back past the send lacks it")
                << qint64(300) << othersMessages(280, 329) << ended << "failed";
        // The oldest message, 401, is newer than 300, so 301 to 400 are off the page and the copy
        // may be among them.
        QTest::newRow("a full page of newer messages cannot tell")
                << qint64(300) << othersMessages(401, 450) << ended << "unconfirmed";
        // Without newestIdBefore a full page cannot show that it reaches back to the send.
        QTest::newRow("a full page, the room empty at the send, cannot tell")
                << qint64(-1) << othersMessages(401, 450) << ended << "unconfirmed";
        QList<Message> olderEqual = othersMessages(301, 301);
        olderEqual.append(hubMessage(302, me, QStringLiteral("了解です")));
        // Id 302 equals newestIdBefore, so this message existed before the send and is no copy;
        // the short page then marks the send failed.
        QTest::newRow("an equal message from before the send is no copy")
                << qint64(302) << olderEqual << ended << "failed";
        // A send still running is not failed by a page lacking its copy, though the next row shows
        // a copy confirms it.
        QTest::newRow("a send still running is left alone")
                << qint64(302) << othersMessages(301, 302) << int(MessageSendStatus::sending)
                << "sending";
        QTest::newRow("a running send confirmed by its copy")
                << qint64(302) << withCopy << int(MessageSendStatus::sending) << "confirmed";
    }

    void catchUpSettlesWhatThePageShows()
    {
        QFETCH(qint64, newestIdBefore);
        QFETCH(QList<Message>, page);
        QFETCH(int, status);
        QFETCH(QString, state);
        std::optional<qint64> before;
        if (newestIdBefore >= 0)
            before = newestIdBefore;
        const quint64 send = addSend(QStringLiteral("了解です"), before, MessageSendStatus(status));
        int confirmed = 0;
        QObject context;
        // The context dies at the end of the row, which disconnects the lambda before another
        // row's signal could reach it.
        connect(&UnsettledSends::instance(), &UnsettledSends::confirmed, &context,
                [&confirmed] { ++confirmed; });
        UnsettledSends::instance().catchUp(roomId, page);
        QCOMPARE(stateOf(send), state);
        // The confirmed signal fires once for a confirmed send and not at all otherwise.
        QCOMPARE(confirmed, state == QLatin1String("confirmed") ? 1 : 0);
        // Another room's page settles nothing of this room.
        if (state != QLatin1String("confirmed"))
            QCOMPARE(UnsettledSends::instance().catchUp(roomId + 1, page).size(), 0);
    }

    // Only a refusal of the hub, or a request that never left, proves that the message was not
    // stored; whatever a gateway or a broken exchange answers proves nothing.
    void onlyARefusalProvesTheMessageWasNotStored_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("refused");

        // A failure the hub answered with the given HTTP status.
        const auto answered = [](int status) {
            return std::make_exception_ptr(ApiException(status, QStringLiteral("拒否")));
        };
        // A transport failure; neverSent tells whether the request is known never to have reached
        // the hub.
        const auto unanswered = [](NetworkException::Kind kind, bool neverSent) {
            return std::make_exception_ptr(NetworkException(kind, QStringLiteral("x"), neverSent));
        };
        using Kind = NetworkException::Kind;
        // Client-error statuses, 429 among them, count as refusals.
        for (const int status : {400, 401, 403, 404, 409, 413, 422, 429})
            QTest::addRow("%d refuses", status) << answered(status) << true;
        // Success, redirect, 408 and server or gateway statuses leave open whether the message was
        // stored.
        for (const int status : {202, 204, 302, 408, 500, 502, 503, 504})
            QTest::addRow("%d proves nothing", status) << answered(status) << false;
        // Only the failures that never sent the request count as refusals; a cut, a time-out or a
        // broken exchange may follow storing.
        QTest::newRow("connection refused") << unanswered(Kind::socket, true) << true;
        QTest::newRow("TLS handshake failed") << unanswered(Kind::tls, true) << true;
        QTest::newRow("connection cut") << unanswered(Kind::socket, false) << false;
        QTest::newRow("time-out") << unanswered(Kind::timeout, false) << false;
        QTest::newRow("broken exchange") << unanswered(Kind::httpProtocol, false) << false;
        QTest::newRow("answer too large") << unanswered(Kind::answerTooLarge, false) << false;
        // A success answer that could not be read proves nothing, since the hub may have stored
        // the message.
        QTest::newRow("a success body of the wrong shape")
                << std::make_exception_ptr(InternalError("type error: \"data\" is not an object"))
                << false;
    }

    void onlyARefusalProvesTheMessageWasNotStored()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, refused);
        QCOMPARE(UnsettledSends::provesRefusal(failure), refused);
    }

    // Two sends of the same text and one copy on the page: the older send is confirmed, the
    // other is lacking.
    void oneCopyConfirmsOneSend()
    {
        // Both sends share text and newestIdBefore, so only their order tells which one takes the
        // single copy.
        const quint64 first = addSend(QStringLiteral("了解です"), 302);
        const quint64 second = addSend(QStringLiteral("了解です"), 302);
        QList<Message> page = othersMessages(301, 302);
        page.append(hubMessage(303, me, QStringLiteral("了解です")));
        UnsettledSends::instance().catchUp(roomId, page);
        QCOMPARE(stateOf(first), QStringLiteral("confirmed"));
        // The three-message page is not full, so the second send, left without a copy, is failed.
        QCOMPARE(stateOf(second), QStringLiteral("failed"));
    }
};

TAMSEL_TEST(UnsettledSendsTest)
#include "unsettled_sends_test.moc"
