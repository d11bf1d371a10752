/*
 * Opens the feedback history and one thread as real widgets in an OverlayHost's Navigator, serves
 * them from the fake hub in HubAccountFixture, and checks what is drawn by finding child widgets
 * by object name. Each test builds a fresh fixture, sets a token and shows a 480×760 host whose
 * navigator root is a placeholder label, and then pushes screens on top of it. The push coroutine
 * is kept in a member so it outlives the call that started it. Loads and replies finish
 * asynchronously, so assertions poll with QTRY_ macros, qWaitFor or Settle::nextRequest.
 * Screenshots of both screens are saved along the way.
 */
#include "support/app_message_probe.h"
#include "support/hub_account_fixture.h"
#include "support/screenshot.h"
#include "support/settle.h"
#include "support/test_registry.h"

#include "feedback/feedback_history_screen.h"
#include "feedback/feedback_thread_screen.h"
#include "feedback/screenshot_picker.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

// Lets FakeHub::Response be a QTest data column in historyFailureAndEmptyTexts_data.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {
const QString listPath = QStringLiteral("/api/feedback");
// Id 12 must match threads(), threadJson() and the FeedbackThreadScreen(12) pushes below.
const QString threadPath = QStringLiteral("/api/feedback/12");
const QString replyPath = QStringLiteral("/api/feedback/12/reply");

// Three rows: an unread thread with a title long enough to wrap, a read one, and one with neither
// title nor category, which exercises the fallbacks.
QJsonObject threads()
{
    return QJsonObject{
            {"threads",
             QJsonArray{QJsonObject{{"id", 12},
                                    {"title",
                                     "着信時に呼び出し音が鳴らず、画面にも何も表示されない"
                                     "ことがあります。Wi-Fi 接続時のみ発生し、モバイル回線では"
                                     "問題なく着信します。再起動しても改善しません。"},
                                    {"status_label", "回答あり"},
                                    {"unread", true},
                                    {"category_label", "不具合報告"}},
                        QJsonObject{{"id", 8},
                                    {"title", "内線の設定方法を教えてください"},
                                    {"status_label", "対応中"},
                                    {"category_label", "設定サポート依頼"}},
                        QJsonObject{{"id", 3}, {"status_label", "完了"}}}}};
}

// The report plus two messages: a staff reply that flags a log and links two pictures, then a user
// reply. threadBubbles expects two user bubbles, so the report itself is drawn as a user bubble.
QJsonObject threadJson()
{
    return QJsonObject{{"feedback",
                        QJsonObject{{"id", 12},
                                    {"message", "着信時に呼び出し音が鳴りません。"},
                                    {"has_debug_log", true}}},
                       {"messages",
                        QJsonArray{QJsonObject{{"body",
                                                "ご連絡ありがとうございます。ログを確認したところ、"
                                                "通知の設定がオフになっていました。"},
                                               {"from_user", false},
                                               {"has_debug_log", true},
                                               {"screenshots",
                                                QJsonArray{"https://hub/s/1", "https://hub/s/2"}}},
                                   QJsonObject{{"body", "設定を変えたら鳴るようになりました。"},
                                               {"from_user", true}}}}};
}

QString label(QWidget *parent, const QString &name)
{
    auto *found = parent->findChild<QLabel *>(name);
    return found ? found->text() : QStringLiteral("<none>");
}
} // namespace

