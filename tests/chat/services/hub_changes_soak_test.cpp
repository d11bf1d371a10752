#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/test_registry.h"

#include "chat/services/chat_api_service.h"
#include "sip/sync/sip_account_sync_api.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "utils/task_outcome.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

namespace {

using Response = FakeHub::Response;

constexpr qint64 roomId = 12;
const QString accountPath = QStringLiteral("/api/me/sip-accounts/p-1");

// How many changes each row makes, and the gaps between them (milliseconds). A run by hand
// sets TAMSEL_SOAK_CHANGES (e.g. 200) and TAMSEL_SOAK_GAPS ("500-6000"); without them each row
// makes a few changes at gaps around its hub's idle time.
int changesPerRow(int idleMs)
{
    bool ok = false;
    const int count = qEnvironmentVariable("TAMSEL_SOAK_CHANGES").toInt(&ok);
    if (ok && count > 0)
        return count;
    return idleMs > 1000 ? 3 : 4;
}

std::pair<int, int> gapsFor(int idleMs)
{
    const QStringList gaps = qEnvironmentVariable("TAMSEL_SOAK_GAPS").split(QLatin1Char('-'));
    bool low = false;
    bool high = false;
    if (gaps.size() == 2) {
        const int from = gaps.at(0).toInt(&low);
        const int to = gaps.at(1).toInt(&high);
        if (low && high && from <= to)
            return {from, to};
    }
    return {idleMs / 2, idleMs * 3 / 2};
}

SipAccount hubAccount(int round)
{
    SipAccount::Fields f;
    f.id = QStringLiteral("h");
    f.label = QStringLiteral("会社 ") + QString::number(round);
    f.server = QStringLiteral("pbx.example.jp");
    f.sipUri = QStringLiteral("sip:1001@example.jp");
    f.password = QStringLiteral("secret");
    f.origin = AccountOrigin::hub;
    f.syncId = QStringLiteral("p-1");
    return SipAccount(f);
}

} // namespace

