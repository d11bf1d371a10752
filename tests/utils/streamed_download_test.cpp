#include "support/fake_hub.h"
#include "support/loop_stall_probe.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/network_exception.h"
#include "utils/streamed_download.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// What a judge saw: the sizes it was asked at, whether the last was the whole, and on which
// threads it ran.
struct Seen
{
    QMutex mutex;
    QList<qint64> sizes;
    bool lastWhole = false;
    bool onTheWindowsThread = false;
};

} // namespace

// A download read as it arrives on a thread of its own and judged from its head: stopped as
// soon as what came is refused or passes the limit its head set, never held whole.
class StreamedDownloadTest : public QObject
{
    Q_OBJECT

private:
    FakeHub _hub;

    QNetworkRequest request(const QString &path) const
    {
        return QNetworkRequest(QUrl(_hub.baseUrl() + path));
    }

    static StreamedDownload::Bounds bounds(qint64 sizeLimit)
    {
        return StreamedDownload::Bounds{5000ms, 60'000ms, sizeLimit};
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_hub.start()); }
    void init() { _hub.reset(); }

    // The judge's verdicts stop the transfer where they say, whatever the hub goes on
    // sending; the judge runs on the download thread, at sizes that double.
    void stopsWhereTheJudgeSays_data()
    {
        QTest::addColumn<QString>("verdict");  // "refuse", "limit", "accept"
        QTest::addColumn<qint64>("announced"); // 0: an endless body without a length
        QTest::newRow("refused from its head, endless body") << "refuse" << qint64(0);
        QTest::newRow("refused from its head, 6 MB announced") << "refuse" << qint64(6'000'000);
        QTest::newRow("its head lowers the limit to 1 MiB") << "limit" << qint64(0);
        QTest::newRow("accepted: stops at the limit of 8 MiB") << "accept" << qint64(0);
    }

    void stopsWhereTheJudgeSays()
    {
        QFETCH(QString, verdict);
        QFETCH(qint64, announced);
        FakeHub::Response endless = FakeHub::Response::endlessBody();
        endless.streamedLength = announced;
        _hub.enqueue("GET", "/picture", endless);
        QSignalSpy ended(&_hub, &FakeHub::streamEnded);
        auto seen = std::make_shared<Seen>();
        QThread *window = QThread::currentThread();
        const StreamedDownload::Judge judge = [seen, verdict, window](const QByteArray &body,
                                                                      bool whole) {
            QMutexLocker lock(&seen->mutex);
            seen->sizes.append(body.size());
            seen->lastWhole = whole;
            seen->onTheWindowsThread =
                    seen->onTheWindowsThread || QThread::currentThread() == window;
            StreamedDownload::Verdict said;
            if (verdict == "refuse")
                said.refusal = QStringLiteral("declares too much");
            else if (verdict == "limit")
                said.sizeLimit = mebibyte;
            said.decided = verdict != "accept";
            return said;
        };
        const qint64 before = _hub.streamedBytes();
        const StreamedDownload::Answer answer =
                runTask(StreamedDownload::get(request("/picture"), bounds(8 * mebibyte), judge));
        QCOMPARE(answer.status, 200);
        QVERIFY(!seen->onTheWindowsThread);
        QVERIFY(!seen->sizes.isEmpty());
        QVERIFY(seen->sizes.first() >= 1024);
        for (int i = 1; i < seen->sizes.size(); ++i)
            QVERIFY(seen->sizes[i] >= 2 * seen->sizes[i - 1]);
        if (verdict == "refuse") {
            QCOMPARE(answer.refusal, QStringLiteral("declares too much"));
            QVERIFY(!answer.tooLarge);
            QCOMPARE(seen->sizes.size(), 1);
            QVERIFY2(answer.body.size() < mebibyte,
                     qPrintable(QString::number(answer.body.size())));
        } else {
            const qint64 limit = verdict == "limit" ? mebibyte : 8 * mebibyte;
            QVERIFY(answer.refusal.isEmpty());
            QVERIFY(answer.tooLarge);
            QCOMPARE(answer.sizeLimit, limit);
            QVERIFY(answer.body.size() > limit);
            QVERIFY2(answer.body.size() < limit + mebibyte,
                     qPrintable(QString::number(answer.body.size())));
        }
        // The client closed the connection; the hub wrote little past where it stopped (what
        // the loopback's socket buffers took).
        QVERIFY(ended.count() == 1 || ended.wait(5000));
        QVERIFY2(_hub.streamedBytes() - before < 8 * mebibyte + 48 * mebibyte,
                 qPrintable(QString::number(_hub.streamedBytes() - before)));
    }

