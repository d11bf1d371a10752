/*
 * Tests CallHistoryRepository against the preferences store, with a fresh PreferencesFixture and
 * LogCapture built in init and released in cleanup for each test. Repository calls are coroutines;
 * runTask drives each one to completion and returns the resulting list, newest first. Several
 * tests read the raw JSON stored under call_history_v2 to pin the exact keys and order written. A
 * data table drives CallHistoryEntry::fromJson directly to pin how each malformed field is read.
 * The last table pins formatCallDuration's text for each range of seconds.
 */
#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/call_history_repository.h"
#include "sip/format_call_duration.h"
#include "utils/preferences_store.h"
#include "utils/unawaited.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

// These declarations are needed before std::optional<int> and CallDirection can be used as QTest
// data columns and fetched with QFETCH.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(CallDirection)

namespace {

// The current key. loadAll moves data stored under legacyKey here, and clear removes both keys.
const QString historyKey = QStringLiteral("call_history_v2");
const QString legacyKey = QStringLiteral("call_history_v1");

// A missing key becomes "", and unreadable text also parses to a null document, so both give an
// empty array instead of failing.
QJsonArray storedArray()
{
    return QJsonDocument::fromJson(PreferencesStore::getString(historyKey).value_or("").toUtf8())
            .array();
}

QStringList numbers(const QList<CallHistoryEntry> &entries)
{
    QStringList list;
    for (const CallHistoryEntry &entry : entries)
        list.append(entry.number());
    return list;
}

// Records one call and waits for it. The result is the whole list after the call, newest first.
QList<CallHistoryEntry> record(const QString &number,
                               CallDirection direction = CallDirection::outgoing)
{
    return runTask(CallHistoryRepository::record(number, direction));
}

} // namespace

// The call history in preferences: merging repeated calls, the limits, the talk time, the
// tolerant reading of stored objects and the move from the older key.
class CallHistoryTest : public QObject
{
    Q_OBJECT

private:
    // Both are rebuilt for every test so no test sees another's stored history or log lines.
    std::unique_ptr<PreferencesFixture> _preferences;
    std::unique_ptr<LogCapture> _log;

private Q_SLOTS:
    void init()
    {
        _preferences = std::make_unique<PreferencesFixture>();
        _log = std::make_unique<LogCapture>();
    }

    void cleanup()
    {
        _log.reset();
        _preferences.reset();
    }

    void aFirstCallStoresOnlyTheFixedKeys()
    {
        // The timestamp written must lie between this instant, less one millisecond of slack, and
        // the check.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        record("0312345678");
        const QJsonArray stored = storedArray();
        QCOMPARE(stored.size(), 1);
        const QByteArray text = PreferencesStore::getString(historyKey)->toUtf8();
        // The raw text pins key order for a first call: number, timestamp and direction only, with
        // no count, timestamps or durationSec, and a UTC "Z" time.
        QVERIFY2(text.startsWith(R"([{"number":"0312345678","timestamp":")"), text);
        QVERIFY2(text.endsWith(R"(Z","direction":"outgoing"}])"), text);
        const QDateTime stamp = QDateTime::fromString(
                stored.at(0).toObject().value("timestamp").toString(), Qt::ISODateWithMs);
        QVERIFY(stamp >= before.addMSecs(-1) && stamp <= QDateTime::currentDateTimeUtc());
    }

    void repeatedCallsMergeAndMoveToTheTop()
    {
        record("0312345678");
        record("201");
        record("0312345678", CallDirection::incoming);
        const QList<CallHistoryEntry> entries = record("0312345678");
        // Trace: 0312345678 outgoing, 201, 0312345678 incoming, then 0312345678 outgoing. Entries
        // merge only on the same number and direction, so the outgoing one reaches count 2 and
        // moves to the top, and the incoming one stays separate.
        QCOMPARE(numbers(entries), QStringList({"0312345678", "0312345678", "201"}));
        QCOMPARE(entries.at(0).direction(), CallDirection::outgoing);
        QCOMPARE(entries.at(0).count(), 2);
        QCOMPARE(entries.at(0).timestamps().size(), 2);
        // The merged timestamps are kept newest first.
        QVERIFY(entries.at(0).timestamps().at(0) >= entries.at(0).timestamps().at(1));
        QVERIFY(!entries.at(0).durationSec());
        QCOMPARE(entries.at(1).direction(), CallDirection::incoming);
        QCOMPARE(entries.at(1).count(), 1);
        const QJsonObject top = storedArray().at(0).toObject();
        // QJsonObject sorts its keys. A merged entry adds count and timestamps, but no
        // durationSec, because none was set.
        QCOMPARE(top.keys(),
                 QStringList({"count", "direction", "number", "timestamp", "timestamps"}));
    }

