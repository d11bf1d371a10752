#include "support/fake_chat_hub.h"
#include "support/page_fixture.h"
#include "support/test_registry.h"

#include "chat/models/message.h"
#include "chat/widgets/message_search_delegate.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <ctime>
#include <memory>

namespace {

using Response = FakeHub::Response;
constexpr qint64 roomId = 12;
const QString searchPath = QStringLiteral("/api/chat/room/12/messages/search");

QJsonObject hit(qint64 id, const QString &sender, const QString &content,
                const QString &createdAt = QStringLiteral("2026-03-05T09:07:00Z"))
{
    QJsonObject json = FakeChatHub::messageJson(id, 3, sender, content);
    json.insert("created_at", createdAt);
    return json;
}

Response hits(const QJsonArray &data)
{
    return Response::json(200, QJsonObject{{"messages", QJsonObject{{"data", data}}}});
}

// Japan's time for as long as it lives.
class TokyoTime
{
public:
    TokyoTime() : _previous(qgetenv("TZ"))
    {
        qputenv("TZ", "Asia/Tokyo");
        tzset();
    }
    ~TokyoTime()
    {
        if (_previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", _previous);
        tzset();
    }

private:
    QByteArray _previous;
};

} // namespace

Q_DECLARE_METATYPE(FakeHub::Response)

// The search page of room 12 against the fake hub: one request per change of the query, only
// the newest answer listed, Enter, the hint, empty and failure texts, the rows and their times,
// and what a tapped hit gives back.
class MessageSearchDelegateTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PageFixture> _page;
    std::unique_ptr<TokyoTime> _tokyo;
    QPointer<MessageSearchDelegate> _search;
    std::shared_ptr<PageResult> _result;

    FakeHub &hub() const { return _page->hub; }
    QList<FakeHub::Request> searches() const { return hub().requestsTo("GET", searchPath); }
    QLineEdit *field() const { return _search->findChild<QLineEdit *>("searchField"); }

    QString shownView() const
    {
        auto *body = _search->findChild<QStackedWidget *>("searchBody");
        return body->currentWidget()->objectName();
    }

    QString labelText(const QString &name) const
    {
        auto *label = _search->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }

    // What each listed row shows: sender, text (whole) and time.
    QStringList rows() const
    {
        QStringList shown;
        for (QWidget *row : _search->findChildren<QWidget *>("searchHit")) {
            auto *sender = row->findChild<QLabel *>("searchHitSender");
            auto *text = row->findChild<QLabel *>("searchHitText");
            auto *time = row->findChild<QLabel *>("searchHitTime");
            shown.append(sender->toolTip() + " | " + text->accessibleName() + " | " + time->text());
        }
        return shown;
    }

    // Counts the hub's search answers as the client receives them, from the moment of the call:
    // the services' network managers belong to the application object.
    std::shared_ptr<int> countAnswers()
    {
        auto answers = std::make_shared<int>(0);
        for (auto *manager : qApp->findChildren<QNetworkAccessManager *>()) {
            connect(manager, &QNetworkAccessManager::finished, _search,
                    [answers](QNetworkReply *reply) {
                        if (reply->url().path() == searchPath)
                            ++*answers;
                    });
        }
        return answers;
    }

    // Text as an input method commits it, the way Japanese reaches the field.
    void commit(const QString &text) const
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(field(), &event);
    }

    void typeAndWaitForRequest(char key, int requests)
    {
        QTest::keyClick(field(), key);
        QTRY_COMPARE(searches().size(), requests);
    }