// The feedback history and a thread against the fake hub: rows, bubbles, replies, pictures.
class FeedbackThreadScreensTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _fixture;
    std::unique_ptr<OverlayHost> _host;
    // Holds the last push coroutine so the task object outlives push(); cleanup clears it only
    // after the host is destroyed.
    QCoro::Task<> _waiting;

    FakeHub &hub() const { return _fixture->hub; }
    Navigator *navigator() const { return _host->navigator(); }

    // Starts the push without awaiting it and returns the screen at once. The navigation and
    // loading go on in the event loop while the test polls. Each call replaces _waiting.
    template<typename Screen>
    Screen *push(Screen *screen)
    {
        _waiting = [](Navigator *n, QWidget *page) -> QCoro::Task<> {
            co_await n->push(page);
        }(navigator(), screen);
        return screen;
    }

    // Keeps only widgets that would be shown if parent were, so hidden widgets with the same name
    // don't count.
    static QList<QWidget *> visible(QWidget *parent, const QString &name)
    {
        QList<QWidget *> found;
        for (QWidget *widget : parent->findChildren<QWidget *>(name)) {
            if (widget->isVisibleTo(parent))
                found.append(widget);
        }
        return found;
    }

    // Waits up to five seconds for the single staff bubble as the sign that threadJson has been
    // drawn. It returns null on timeout so the caller can QVERIFY it.
    FeedbackThreadScreen *openThread()
    {
        hub().setDefault("GET", threadPath, FakeHub::Response::json(200, threadJson()));
        auto *screen = push(new FeedbackThreadScreen(12));
        const bool shown =
                QTest::qWaitFor([&] { return visible(screen, "staffBubble").size() == 1; }, 5000);
        return shown ? screen : nullptr;
    }

    static void typeReply(FeedbackThreadScreen *screen, const QString &text)
    {
        screen->findChild<QPlainTextEdit *>("replyText")->setPlainText(text);
    }

