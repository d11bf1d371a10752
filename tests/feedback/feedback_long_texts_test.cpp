#include "support/hub_account_fixture.h"
#include "support/long_texts.h"
#include "support/page_fixture.h"
#include "support/test_registry.h"

#include "auth/auth_service.h"
#include "feedback/feedback_history_screen.h"
#include "feedback/feedback_thread_screen.h"

#include <QJsonArray>
#include <QTest>

// The feedback history and a thread, every text of the hub's answers 300,000 characters long: each
// row and bubble lays out a bounded part of its texts, the pages stay a few screens tall and
// scroll in a bounded number of steps.
class FeedbackLongTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theHistoryAndAThread()
    {
        PageFixture page;
        AuthService::setToken("tok-2");
        page.host->resize(480, 760);
        const QJsonObject thread{{"id", 12},
                                 {"title", "着信音が鳴りません"},
                                 {"status_label", "回答あり"},
                                 {"unread", true},
                                 {"category_label", "不具合報告"}};
        page.hub.setDefault(
                "GET", "/api/feedback",
                FakeHub::Response::json(200, QJsonObject{{"threads", QJsonArray{thread, thread}}}));
        const QJsonObject staff{{"body", "ご連絡ありがとうございます。"}, {"from_user", false}};
        const QJsonObject user{{"body", "鳴るようになりました。"}, {"from_user", true}};
        page.hub.setDefault(
                "GET", "/api/feedback/12",
                FakeHub::Response::json(
                        200,
                        QJsonObject{
                                {"feedback", QJsonObject{{"id", 12}, {"message", "鳴りません"}}},
                                {"messages", QJsonArray{staff, user}}}));
        page.hub.setAnswerFilter(LongTexts::filter());

        auto *history = new FeedbackHistoryScreen;
        const auto shownHistory = page.push(history);
        QTRY_COMPARE(history->findChildren<QWidget *>("threadRow").size(), 2);
        LongTexts::checkScreen(history, QStringLiteral("feedback_history"), 4'000);
        if (QTest::currentTestFailed())
            return;

        auto *screen = new FeedbackThreadScreen(12);
        const auto shownThread = page.push(screen);
        QTRY_COMPARE(screen->findChildren<QWidget *>("staffBubble").size(), 1);
        // A bubble shows as much of its text as a chat row does.
        LongTexts::checkScreen(screen, QStringLiteral("feedback_thread"), 40'000, {},
                               LongTexts::messageShown);
    }
};

TAMSEL_TEST(FeedbackLongTextsTest)
#include "feedback_long_texts_test.moc"