    // A body too small to be judged on the way is judged whole once it has all come; an answer
    // other than a 200 is not judged at all.
    void judgesASmallBodyWhole()
    {
        _hub.enqueue("GET", "/small", FakeHub::Response::raw(200, QByteArray(100, 'x')));
        _hub.enqueue("GET", "/missing", FakeHub::Response::raw(404, QByteArray(5000, 'x')));
        auto seen = std::make_shared<Seen>();
        const StreamedDownload::Judge judge = [seen](const QByteArray &body, bool whole) {
            QMutexLocker lock(&seen->mutex);
            seen->sizes.append(body.size());
            seen->lastWhole = whole;
            return StreamedDownload::Verdict();
        };
        const StreamedDownload::Answer small =
                runTask(StreamedDownload::get(request("/small"), bounds(mebibyte), judge));
        QCOMPARE(small.body, QByteArray(100, 'x'));
        QCOMPARE(seen->sizes, QList<qint64>{100});
        QVERIFY(seen->lastWhole);
        const StreamedDownload::Answer missing =
                runTask(StreamedDownload::get(request("/missing"), bounds(mebibyte), judge));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.body.size(), 5000);
        QCOMPARE(seen->sizes.size(), 1);
    }

    // A large file arrives whole without the window's thread taking it in: the longest that
    // thread works between two turns of its loop (in its own CPU time) stays small while 48 MB
    // arrive; past the limit, the transfer fails as too large.
    void readsALargeBodyOffTheWindowsThread()
    {
        constexpr qint64 length = 48 * mebibyte;
        _hub.enqueue("GET", "/file", FakeHub::Response::largeBody(length));
        LoopStallProbe stalls;
        const HubResponse whole =
                runTask(StreamedDownload::fetch(request("/file"), bounds(64 * mebibyte)), 120'000);
        QCOMPARE(whole.statusCode(), 200);
        QCOMPARE(whole.body().size(), length);
        QVERIFY2(stalls.longestCpuMs() < 50, qPrintable(QString::number(stalls.longestCpuMs())));

        _hub.enqueue("GET", "/file", FakeHub::Response::endlessBody());
        try {
            runTask(StreamedDownload::fetch(request("/file"), bounds(mebibyte)));
            QFAIL("a body past its limit was taken");
        } catch (const NetworkException &error) {
            QCOMPARE(error.kind(), NetworkException::Kind::answerTooLarge);
        }
    }

    // Every wait has its bound: a hub that says nothing, and one that trickles its answer.
    void timesOutWithinItsBounds_data()
    {
        QTest::addColumn<FakeHub::Response>("response");
        QTest::newRow("silent") << FakeHub::Response::json(200, QJsonObject()).withDelay(5000);
        QTest::newRow("trickled") << FakeHub::Response::trickledBody(100);
    }

    void timesOutWithinItsBounds()
    {
        QFETCH(FakeHub::Response, response);
        _hub.enqueue("GET", "/slow", response);
        try {
            runTask(StreamedDownload::get(request("/slow"),
                                          StreamedDownload::Bounds{500ms, 1500ms, mebibyte}));
            QFAIL("a slow answer was waited for past its bounds");
        } catch (const NetworkException &error) {
            QCOMPARE(error.kind(), NetworkException::Kind::timeout);
        }
    }
};

TAMSEL_TEST(StreamedDownloadTest)
#include "streamed_download_test.moc"
