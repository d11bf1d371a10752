#include "support/hub_account_fixture.h"
#include "support/resident_memory.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "chat/services/chat_api_service.h"
#include "feedback/feedback_service.h"
#include "sip/sync/sip_account_sync_api.h"
#include "utils/network_exception.h"
#include "utils/ordered_json_object.h"
#include "utils/user_facing_error.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

// What the app's request answered: the failure text its caller shows, or "answered".
using Request = std::function<QString()>;

QString shownFailure(const std::function<void()> &send)
{
    try {
        send();
    } catch (const std::exception &error) {
        return userFacingError(error);
    }
    return QStringLiteral("answered");
}

} // namespace

// Every kind of POST the app sends the hub (the login by code, the account sync's push,
// feedback with its upload, the chat client's messages and room actions) against a hub whose
// answer never ends or is far larger than any of its answers: each stops at the size limit with
// the memory well below it, and reads as an answer too large, not as a network that failed.
class HubAnswerBoundsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyPostStopsAtTheAnswerLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Request>("send");
        QTest::addColumn<FakeHub::Response>("answer");
        const QList<std::pair<const char *, FakeHub::Response>> answers = {
                {"endless", FakeHub::Response::endlessBody()},
                {"100 MB", FakeHub::Response::largeBody(100'000'000)}};
        const QList<std::tuple<const char *, QString, Request>> requests = {
                {"send-otp", "/api/auth/send-otp",
                 [] {
                     return shownFailure([] { runTask(AuthService::sendOtp("a@example.test")); });
                 }},
                {"verify-otp", "/api/auth/verify-otp",
                 [] {
                     return shownFailure(
                             [] { runTask(AuthService::verifyOtp("a@example.test", "123456")); });
                 }},
                {"sync push", "/api/me/sip-accounts",
                 [] {
                     OrderedJsonObject payload;
                     payload.insert(QStringLiteral("label"), QStringLiteral("会社"));
                     const SipAccountSyncCreateResult result =
                             runTask(SipAccountSyncApi::create(payload));
                     return result.status == SipAccountSyncCreateStatus::error && result.message
                                     && result.message->contains("answer larger than")
                             ? QString::fromUtf8(answerTooLargeText)
                             : QStringLiteral("not refused as too large");
                 }},
                {"feedback", "/api/feedback",
                 [] {
                     return shownFailure([] {
                         runTask(FeedbackService::submit(
                                 QStringLiteral("動きません"), QStringLiteral("bug"), QString(),
                                 std::nullopt, QStringLiteral("0.1.0"), QStringLiteral("sip"),
                                 {PickedFile{"a.png", 3, std::nullopt, "png"}}));
                     });
                 }},
                {"chat message", "/api/chat/send",
                 [] {
                     return shownFailure([] {
                         runTask(ChatApiService::sendMessage(12, "こんにちは", std::nullopt));
                     });
                 }},
                {"room action", "/api/rooms/12/invite",
                 [] {
                     return shownFailure([] {
                         runTask(ChatApiService::inviteByEmailOrPhone(12, "b@example.test"));
                     });
                 }},
        };
        for (const auto &[name, path, send] : requests) {
            for (const auto &[answerName, answer] : answers)
                QTest::addRow("%s, %s", name, answerName) << path << send << answer;
        }
    }

    void everyPostStopsAtTheAnswerLimit()
    {
        QFETCH(QString, path);
        QFETCH(Request, send);
        QFETCH(FakeHub::Response, answer);
        HubAccountFixture f;
        AuthService::setToken(QStringLiteral("tok-1"));
        f.hub.enqueue("POST", path, answer);
        QSignalSpy ended(&f.hub, &FakeHub::streamEnded);
        PeakResidentSampler memory;

        QCOMPARE(send(), QString::fromUtf8(answerTooLargeText));
        QCOMPARE(f.hub.requestsTo("POST", path).size(), 1);
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        const qint64 limit = HubHttp::defaultAnswerSizeLimit;
        // Beyond the limit, what the kernel's socket buffers of the loopback took.
        QVERIFY2(f.hub.streamedBytes() < limit + 48 * 1024 * 1024,
                 qPrintable(QString::number(f.hub.streamedBytes())));
        const long grownKb = memory.growthKb();
        QVERIFY2(grownKb < 40'000, qPrintable(QString::number(grownKb)));
    }
};

TAMSEL_TEST(HubAnswerBoundsTest)
#include "hub_answer_bounds_test.moc"