private Q_SLOTS:
    // Runs once before any test widget is created.
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _fixture = std::make_unique<HubAccountFixture>();
        AuthService::setToken("tok-2");
        _host = std::make_unique<OverlayHost>();
        _host->resize(480, 760);
        _host->show();
        // Widgets get real geometry only once the window is exposed; the layout checks in
        // threadBubbles depend on it.
        QVERIFY(QTest::qWaitForWindowExposed(_host.get()));
        navigator()->setRoot(new QLabel("account"));
    }

    void cleanup()
    {
        // Resets the global picker so a fake set in one test cannot answer in a later one. The
        // host is then torn down before the pending task and the fixture.
        setScreenshotPicker({});
        _host.reset();
        _waiting = QCoro::Task<>();
        _fixture.reset();
    }

    void historyRowsAndTheirMarks()
    {
        hub().setDefault("GET", listPath, FakeHub::Response::json(200, threads()));
        auto *screen = push(new FeedbackHistoryScreen);
        // Rows appear only after the asynchronous list load.
        QTRY_COMPARE(visible(screen, "threadRow").size(), 3);
        const QList<QWidget *> rows = visible(screen, "threadRow");
        // The long title wraps and is cut off with an ellipsis.
        QVERIFY(label(rows.at(0), "threadTitle").contains('\n'));
        QVERIFY2(label(rows.at(0), "threadTitle").endsWith(QStringLiteral("…")),
                 qPrintable(label(rows.at(0), "threadTitle")));
        // The subtitle joins category and status; the third row has no category, so it shows only
        // the status.
        QCOMPARE(label(rows.at(0), "threadSubtitle"), QStringLiteral("不具合報告・回答あり"));
        // The unread row shows a dot in place of the chevron; the read row keeps its chevron.
        QVERIFY(rows.at(0)->findChild<QLabel *>("threadUnreadDot"));
        QVERIFY(!rows.at(0)->findChild<QLabel *>("threadChevron"));
        QVERIFY(rows.at(1)->findChild<QLabel *>("threadChevron"));
        QCOMPARE(label(rows.at(2), "threadTitle"), QStringLiteral("(件名なし)"));
        QCOMPARE(label(rows.at(2), "threadSubtitle"), QStringLiteral("完了"));
        QVERIFY(!saveScreenshot(_host.get(), "feedback_history_screen").isEmpty());

        // A thread opens from its row; when it closes the list is fetched again.
        hub().setDefault("GET", threadPath, FakeHub::Response::json(200, threadJson()));
        // Clicks near the row's left, on the title side.
        QTest::mouseClick(rows.at(0), Qt::LeftButton, {}, QPoint(40, 12));
        QTRY_VERIFY(qobject_cast<FeedbackThreadScreen *>(navigator()->topPage()));
        auto *opened = qobject_cast<FeedbackThreadScreen *>(navigator()->topPage());
        QCOMPARE(opened->threadId(), 12);
        // Cleared before the pop so the next list GET found is the refresh caused by closing the
        // thread.
        hub().clearRequests();
        navigator()->pop();
        QVERIFY(Settle::nextRequest(hub(), "GET", listPath));
        QTRY_COMPARE(visible(screen, "threadRow").size(), 3);
    }

    void historyFailureAndEmptyTexts_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("500") << FakeHub::Response::raw(500, "oops") << "historyFailedText"
                             << "履歴を取得できませんでした。時間をおいて再度お試しください。";
        // A text id is treated as a failed load, not as an empty list.
        QTest::newRow("text id") << FakeHub::Response::json(
                200, QJsonObject{{"threads", QJsonArray{QJsonObject{{"id", "1"}}}}})
                                 << "historyFailedText"
                                 << "履歴を取得できませんでした。時間をおいて再度お試しください。";
        QTest::newRow("empty") << FakeHub::Response::json(200,
                                                          QJsonObject{{"threads", QJsonArray()}})
                               << "historyEmptyText"
                               << "お問い合わせはまだありません。";
    }

    void historyFailureAndEmptyTexts()
    {
        QFETCH(FakeHub::Response, response);
        QFETCH(QString, name);
        QFETCH(QString, text);
        hub().enqueue("GET", listPath, response);
        auto *screen = push(new FeedbackHistoryScreen);
        // The label may not exist yet, so its presence is checked before isVisible.
        QTRY_VERIFY(screen->findChild<QLabel *>(name)
                    && screen->findChild<QLabel *>(name)->isVisible());
        QCOMPARE(label(screen, name), text);
    }

    void threadBubbles()
    {
        FeedbackThreadScreen *screen = openThread();
        QVERIFY(screen);
        const QList<QWidget *> users = visible(screen, "userBubble");
        QCOMPARE(users.size(), 2);
        QWidget *staff = visible(screen, "staffBubble").first();
        // Only the staff message carries these marks: log flag and picture count.
        QCOMPARE(label(staff, "bubbleDebugLog"), QStringLiteral("デバッグログを添付しました"));
        QCOMPARE(label(staff, "bubbleScreenshots"), QStringLiteral("画像 2 枚を添付しました"));
        QCOMPARE(label(staff, "bubbleSender"), QStringLiteral("運営"));
        QCOMPARE(label(users.first(), "bubbleSender"), QStringLiteral("あなた"));
        // The second user message has no log flag, so that bubble has no log label.
        QCOMPARE(label(users.at(1), "bubbleDebugLog"), QStringLiteral("<none>"));
        // Bubbles are capped at bubbleWidth, so sides can be told apart in a 480 px window.
        QVERIFY(staff->width() <= FeedbackThreadScreen::bubbleWidth);
        // The support team at the right edge, the user at the left.
        const int listWidth = screen->findChild<QWidget *>("threadBubbles")->width();
        // Allows 30 px of margin: the staff bubble ends near the list's right edge and the user
        // bubble starts near its left.
        QVERIFY(staff->geometry().right() > listWidth - 30);
        QVERIFY(users.first()->geometry().left() < 30);
        QVERIFY(!saveScreenshot(_host.get(), "feedback_thread_screen").isEmpty());
    }

    void threadFailureText()
    {
        // A 404 on the thread shows the failure text instead of bubbles.
        hub().enqueue("GET", threadPath, FakeHub::Response::raw(404, "none"));
        auto *screen = push(new FeedbackThreadScreen(12));
        QTRY_VERIFY(screen->findChild<QLabel *>("threadFailedText")->isVisible());
        QCOMPARE(label(screen, "threadFailedText"),
                 QStringLiteral(
                         "お問い合わせを取得できませんでした。時間をおいて再度お試しください。"));
    }

    // With the box on, the reply carries the masked log; afterwards the reply state resets and
    // the thread loads again.
    void replyWithTheDebugLog()
    {
        // Logged before the thread opens, so the reply's attached log has a secret to mask.
        DebugLogger::instance().log(QStringLiteral("login token=abc123secret from 090-1234-5678"));
        FeedbackThreadScreen *screen = openThread();
        QVERIFY(screen);
        hub().enqueue("POST", replyPath, FakeHub::Response::json(201, QJsonObject()));
        auto *box = screen->findChild<QCheckBox *>("attach-debug-log");
        // Clicks at the indicator's left edge, halfway down the box.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(box->isChecked());
        // The padding checks that the body is trimmed before it is sent.
        typeReply(screen, QStringLiteral("  ログを添付します  "));
        // Cleared so nextRequest below finds this reply and not the thread load.
        hub().clearRequests();
        QTest::mouseClick(screen->findChild<QToolButton *>("send-reply"), Qt::LeftButton);
        const std::optional<FakeHub::Request> request =
                Settle::nextRequest(hub(), "POST", replyPath);
        QVERIFY(request);
        QCOMPARE(request->parts("body").first().text(), QStringLiteral("ログを添付します"));
        const QString log = request->parts("debug_log").first().text();
        // Both the token value and the number become ***.
        QVERIFY(log.contains(QStringLiteral("login token=*** from ***")));
        QVERIFY(!log.contains(QStringLiteral("abc123secret")));
        // A successful reply reloads the thread.
        QVERIFY(Settle::nextRequest(hub(), "GET", threadPath));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("返信を送信しました"));
        // Success empties the text and unchecks the log box.
        QVERIFY(screen->findChild<QPlainTextEdit *>("replyText")->toPlainText().isEmpty());
        QVERIFY(!screen->findChild<QCheckBox *>("attach-debug-log")->isChecked());
        QTRY_VERIFY(!screen->isSending());
    }

    void replyWithoutTheLogAndARefusal()
    {
        // A fake picker returns one in-memory file without opening a dialog.
        setScreenshotPicker([] {
            return QList<PickedFile>{PickedFile{"a.png", 1, std::nullopt, QByteArray("a")}};
        });
        FeedbackThreadScreen *screen = openThread();
        QVERIFY(screen);
        auto *images = screen->findChild<QPushButton *>("replyImages");
        QCOMPARE(images->text(), QStringLiteral("画像"));
        QTest::mouseClick(images, Qt::LeftButton);
        // The button label shows the number of chosen pictures.
        QTRY_COMPARE(images->text(), QStringLiteral("画像 1"));
        // A second choice replaces the first.
        setScreenshotPicker([] {
            return QList<PickedFile>{PickedFile{"b.png", 1, std::nullopt, QByteArray("b")},
                                     PickedFile{"c.png", 1, std::nullopt, QByteArray("c")}};
        });
        QTest::mouseClick(images, Qt::LeftButton);
        QTRY_COMPARE(images->text(), QStringLiteral("画像 2"));

        // A 413 answer to the reply.
        hub().enqueue("POST", replyPath, FakeHub::Response::raw(413, "too large"));
        typeReply(screen, QStringLiteral("画像を送ります"));
        QTest::mouseClick(screen->findChild<QToolButton *>("send-reply"), Qt::LeftButton);
        const std::optional<FakeHub::Request> request =
                Settle::nextRequest(hub(), "POST", replyPath);
        QVERIFY(request);
        // The box stays off, so there is no debug_log part; only body and the two chosen pictures
        // are sent.
        QCOMPARE(request->partNames(), QStringList({"body", "screenshots[]", "screenshots[]"}));
        // The second choice replaced the first, so a.png is gone.
        QCOMPARE(request->parts("screenshots[]").first().fileName, QStringLiteral("b.png"));
        // A reply refused with 413 gets its own text, not the one that submit throws for that
        // status.
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("添付のサイズが大きすぎます"));
        QTRY_VERIFY(!screen->isSending());
        // After a refusal the text and the two pictures are kept, so the user can send again.
        QCOMPARE(screen->findChild<QPlainTextEdit *>("replyText")->toPlainText(),
                 QStringLiteral("画像を送ります"));
        QCOMPARE(screen->replyScreenshotCount(), 2);
    }
};

TAMSEL_TEST(FeedbackThreadScreensTest)
#include "feedback_thread_screens_test.moc"