    void numbersAreTrimmedButNotNormalised()
    {
        // The padded number is trimmed, so it merges with the plain one to make count 2.
        // "03-1234-5678" is not normalised, so it becomes a separate entry on top.
        record("  0312345678\t");
        record("0312345678");
        const QList<CallHistoryEntry> entries = record("03-1234-5678");
        QCOMPARE(numbers(entries), QStringList({"03-1234-5678", "0312345678"}));
        QCOMPARE(entries.at(1).count(), 2);
        // A blank number trims to empty and returns the list unchanged.
        QCOMPARE(numbers(record("   ")), numbers(entries)); // a blank number records nothing
    }

    void limitsOfTimesAndEntries()
    {
        QList<CallHistoryEntry> entries;
        // After 22 calls to the same number the count keeps growing, but only the 20 newest times
        // are kept.
        for (int i = 0; i < 22; ++i)
            entries = record("201");
        QCOMPARE(entries.at(0).count(), 22);
        QCOMPARE(entries.at(0).timestamps().size(), 20);

        // Fifty new numbers make 51 entries, so the cap of 50 drops the oldest one, "201".
        for (int i = 1; i <= 50; ++i)
            entries = record(QString::number(1000 + i));
        QCOMPARE(entries.size(), 50);
        QVERIFY(!numbers(entries).contains("201")); // the oldest went
        QCOMPARE(entries.first().number(), QString("1050"));
        QCOMPARE(storedArray().size(), 50);
    }

    void talkTimeGoesOnlyToTheNewestMatchingEntry_data()
    {
        QTest::addColumn<CallDirection>("direction");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<std::optional<int>>("newest");
        // The rows give direction, number, seconds and the expected duration of the newest entry.
        // " 201 " is trimmed and matches. Zero seconds stores nothing. The other direction does
        // not match. 0312345678 is only the second entry, so it is not reached.
        QTest::newRow("the newest call")
                << CallDirection::incoming << " 201 " << 75 << std::optional<int>(75);
        QTest::newRow("zero seconds")
                << CallDirection::incoming << "201" << 0 << std::optional<int>();
        QTest::newRow("another direction")
                << CallDirection::outgoing << "201" << 75 << std::optional<int>();
        QTest::newRow("an older entry")
                << CallDirection::outgoing << "0312345678" << 75 << std::optional<int>();
    }

    void talkTimeGoesOnlyToTheNewestMatchingEntry()
    {
        QFETCH(CallDirection, direction);
        QFETCH(QString, number);
        QFETCH(int, seconds);
        QFETCH(std::optional<int>, newest);
        record("0312345678");
        record("201", CallDirection::incoming);
        const QList<CallHistoryEntry> entries =
                runTask(CallHistoryRepository::updateLatestDuration(direction, number, seconds));
        QCOMPARE(entries.at(0).durationSec(), newest);
        QCOMPARE(runTask(CallHistoryRepository::loadAll()).at(0).durationSec(), newest);
        // The older entry below is never touched in any row.
        QVERIFY(!entries.at(1).durationSec());
    }

    // A call's entry that calls missed meanwhile moved down still gets its talk time; an older
    // entry of the same number in the other direction does not.
    void talkTimeReachesTheCallBelowMissedOnes()
    {
        // Trace: the outgoing 0312345678 entry merges and goes on top above 201 and the incoming
        // 0312345678. Two incoming calls then push it down to the third place.
        record("0312345678", CallDirection::incoming);
        record("201");
        record("0312345678");
        record("0455550000", CallDirection::incoming);
        record("0466660000", CallDirection::incoming);
        const QList<CallHistoryEntry> entries =
                runTask(CallHistoryRepository::updateDurationOfNewest(CallDirection::outgoing,
                                                                      "0312345678", 75));
        QCOMPARE(numbers(entries),
                 QStringList({"0466660000", "0455550000", "0312345678", "201", "0312345678"}));
        QList<std::optional<int>> durations;
        for (const CallHistoryEntry &entry : runTask(CallHistoryRepository::loadAll()))
            durations.append(entry.durationSec());
        QCOMPARE(durations, (QList<std::optional<int>>{{}, {}, 75, {}, {}}));
    }

