#include "support/hub_account_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "chat/fax/fax_send_api.h"
#include "chat/services/chat_api_service.h"
#include "feedback/feedback_service.h"
#include "sip/sync/sip_account_sync_api.h"
#include "utils/hub_refusal.h"
#include "utils/ordered_json_object.h"

#include <QTest>

#include <functional>

namespace {

// Sends one request of a hub client; true when its failure proves a refusal (or it answered).
using Change = std::function<bool()>;

template<typename Task>
bool endsWithoutProof(Task task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return !provesHubRefusal(std::current_exception());
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Change)

// Every kind of change the app asks of the hub, through each hub client (a chat message and its
// upload, a fax, a room's settings, a message's deletion, the account sync's push, feedback),
// against a hub that takes the request and then cuts the connection without an answer, by a
// FIN or a reset, four times in a row: the hub gets each request once (one message, one fax,
// one change), and the client reports a failure that proves nothing, so that no one sends it
// again blindly.
class HubChangesSentOnceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCutAfterTheHubTookAChangeLeavesOneCopy_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Change>("change");
        QTest::addColumn<FakeHub::Response::Cut>("cut");
        const QList<std::tuple<const char *, QByteArray, QString, Change>> changes = {
                {"chat message", "POST", "/api/chat/send",
                 [] {
                     return endsWithoutProof(
                             ChatApiService::sendMessage(12, "見積書を送付しました", std::nullopt));
                 }},
                {"chat upload", "POST", "/api/chat/12/upload",
                 [] {
                     return endsWithoutProof(ChatApiService::uploadChatFile(
                             PickedFile{"見積書.pdf", 8, std::nullopt, QByteArray("%PDF-1.4")},
                             12));
                 }},
                {"fax", "POST", "/api/fax/send",
                 [] {
                     return endsWithoutProof(FaxSendApi::sendFax(12, "0312345678", "見積書",
                                                                 QByteArray("%PDF-1.4")));
                 }},
                {"room telephony settings", "PUT", "/api/chat/rooms/12/telephony-settings",
                 [] {
                     RoomTelephonySettingsUpdate update;
                     update.ringTimeout = 30;
                     return endsWithoutProof(
                             ChatApiService::updateRoomTelephonySettings(12, update));
                 }},
                {"room name", "POST", "/api/chat/room/12/name",
                 [] { return endsWithoutProof(ChatApiService::updateRoomName(12, "営業部")); }},
                {"message deletion", "DELETE", "/api/chat/messages/301",
                 [] { return endsWithoutProof(ChatApiService::deleteMessage(301)); }},
                {"sync push", "POST", "/api/me/sip-accounts",
                 [] {
                     OrderedJsonObject payload;
                     payload.insert(QStringLiteral("label"), QStringLiteral("会社"));
                     const SipAccountSyncCreateResult result =
                             runTask(SipAccountSyncApi::create(payload));
                     return result.status == SipAccountSyncCreateStatus::error;
                 }},
                {"feedback", "POST", "/api/feedback",
                 [] {
                     return endsWithoutProof(FeedbackService::submit(
                             QStringLiteral("動きません"), QStringLiteral("bug"), QString(),
                             std::nullopt, QStringLiteral("0.1.0"), QStringLiteral("sip"),
                             {PickedFile{"a.png", 3, std::nullopt, "png"}}));
                 }},
        };
        for (const auto &[name, method, path, change] : changes) {
            QTest::addRow("%s, FIN", name)
                    << method << path << change << FakeHub::Response::Cut::fin;
            QTest::addRow("%s, reset", name)
                    << method << path << change << FakeHub::Response::Cut::reset;
        }
    }

    void aCutAfterTheHubTookAChangeLeavesOneCopy()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Change, change);
        QFETCH(FakeHub::Response::Cut, cut);
        HubAccountFixture f;
        AuthService::setToken(QStringLiteral("tok-1"));
        for (int i = 0; i < 4; ++i)
            f.hub.enqueue(method, path, FakeHub::Response::cutWith(cut));

        QVERIFY2(change(), "the cut read as a refusal, or as an answer");
        QTest::qWait(50); // Qt's own resend came within a few milliseconds
        QCOMPARE(f.hub.requestsTo(method, path).size(), 1);
    }
};

TAMSEL_TEST(HubChangesSentOnceTest)
#include "hub_changes_sent_once_test.moc"
