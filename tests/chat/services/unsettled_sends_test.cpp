#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "chat/services/unsettled_send_store.h"
#include "chat/services/unsettled_sends.h"
#include "utils/api_exception.h"
#include "utils/internal_error.h"
#include "utils/network_exception.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr qint64 roomId = 12;
constexpr qint64 me = 7;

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
    for (qint64 id = first; id <= last; ++id)
        page.append(hubMessage(id, 3, QStringLiteral("連絡%1").arg(id)));
    return page;
}

} // namespace

Q_DECLARE_METATYPE(QList<Message>)
Q_DECLARE_METATYPE(std::exception_ptr)

// What the hub's newest page says about the user's sends it has not confirmed: which it holds,
// which it lacks (only where the page would hold them), and which it cannot tell yet.
class UnsettledSendsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _account;

    quint64 addSend(const QString &text, std::optional<qint64> newestIdBefore,
                    MessageSendStatus status = MessageSendStatus::unconfirmed,
                    UnsettledSends::Send send = UnsettledSends::Send())
    {
        UnsettledSends &sends = UnsettledSends::instance();
        send.userId = me;
        send.roomId = roomId;
        send.newestIdBefore = newestIdBefore;
        Message::Fields fields;
        fields.userId = me;
        fields.content = text;
        fields.sendStatus = status;
        fields.localSendId = sends.nextLocalId();
        send.shown = Message(std::move(fields));
        sends.add(send);
        return send.localId();
    }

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
        QVERIFY(_account->logIn(me));
    }

    void cleanup() { _account.reset(); }

    void catchUpSettlesWhatThePageShows_data()
    {
        QTest::addColumn<qint64>("newestIdBefore"); // -1: the room was empty
        QTest::addColumn<QList<Message>>("page");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("state");

        const int ended = int(MessageSendStatus::unconfirmed);
        QList<Message> withCopy = othersMessages(301, 302);
        withCopy.append(hubMessage(303, me, QStringLiteral(" 了解です ")));
        QTest::newRow("the copy is on the page") << qint64(302) << withCopy << ended << "confirmed";
        QTest::newRow("a page that is not full lacks it")
                << qint64(302) << othersMessages(301, 302) << ended << "failed";
        QTest::newRow("a full page reaching back past the send lacks it")
                << qint64(300) << othersMessages(280, 329) << ended << "failed";
        QTest::newRow("a full page of newer messages cannot tell")
                << qint64(300) << othersMessages(401, 450) << ended << "unconfirmed";
        QTest::newRow("a full page, the room empty at the send, cannot tell")
                << qint64(-1) << othersMessages(401, 450) << ended << "unconfirmed";
        QList<Message> olderEqual = othersMessages(301, 301);
        olderEqual.append(hubMessage(302, me, QStringLiteral("了解です")));
        QTest::newRow("an equal message from before the send is no copy")
                << qint64(302) << olderEqual << ended << "failed";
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
        connect(&UnsettledSends::instance(), &UnsettledSends::confirmed, &context,
                [&confirmed] { ++confirmed; });
        UnsettledSends::instance().catchUp(roomId, page);
        QCOMPARE(stateOf(send), state);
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

        const auto answered = [](int status) {
            return std::make_exception_ptr(ApiException(status, QStringLiteral("拒否")));
        };
        const auto unanswered = [](NetworkException::Kind kind, bool neverSent) {
            return std::make_exception_ptr(NetworkException(kind, QStringLiteral("x"), neverSent));
        };
        using Kind = NetworkException::Kind;
        for (const int status : {400, 401, 403, 404, 409, 413, 422, 429})
            QTest::addRow("%d refuses", status) << answered(status) << true;
        for (const int status : {202, 204, 302, 408, 500, 502, 503, 504})
            QTest::addRow("%d proves nothing", status) << answered(status) << false;
        QTest::newRow("connection refused") << unanswered(Kind::socket, true) << true;
        QTest::newRow("TLS handshake failed") << unanswered(Kind::tls, true) << true;
        QTest::newRow("connection cut") << unanswered(Kind::socket, false) << false;
        QTest::newRow("time-out before the request was out")
                << unanswered(Kind::timeout, true) << true;
        QTest::newRow("time-out") << unanswered(Kind::timeout, false) << false;
        QTest::newRow("broken exchange") << unanswered(Kind::httpProtocol, false) << false;
        QTest::newRow("answer too large") << unanswered(Kind::answerTooLarge, false) << false;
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
        const quint64 first = addSend(QStringLiteral("了解です"), 302);
        const quint64 second = addSend(QStringLiteral("了解です"), 302);
        QList<Message> page = othersMessages(301, 302);
        page.append(hubMessage(303, me, QStringLiteral("了解です")));
        UnsettledSends::instance().catchUp(roomId, page);
        QCOMPARE(stateOf(first), QStringLiteral("confirmed"));
        QCOMPARE(stateOf(second), QStringLiteral("failed"));
    }

    // A hub may go on handling a send after the connection that carried it ended without an
    // answer (a gateway gives up first): until then a page that lacks the send proves nothing.
    void aPageProvesNothingWhileTheHubMayStillHandleTheSend_data()
    {
        QTest::addColumn<bool>("inFlight");
        QTest::addColumn<int>("endedSecondsAgo"); // -1: not ended
        QTest::addColumn<QString>("state");
        QTest::newRow("its request still runs, answer late") << true << -1 << "unconfirmed";
        QTest::newRow("ended without an answer 10 s ago") << false << 10 << "unconfirmed";
        QTest::newRow("ended past the time the hub may take") << false << 121 << "failed";
    }

    void aPageProvesNothingWhileTheHubMayStillHandleTheSend()
    {
        QFETCH(bool, inFlight);
        QFETCH(int, endedSecondsAgo);
        QFETCH(QString, state);
        UnsettledSends::Send send;
        send.inFlight = inFlight;
        if (endedSecondsAgo >= 0)
            send.endedAt = QDateTime::currentDateTimeUtc().addSecs(-endedSecondsAgo);
        const quint64 localId =
                addSend(QStringLiteral("了解です"), 302, MessageSendStatus::unconfirmed, send);
        UnsettledSends::instance().catchUp(roomId, othersMessages(301, 302));
        QCOMPARE(stateOf(localId), state);
    }

    // What a run that ended in the middle of its sends left (a quit past its wait, a kill), as
    // the next start takes it over: a send whose message may have gone out is unconfirmed, and
    // no page proves it missing before the hub may have finished it; one whose files were
    // still uploading never went out, and is offered back whole, files included; the rest stays
    // as it was, with everything the composer needs to give it back.
    void theNextStartTakesOverWhatTheLastRunLeft_data()
    {
        QTest::addColumn<int>("statusLeft");
        QTest::addColumn<bool>("filesToUpload");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("filesMayBeOnHub");
        const int sending = int(MessageSendStatus::sending);
        QTest::newRow("its message request had gone out")
                << sending << false << "unconfirmed" << true << false;
        QTest::newRow("its files were uploading") << sending << true << "failed" << false << true;
        QTest::newRow("unconfirmed")
                << int(MessageSendStatus::unconfirmed) << false << "unconfirmed" << true << false;
        QTest::newRow("refused after its room closed")
                << int(MessageSendStatus::failed) << false << "failed" << true << false;
    }

    void theNextStartTakesOverWhatTheLastRunLeft()
    {
        QFETCH(int, statusLeft);
        QFETCH(bool, filesToUpload);
        QFETCH(QString, state);
        QFETCH(bool, listed);
        QFETCH(bool, filesMayBeOnHub);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("見積書.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 test");
        file.close();
        const PickedFile picked{QStringLiteral("見積書.pdf"), 13, path, std::nullopt};

        UnsettledSends::Send left;
        // A message with files is listed once its send ended without an answer.
        left.listed = !filesToUpload;
        left.replyId = 301;
        left.options.notifyNow = true;
        left.options.mentions = {3};
        left.draft.text = QStringLiteral("資料です @佐藤");
        left.draft.files = {picked};
        left.draft.mentionMap = {{3, QStringLiteral("佐藤")}};
        left.draft.notifyNow = true;
        if (filesToUpload)
            left.filesToUpload = {picked};
        const quint64 localId =
                addSend(QStringLiteral("資料です @佐藤"), 302, MessageSendStatus(statusLeft), left);

        UnsettledSends &sends = UnsettledSends::instance();
        sends.reload();
        QCOMPARE(stateOf(localId), state);
        const UnsettledSends::Send *taken = sends.find(localId);
        QVERIFY(taken);
        QCOMPARE(taken->listed, listed);
        QCOMPARE(taken->filesMayBeOnHub, filesMayBeOnHub);
        QVERIFY(!taken->inFlight);
        QCOMPARE(taken->userId, me);
        QCOMPARE(taken->roomId, roomId);
        QCOMPARE(taken->shown.content(), QStringLiteral("資料です @佐藤"));
        QCOMPARE(taken->replyId, std::optional<qint64>(301));
        QCOMPARE(taken->newestIdBefore, std::optional<qint64>(302));
        QVERIFY(taken->options.notifyNow);
        QCOMPARE(taken->options.mentions, QList<qint64>{3});
        QCOMPARE(taken->draft.text, QStringLiteral("資料です @佐藤"));
        QCOMPARE(taken->draft.mentionMap.size(), 1);
        QVERIFY(taken->draft.notifyNow);
        QCOMPARE(taken->draft.files.size(), 1);
        QCOMPARE(taken->draft.files.first().path, std::optional<QString>(path));
        QCOMPARE(taken->draft.files.first().size, 13);
        QCOMPARE(taken->filesToUpload.size(), filesToUpload ? 1 : 0);
        // A new send of this run is numbered past every record taken over.
        QVERIFY(sends.nextLocalId() > localId);

        // Taken over once: a second start finds the same.
        sends.reload();
        QCOMPARE(stateOf(localId), state);
        if (state == QLatin1String("unconfirmed")) {
            // A page that lacks it proves nothing while the hub may still be handling it.
            sends.catchUp(roomId, othersMessages(301, 302));
            QCOMPARE(stateOf(localId), state);
        }
    }

    // A file that the picker handed over as bytes only is written into the app's own folder
    // before its send goes, so that the next start still has it; once its record is gone, so
    // is that copy.
    void aFileHeldAsBytesOutlivesTheRun()
    {
        const QByteArray bytes(4096, 'x');
        const PickedFile picked{QStringLiteral("写真.png"), bytes.size(), std::nullopt, bytes};
        UnsettledSends::Send left;
        left.listed = false;
        left.draft.files = {picked};
        left.filesToUpload = {picked};
        const quint64 localId = addSend(QString(), 302, MessageSendStatus::sending, left);
        UnsettledSends &sends = UnsettledSends::instance();
        sends.reload();
        const UnsettledSends::Send *taken = sends.find(localId);
        QVERIFY(taken);
        QCOMPARE(taken->shown.sendStatus(), MessageSendStatus::failed);
        const std::optional<QString> kept = taken->draft.files.first().path;
        QVERIFY(kept);
        QVERIFY(!kept->contains(QStringLiteral("写真")));
        QFile file(*kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        file.close();

        sends.remove(localId);
        sends.reload();
        QVERIFY(!QFile::exists(*kept));
    }

    // A store that cannot be read is put aside (for a look later), and the app starts with no
    // records rather than failing or losing it.
    void anUnreadableStoreIsPutAside()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(folder));
        const QStringList asideName{QStringLiteral("unsettled_sends.json.unreadable-*")};
        for (const QString &earlier : QDir(folder).entryList(asideName))
            QVERIFY(QFile::remove(folder + QLatin1Char('/') + earlier));
        QFile file(folder + QLatin1Char('/') + QLatin1String(UnsettledSendStore::fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\": 1, \"sends\": [");
        file.close();
        UnsettledSends::instance().reload();
        QVERIFY(UnsettledSends::instance().ofRoom(roomId).isEmpty());
        QVERIFY(!file.exists());
        QCOMPARE(QDir(folder).entryList(asideName).size(), 1);
        const quint64 localId = addSend(QStringLiteral("了解です"), 302);
        UnsettledSends::instance().reload();
        QCOMPARE(stateOf(localId), QStringLiteral("unconfirmed"));
    }
};

TAMSEL_TEST(UnsettledSendsTest)
#include "unsettled_sends_test.moc"