    // A call recorded while the talk time of the one before is written, both started without
    // waiting: neither change is lost.
    void overlappingChangesKeepEveryEntry()
    {
        record("201", CallDirection::incoming);
        // Three changes start without waiting. processEvents then lets them finish, and the
        // expected list shows that each read-modify-write saw the one before: both new numbers are
        // present, and 201 kept its 42 seconds.
        runUnawaited([]() -> QCoro::Task<> {
            co_await CallHistoryRepository::updateLatestDuration(CallDirection::incoming, "201",
                                                                 42);
        }());
        runUnawaited(
                []() -> QCoro::Task<> { co_await CallHistoryRepository::record("0312345678"); }());
        runUnawaited([]() -> QCoro::Task<> {
            co_await CallHistoryRepository::record("202", CallDirection::incoming);
        }());
        QCoreApplication::processEvents();
        const QList<CallHistoryEntry> entries = runTask(CallHistoryRepository::loadAll());
        QCOMPARE(numbers(entries), QStringList({"202", "0312345678", "201"}));
        QCOMPARE(entries.at(2).durationSec(), std::optional<int>(42));
    }

    void removeAndClear()
    {
        record("201");
        record("202");
        const QList<CallHistoryEntry> entries = record("203");
        // entries.at(1) is "202", the middle entry. The returned list no longer has it.
        QCOMPARE(numbers(runTask(CallHistoryRepository::remove(entries.at(1)))),
                 QStringList({"203", "201"}));
        // An older-key value is stored first to show that clear removes that key too.
        PreferencesStore::setString(legacyKey, "[]");
        runTask(CallHistoryRepository::clear());
        QVERIFY(!PreferencesStore::contains(historyKey));
        QVERIFY(!PreferencesStore::contains(legacyKey));
        QVERIFY(runTask(CallHistoryRepository::loadAll()).isEmpty());
    }

    void anUnreadableTextLoadsEmptyUntilTheNextRecordReplacesIt()
    {
        // Unreadable text loads as an empty list and logs once. The text is left in storage until
        // the next record reads it again, logs a second time and writes a one-entry array over it.
        PreferencesStore::setString(historyKey, "{not json");
        QVERIFY(runTask(CallHistoryRepository::loadAll()).isEmpty());
        const QString line = QStringLiteral(
                "CallHistoryRepository._parseList: 保存済み通話履歴の解析に失敗（空リストを返す）");
        QCOMPARE(_log->count(line), 1);
        QCOMPARE(PreferencesStore::getString(historyKey), std::optional<QString>("{not json"));
        QCOMPARE(numbers(record("201")), QStringList({"201"}));
        QCOMPARE(_log->count(line), 2);
        QCOMPARE(storedArray().size(), 1);
    }

    void theOlderKeyMovesOnce()
    {
        // The older key's text is copied unchanged to the new key, including durationSec, and the
        // older key is removed, so the move cannot happen twice.
        PreferencesStore::setString(
                legacyKey,
                R"([{"number":"201","timestamp":"2024-05-01T09:30:00.000Z","direction":"incoming","durationSec":12}])");
        const QList<CallHistoryEntry> entries = runTask(CallHistoryRepository::loadAll());
        QCOMPARE(numbers(entries), QStringList({"201"}));
        QVERIFY(!PreferencesStore::contains(legacyKey));
        QCOMPARE(
                PreferencesStore::getString(historyKey),
                std::optional<QString>(
                        R"([{"number":"201","timestamp":"2024-05-01T09:30:00.000Z","direction":"incoming","durationSec":12}])"));
    }