// Changes of every kind (sends, edits, reactions, an account's settings) made one after another
// at random gaps, with reads between them, against a hub that closes connections idle for 1, 2
// or 5 s, and behind a proxy that forgets its connections now and then (resets them at their
// next bytes). Every change is stored exactly once and answered as done: none is lost on a
// connection the hub had given up, none is made twice, none is left not known.
class HubChangesSoakTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyChangeIsStoredOnceAndAnswered_data()
    {
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<bool>("forgetting");
        QTest::newRow("idle connections closed after 1 s") << 1000 << false;
        QTest::newRow("idle connections closed after 2 s") << 2000 << false;
        QTest::newRow("idle connections closed after 5 s") << 5000 << false;
        QTest::newRow("a proxy that forgets its connections") << 400 << true;
    }

    void everyChangeIsStoredOnceAndAnswered()
    {
        QFETCH(int, idleMs);
        QFETCH(bool, forgetting);
        HubAccountFixture f;
        QVERIFY(f.logIn(3));
        FakeChatHub chat(f.hub);
        chat.serveAccount();
        chat.serveRoom(roomId);
        if (!forgetting)
            f.hub.setIdleClose(idleMs);
        QHash<QString, int> stored; // what the hub stored, by change
        qint64 nextId = 1000;
        f.hub.setResponder("POST", FakeChatHub::send().path, [&](const FakeHub::Request &send) {
            const QString text = send.json().value("message").toString();
            ++stored[QStringLiteral("send ") + text];
            return Response::json(
                    201,
                    QJsonObject{{"data", FakeChatHub::messageJson(++nextId, 3, "山田", text)}});
        });
        f.hub.setResponder(
                "PUT", FakeChatHub::updateMessage(301).path, [&](const FakeHub::Request &edit) {
                    const QString text = edit.json().value("content").toString();
                    ++stored[QStringLiteral("edit ") + text];
                    return Response::json(
                            200,
                            QJsonObject{{"data", FakeChatHub::messageJson(301, 3, "山田", text)}});
                });
        f.hub.setResponder(
                "POST", FakeChatHub::toggleReaction(301).path, [&](const FakeHub::Request &toggle) {
                    ++stored[QStringLiteral("reaction ") + toggle.json().value("emoji").toString()];
                    return Response::json(200, QJsonObject{{"reactions", QJsonArray()}});
                });
        f.hub.setResponder("PUT", accountPath, [&](const FakeHub::Request &put) {
            const QString label = put.json().value("label").toString();
            ++stored[QStringLiteral("account ") + label];
            return Response::json(
                    200,
                    QJsonObject{{"sip_account",
                                 QJsonObject{{"sync_id", "p-1"},
                                             {"label", label},
                                             {"server", "pbx.example.jp"},
                                             {"updated_at", "2026-03-01T09:00:00Z"},
                                             {"credentials",
                                              QJsonObject{{"username", "1001"},
                                                          {"password", "secret"}}}}}});
        });

        const int count = changesPerRow(idleMs);
        const auto [gapFrom, gapTo] = gapsFor(idleMs);
        QRandomGenerator random(quint32(idleMs) + (forgetting ? 7u : 0u));
        QStringList made;
        QStringList failed;
        int reads = 0;
        int readFailures = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        for (int round = 0; round < count; ++round) {
            // The idle time between two changes, as a user's pauses make it.
            QTest::qWait(random.bounded(gapFrom, gapTo + 1));
            if (forgetting && random.bounded(2) == 0)
                f.hub.forgetConnections();
            const QString n = QString::number(round);
            const auto made_ = [&made, &failed](const QString &change, bool done) {
                made.append(change);
                if (!done)
                    failed.append(change);
            };
            switch (round % 4) {
            case 0:
            case 2:
                made_(QStringLiteral("send 送信 ") + n,
                      !runTask(outcomeOf(ChatApiService::sendMessage(
                                       roomId, QStringLiteral("送信 ") + n, std::nullopt)))
                               .failure);
                break;
            case 1:
                made_(QStringLiteral("edit 修正 ") + n,
                      !runTask(outcomeOf(ChatApiService::updateMessage(
                                       301, QStringLiteral("修正 ") + n, {})))
                               .failure);
                break;
            case 3: {
                // A reaction and an account's settings, one after the other.
                // One symbol of its own for each (rounds 3, 7, 11…: 256 of them).
                const QString emoji = QString(QChar(0x2600 + (round / 4) % 256));
                made_(QStringLiteral("reaction ") + emoji,
                      !runTask(outcomeOf(ChatApiService::toggleReaction(emoji, 301))).failure);
                const SipAccount account = hubAccount(round);
                const SipAccountSyncCreateResult put = runTask(SipAccountSyncApi::update(
                        QStringLiteral("p-1"),
                        SipAccountSyncCoordinator::buildPushPayload(account)));
                made_(QStringLiteral("account ") + account.label(),
                      put.status == SipAccountSyncCreateStatus::ok);
                break;
            }
            }
            // A read between changes, on the connections kept for reads.
            ++reads;
            if (runTask(outcomeOf(ChatApiService::fetchMessagesPage(roomId))).failure)
                ++readFailures;
        }
        qInfo().noquote() << QStringLiteral("soak: %1 changes and %2 reads in %3 s over %4 "
                                            "connections; %5 failed, %6 reads failed")
                                     .arg(made.size())
                                     .arg(reads)
                                     .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 1)
                                     .arg(f.hub.connectionCount())
                                     .arg(failed.size())
                                     .arg(readFailures);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(", ")));
        QCOMPARE(readFailures, 0);
        for (const QString &change : std::as_const(made))
            QVERIFY2(stored.value(change) == 1,
                     qPrintable(change + ": stored " + QString::number(stored.value(change))));
        QCOMPARE(stored.size(), made.size());
    }

    // The hub holds eight read marks without a word: each went on a connection of its own, and
    // a send made meanwhile neither waits behind them nor is dropped unsent; it is stored once
    // and answered. The reads (the polls) go on meanwhile.
    void aSendIsNotHeldBehindChangesTheHubHolds()
    {
        HubAccountFixture f;
        QVERIFY(f.logIn(3));
        FakeChatHub chat(f.hub);
        chat.serveAccount();
        chat.serveRoom(roomId);
        chat.setDefault(FakeChatHub::markRead(roomId), Response::silence());
        std::vector<QCoro::Task<TaskOutcome<void>>> marks;
        for (int i = 0; i < 8; ++i)
            marks.push_back(outcomeOf(ChatApiService::markRoomRead(roomId)));
        QTRY_COMPARE(chat.seen(FakeChatHub::markRead(roomId)).size(), 8);

        const TaskOutcome<Message> sent = runTask(outcomeOf(
                ChatApiService::sendMessage(roomId, QStringLiteral("至急"), std::nullopt)));
        QVERIFY(!sent.failure);
        QCOMPARE(chat.seen(FakeChatHub::send()).size(), 1);
        for (int poll = 0; poll < 3; ++poll)
            QVERIFY(!runTask(outcomeOf(ChatApiService::fetchMessagesPage(roomId))).failure);
        QCOMPARE(chat.seen(FakeChatHub::markRead(roomId)).size(), 8);
    }
};

TAMSEL_TEST(HubChangesSoakTest)
#include "hub_changes_soak_test.moc"