private Q_SLOTS:
    void init()
    {
        _page = std::make_unique<PageFixture>();
        QVERIFY(_page->logIn(7));
        _tokyo = std::make_unique<TokyoTime>();
        _search = new MessageSearchDelegate(roomId);
        _result = _page->push(_search);
        QTRY_VERIFY(field()->hasFocus());
        hub().clearRequests();
    }

    void cleanup()
    {
        _page->navigator()->popUntilFirst();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _tokyo.reset();
        _page.reset();
    }

    // Three keystrokes ask three times, and the answer to the last one is listed even when
    // the earlier answers arrive after it.
    void listsOnlyTheNewestAnswer()
    {
        const QString path = searchPath;
        hub().enqueue("GET", path,
                      hits(QJsonArray{hit(1, "山田 太郎", "a の答え")}).withDelay(600));
        hub().enqueue("GET", path,
                      hits(QJsonArray{hit(2, "山田 太郎", "ab の答え")}).withDelay(300));
        hub().enqueue("GET", path, hits(QJsonArray{hit(3, "佐藤 花子", "abc の答え")}));
        typeAndWaitForRequest('a', 1);
        // The chat service's manager exists from its first request on.
        const std::shared_ptr<int> received = countAnswers();
        typeAndWaitForRequest('b', 2);
        typeAndWaitForRequest('c', 3);
        QTRY_COMPARE(*received, 3);

        QStringList queries;
        for (const FakeHub::Request &request : searches())
            queries.append(request.rawQuery);
        QCOMPARE(queries,
                 QStringList({"q=a&per_page=50&page=1", "q=ab&per_page=50&page=1",
                              "q=abc&per_page=50&page=1"}));
        QCOMPARE(shownView(), QStringLiteral("searchHits"));
        QCOMPARE(rows(), QStringList{"佐藤 花子 | abc の答え | 03/05 18:07"});
    }

    // A query is asked for once: Enter after typing, and a blank typed at its end, ask nothing
    // more while its answer is shown or on its way; after a failure Enter asks again. An answer
    // that arrives after the query went blank is not shown.
    void aQueryIsAskedForOnce()
    {
        hub().setDefault("GET", searchPath, hits(QJsonArray{hit(1, "山田 太郎", "見積書")}));
        commit(QStringLiteral("見積"));
        QTRY_COMPARE(shownView(), QStringLiteral("searchHits"));
        QCOMPARE(int(searches().size()), 1);
        QTest::keyClick(field(), Qt::Key_Return);
        commit(QStringLiteral(" "));
        QCOMPARE(shownView(), QStringLiteral("searchHits"));

        hub().enqueue("GET", searchPath,
                      hits(QJsonArray{hit(2, "山田", "見積書の答え")}).withDelay(200));
        commit(QStringLiteral("書"));
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(shownView(), QStringLiteral("searchWaiting"));
        QTRY_COMPARE(rows(), QStringList{"山田 | 見積書の答え | 03/05 18:07"});
        QCOMPARE(int(searches().size()), 2);

        hub().enqueue("GET", searchPath, FakeHub::Response::json(500, QJsonObject{}));
        commit(QStringLiteral("き"));
        QTRY_COMPARE(shownView(), QStringLiteral("searchFailed"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_COMPARE(shownView(), QStringLiteral("searchHits"));
        QCOMPARE(int(searches().size()), 4);

        hub().enqueue("GET", searchPath,
                      hits(QJsonArray{hit(2, "山田", "遅い答え")}).withDelay(200));
        const std::shared_ptr<int> received = countAnswers();
        commit(QStringLiteral("り"));
        QTRY_COMPARE(int(searches().size()), 5);
        auto *clear = _search->findChild<QToolButton *>("searchClear");
        QVERIFY(clear->isVisible());
        QCOMPARE(clear->toolTip(), QStringLiteral("クリア"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(field()->text(), QString());
        QVERIFY(!clear->isVisible());
        QCOMPARE(shownView(), QStringLiteral("searchHint"));
        QTRY_COMPARE(*received, 1);
        QCOMPARE(shownView(), QStringLiteral("searchHint"));
    }

    // Blanks alone ask nothing: the hint while typing, nothing after Enter.
    void spacesAloneSendNothing()
    {
        QCOMPARE(shownView(), QStringLiteral("searchHint"));
        QCOMPARE(labelText("searchHint"), QStringLiteral("キーワードを入力してください"));
        commit(QStringLiteral("  　 "));
        QCOMPARE(shownView(), QStringLiteral("searchHint"));
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(shownView(), QStringLiteral("searchNothing"));
        QVERIFY(searches().isEmpty());
    }

    void showsTheAnswerText_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("text");
        QTest::newRow("no hits") << hits(QJsonArray()) << "searchEmpty"
                                 << "一致するメッセージはありません";
        QTest::newRow("500") << Response::json(
                500, QJsonObject{{"message", "サーバーが混み合っています"}})
                             << "searchFailed"
                             << "検索に失敗しました: サーバーが混み合っています";
    }

    void showsTheAnswerText()
    {
        QFETCH(Response, answer);
        QFETCH(QString, view);
        QFETCH(QString, text);
        hub().setDefault("GET", searchPath, answer);
        commit(QStringLiteral("請求"));
        QTRY_COMPARE(shownView(), view);
        QCOMPARE(labelText(view), text);
    }

    // The rows in hub order: the time in Japan's time, "📎 添付ファイル" for a message of files
    // only, nothing for a time that is missing or unreadable.
    void showsTheRows()
    {
        QJsonObject filesOnly = hit(2, "佐藤 花子", "", "2026-12-31T15:30:00.000000Z");
        QJsonObject noTime = hit(3, "高橋 健一", "午後の打ち合わせは 15 時からです");
        noTime.insert("created_at", QJsonValue::Null);
        hub().setDefault("GET", searchPath,
                         hits(QJsonArray{hit(1, "山田 太郎", "見積書を送ります"), filesOnly, noTime,
                                         hit(4, "鈴木", "見積", "昨日")}));
        commit(QStringLiteral("見積"));
        QTRY_COMPARE(shownView(), QStringLiteral("searchHits"));
        QCOMPARE(
                rows(),
                QStringList({"山田 太郎 | 見積書を送ります | 03/05 18:07",
                             "佐藤 花子 | 📎 添付ファイル | 01/01 00:30",
                             "高橋 健一 | 午後の打ち合わせは 15 時からです | ", "鈴木 | 見積 | "}));
    }

    // A query with "+", blanks and "&" reaches the hub form-encoded and reads back whole.
    void encodesTheQueryAsAForm()
    {
        hub().setDefault("GET", searchPath, hits(QJsonArray()));
        QTest::keyClicks(field(), "a+b &c");
        // Each change of the query asks anew: the answer to a shorter one may come first.
        const auto lastQuery = [this] {
            const QList<FakeHub::Request> seen = searches();
            return seen.isEmpty() ? QString() : seen.last().rawQuery;
        };
        QTRY_COMPARE(lastQuery(), QStringLiteral("q=a%2Bb+%26c&per_page=50&page=1"));
        QTRY_COMPARE(shownView(), QStringLiteral("searchEmpty"));
        QString form = lastQuery();
        form.replace('+', QStringLiteral("%20"));
        QCOMPARE(QUrlQuery(form).queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a+b &c"));
    }

    // A tapped hit closes the page with that message; the back arrow closes it with none.
    void aTappedHitIsThePagesResult()
    {
        hub().setDefault("GET", searchPath,
                         hits(QJsonArray{hit(41, "山田 太郎", "見積書を送ります"),
                                         hit(42, "佐藤 花子", "見積書を確認しました")}));
        commit(QStringLiteral("見積"));
        QTRY_COMPARE(rows().size(), 2);
        QWidget *second = _search->findChildren<QWidget *>("searchHit").at(1);
        QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
        QTRY_VERIFY(_result->popped);
        const auto found = _result->value.value<std::optional<Message>>();
        QVERIFY(found);
        QCOMPARE(found->id(), std::optional<qint64>(42));

        _search = new MessageSearchDelegate(roomId);
        _result = _page->push(_search);
        auto *back = _search->findChild<QToolButton *>("searchBack");
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_VERIFY(_result->popped);
        QVERIFY(!_result->value.isValid());
    }

    void looksRightWithJapaneseHits()
    {
        hub().setDefault(
                "GET", searchPath,
                hits(QJsonArray{hit(1, "山田 太郎", "来週の見積書を送ります。ご確認ください。"),
                                hit(2, "佐藤 花子", "", "2026-03-04T23:45:00Z"),
                                hit(3, "高橋 健一",
                                    "見積の件、先方から返事がありました。金額は前回と同じで、"
                                    "納期を二週間早めてほしいとのことです。詳しくは明日の"
                                    "打ち合わせで説明します。",
                                    "2026-02-28T01:02:00Z")}));
        commit(QStringLiteral("見積"));
        QTRY_COMPARE(rows().size(), 3);
        const QString path = _page->screenshot(QStringLiteral("message_search"));
        QVERIFY(!path.isEmpty());
        auto *text = _search->findChildren<QLabel *>("searchHitText").at(2);
        QVERIFY(text->text().endsWith(QChar(0x2026)));
        QCOMPARE(text->text().count('\n'), 1);
    }
};

TAMSEL_TEST(MessageSearchDelegateTest)
#include "message_search_delegate_test.moc"