    // Stored objects are read leniently; the table gives the object and what it reads as
    // ("skipped" when it is left out).
    void storedObjectsAreReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reads");
        // The rows each give a stored object and its expected reading. "count raised" trace: count
        // 1 with three valid times and an "x" that is dropped gives count 3. 4.7 and 61.9 are
        // truncated to 4 and 61. A count given as text is ignored and becomes 1, and -1 seconds
        // becomes no duration. Direction matching is case-sensitive, so "INCOMING" reads as
        // outgoing. A timestamps value that is not a list leaves only the main timestamp.
        QTest::newRow("minimal") << QByteArray(
                R"({"number":"201","timestamp":"2024-05-01T09:30:00Z"})")
                                 << "201 outgoing count=1 times=1 duration=none";
        QTest::newRow("empty number")
                << QByteArray(R"({"number":"","timestamp":"2024-05-01T09:30:00Z"})") << "skipped";
        QTest::newRow("number not a text")
                << QByteArray(R"({"number":201,"timestamp":"2024-05-01T09:30:00Z"})") << "skipped";
        QTest::newRow("number kept untrimmed")
                << QByteArray(R"({"number":" 201","timestamp":"2024-05-01T09:30:00Z"})")
                << " 201 outgoing count=1 times=1 duration=none";
        QTest::newRow("no timestamp") << QByteArray(R"({"number":"201"})") << "skipped";
        QTest::newRow("bad timestamp")
                << QByteArray(R"({"number":"201","timestamp":"yesterday"})") << "skipped";
        QTest::newRow("count raised to the times")
                << QByteArray(R"({"number":"201","timestamp":"2024-05-01T09:30:00Z","count":1,)"
                              R"("timestamps":["2024-05-01T09:30:00Z","2024-04-30T09:30:00Z","x",)"
                              R"("2024-04-29T09:30:00Z"]})")
                << "201 outgoing count=3 times=3 duration=none";
        QTest::newRow("fractional count and duration truncated")
                << QByteArray(R"({"number":"201","timestamp":"2024-05-01T09:30:00Z","count":4.7,)"
                              R"("durationSec":61.9})")
                << "201 outgoing count=4 times=1 duration=61";
        QTest::newRow("odd count and negative duration")
                << QByteArray(R"({"number":"201","timestamp":"2024-05-01T09:30:00Z","count":"3",)"
                              R"("durationSec":-1})")
                << "201 outgoing count=1 times=1 duration=none";
        QTest::newRow("incoming in capitals is outgoing") << QByteArray(
                R"({"number":"201","timestamp":"2024-05-01T09:30:00Z","direction":"INCOMING"})")
                                                          << "201 outgoing count=1 times=1 "
                                                             "duration=none";
        QTest::newRow("timestamps not a list") << QByteArray(
                R"({"number":"201","timestamp":"2024-05-01T09:30:00Z","direction":"incoming",)"
                R"("timestamps":"2024-04-30T09:30:00Z"})")
                                               << "201 incoming count=1 times=1 duration=none";
    }

    void storedObjectsAreReadLeniently()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reads);
        const std::optional<CallHistoryEntry> entry =
                CallHistoryEntry::fromJson(QJsonDocument::fromJson(json).object());
        // Renders the parsed entry in the table's text form, or "skipped" when fromJson returns
        // nothing.
        const QString read = !entry
                ? QStringLiteral("skipped")
                : QStringLiteral("%1 %2 count=%3 times=%4 duration=%5")
                          .arg(entry->number(), callDirectionNames.nameOf(entry->direction()))
                          .arg(entry->count())
                          .arg(entry->timestamps().size())
                          .arg(entry->durationSec() ? QString::number(*entry->durationSec())
                                                    : QStringLiteral("none"));
        QCOMPARE(read, reads);
    }

    void timesAreHeldInUtc()
    {
        // 18:30 at +09:00 is held as 09:30 UTC. callHistoryTimeText writes it back with
        // milliseconds and a "Z".
        const auto entry = CallHistoryEntry::fromJson(
                QJsonDocument::fromJson(
                        R"({"number":"201","timestamp":"2024-05-01T18:30:00+09:00","timestamps":["2024-05-01T18:30:00+09:00"]})")
                        .object());
        QVERIFY(entry);
        QCOMPARE(entry->timestamp().timeSpec(), Qt::UTC);
        QCOMPARE(entry->timestamp(), QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));
        QCOMPARE(callHistoryTimeText(entry->timestamps().at(0)),
                 QStringLiteral("2024-05-01T09:30:00.000Z"));
        // Without a zone the time is local.
        const auto local = CallHistoryEntry::fromJson(
                QJsonDocument::fromJson(R"({"number":"201","timestamp":"2024-05-01 18:30:00"})")
                        .object());
        QVERIFY(local);
        QCOMPARE(local->timestamp(),
                 QDateTime(QDate(2024, 5, 1), QTime(18, 30), Qt::LocalTime).toUTC());
    }

    void callDurations_data()
    {
        // Zero or negative seconds give no text. Under an hour the form is m:ss, so 754 gives
        // 12:34. From 3600 the form is h:mm:ss, so 3723 gives 1:02:03.
        QTest::addColumn<std::optional<int>>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<int>() << "<none>";
        QTest::newRow("0") << std::optional<int>(0) << "<none>";
        QTest::newRow("negative") << std::optional<int>(-5) << "<none>";
        QTest::newRow("1") << std::optional<int>(1) << "0:01";
        QTest::newRow("5") << std::optional<int>(5) << "0:05";
        QTest::newRow("754") << std::optional<int>(754) << "12:34";
        QTest::newRow("3599") << std::optional<int>(3599) << "59:59";
        QTest::newRow("3600") << std::optional<int>(3600) << "1:00:00";
        QTest::newRow("3723") << std::optional<int>(3723) << "1:02:03";
    }

    void callDurations()
    {
        QFETCH(std::optional<int>, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatCallDuration(seconds).value_or("<none>"), text);
    }
};

TAMSEL_TEST(CallHistoryTest)
#include "call_history_test.moc"
