/*
 * Tests the JSON-backed preferences store through its static API. Each test first opens the store,
 * either on a file set up by PreferencesFixture, whose result reports ok, error and
 * movedAsidePath, or directly with openAt. It then writes through the setters and checks both the
 * reads and the bytes on disk, often reopening with openAt so the values must come back from the
 * file. The store is process-wide state, so the tests that install a write hook clear it again
 * with a scope guard. Failed writes are provoked by turning the folder into a plain file, by a
 * write hook, or by a full 64 KiB tmpfs.
 */
#include "support/log_capture.h"
#include "support/preferences_fixture.h"
#include "support/test_registry.h"
#include "support/tmpfs_mount.h"

#include "utils/preferences_store.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

// QTest data columns and QFETCH need a registered metatype, so std::optional<qint64> must be
// declared before it can be a column.
Q_DECLARE_METATYPE(std::optional<qint64>)

class PreferencesStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedValuesSurviveAReopen()
    {
        PreferencesFixture fixture;
        QVERIFY(fixture.result.ok);
        PreferencesStore::setBool("flag", true);
        PreferencesStore::setInt("count", 3);
        PreferencesStore::setDouble("ratio", 0.5);
        PreferencesStore::setString("name", "山田");
        PreferencesStore::setStringList("list", {"a", "b"});

        // Reopening reads the file again, so these checks cover what the setters wrote to disk,
        // including a non-ASCII string.
        QVERIFY(PreferencesStore::openAt(fixture.path()).ok);
        QCOMPARE(PreferencesStore::getBool("flag"), std::optional<bool>(true));
        QCOMPARE(PreferencesStore::getInt("count"), std::optional<qint64>(3));
        QCOMPARE(PreferencesStore::getDouble("ratio"), std::optional<double>(0.5));
        QCOMPARE(PreferencesStore::getString("name"), std::optional<QString>("山田"));
        QCOMPARE(PreferencesStore::getStringList("list"), std::optional<QStringList>({"a", "b"}));
    }

    void missingOrMistypedValuesReadAsAbsent()
    {
        // Each value has the wrong JSON type for its getter: a string for a bool, a fraction for
        // an int, a list holding a number, a number for a string.
        PreferencesFixture fixture(R"({"flag": "yes", "count": 2.5, "list": ["a", 1], "name": 7})");
        QVERIFY(fixture.result.ok);
        QVERIFY(!PreferencesStore::getBool("flag"));
        QVERIFY(!PreferencesStore::getInt("count"));
        QVERIFY(!PreferencesStore::getStringList("list"));
        QVERIFY(!PreferencesStore::getString("name"));
        QVERIFY(!PreferencesStore::getBool("absent"));
        // A mistyped value reads as absent but the key stays in the store.
        QVERIFY(PreferencesStore::contains("flag"));
    }

    void storedWholeNumbersReadExactlyAndOthersAsAbsent_data()
    {
        // Each row holds the raw JSON text of one number, the exact result expected from getInt,
        // and whether the store logs that the value is not a 64-bit integer; the quoted "7" row
        // shows that a value of the wrong type reads as absent without that message.
        QTest::addColumn<QByteArray>("stored"); // the JSON text of "auth_user_id"
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::addColumn<bool>("logged");
        // 1e19 lies above the qint64 maximum of about 9.22e18.
        QTest::newRow("above the 64-bit range")
                << QByteArray("1e19") << std::optional<qint64>() << true;
        QTest::newRow("far below it") << QByteArray("-1e300") << std::optional<qint64>() << true;
        // 2^63 is one past the maximum, and as a double it equals the maximum's nearest double, so
        // only a read of the exact digits can tell the two rows apart.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << std::optional<qint64>()
                              << true;
        QTest::newRow("the largest 64-bit integer")
                << QByteArray("9223372036854775807")
                << std::optional<qint64>(std::numeric_limits<qint64>::max()) << false;
        QTest::newRow("the smallest")
                << QByteArray("-9223372036854775808")
                << std::optional<qint64>(std::numeric_limits<qint64>::min()) << false;
        // 2^53 + 1 is the smallest positive integer a double cannot hold; read through a double it
        // would come back as 9007199254740992.
        QTest::newRow("2^53 + 1 keeps its last digit")
                << QByteArray("9007199254740993") << std::optional<qint64>(9007199254740993)
                << false;
        // 42 is whole, so the exponent form is accepted.
        QTest::newRow("written with an exponent")
                << QByteArray("4.2e1") << std::optional<qint64>(42) << false;
        QTest::newRow("a fraction") << QByteArray("2.5") << std::optional<qint64>() << true;
        QTest::newRow("a numeric text") << QByteArray("\"7\"") << std::optional<qint64>() << false;
    }

    void storedWholeNumbersReadExactlyAndOthersAsAbsent()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<qint64>, expected);
        QFETCH(bool, logged);
        LogCapture log;
        // The row's text is spliced in raw, e.g. {"auth_user_id": 1e19}.
        PreferencesFixture fixture("{\"auth_user_id\": " + stored + "}");
        QVERIFY(fixture.result.ok);
        QCOMPARE(PreferencesStore::getInt("auth_user_id"), expected);
        QCOMPARE(log.contains("PreferencesStore: \"auth_user_id\" は 64 ビットの整数でない"),
                 logged);
        QVERIFY(PreferencesStore::contains("auth_user_id")); // nothing is lost by reading
    }

    void everyWholeNumberSurvivesAWriteAndARead()
    {
        PreferencesFixture fixture;
        // The values cover zero, a sign, a number past double precision and both ends of the
        // 64-bit range.
        const QList<qint64> values = {0, -1, 9007199254740993, std::numeric_limits<qint64>::max(),
                                      std::numeric_limits<qint64>::min()};
        for (const qint64 value : values) {
            PreferencesStore::setInt("n", value);
            // Reopen on each pass so every value is read back from the file rather than from
            // memory.
            QVERIFY(PreferencesStore::openAt(fixture.path()).ok);
            QCOMPARE(PreferencesStore::getInt("n"), std::optional<qint64>(value));
        }
    }

    void removingAKeyDropsItFromTheFile()
    {
        PreferencesFixture fixture;
        PreferencesStore::setString("token_like", "x");
        PreferencesStore::remove("token_like");
        // Removing a key that was never stored must not throw.
        PreferencesStore::remove("never_there");
        // The key must be gone from the file itself, not only from memory.
        QVERIFY(!QJsonDocument::fromJson(fixture.fileContent()).object().contains("token_like"));
    }

    void corruptFileIsMovedAsideNotOverwritten()
    {
        const QByteArray corrupt = "{ this is not json";
        PreferencesFixture fixture(corrupt);
        QVERIFY(fixture.result.ok);
        // Opening still succeeds with an empty store, but the unreadable file is first moved to a
        // new path.
        QVERIFY(!fixture.result.movedAsidePath.isEmpty());
        QFile aside(fixture.result.movedAsidePath);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // The aside copy keeps the corrupt bytes unchanged.
        QCOMPARE(aside.readAll(), corrupt);
        QVERIFY(PreferencesStore::keys().isEmpty());
        PreferencesStore::setBool("fresh", true);
        // The first write after the move creates a new file and leaves the aside copy alone.
        QVERIFY(QFile::exists(fixture.result.movedAsidePath));
    }

    void aJsonArrayIsNotAPreferencesFile()
    {
        // The text is valid JSON, but a top-level array is treated like corrupt text.
        PreferencesFixture fixture("[1, 2]");
        QVERIFY(fixture.result.ok);
        QVERIFY(!fixture.result.movedAsidePath.isEmpty());
    }

    void folderThatCannotBeCreatedRefusesToOpen()
    {
        PreferencesFixture blocker;
        QFile file(blocker.folder() + "/plain-file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto result =
                PreferencesStore::openAt(blocker.folder() + "/plain-file/preferences.json");
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        // A failed open leaves the store closed.
        QVERIFY(!PreferencesStore::isOpen());
    }

    void failedWriteKeepsTheOldValue()
    {
        PreferencesFixture fixture;
        PreferencesStore::setString("name", "before");
        // Replace the folder by a file so that the atomic write cannot create its temp file.
        QVERIFY(QDir(fixture.folder()).removeRecursively());
        QFile blocker(fixture.folder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The setter reports the failed write by throwing PreferencesError.
        QVERIFY_THROWS_EXCEPTION(PreferencesError, PreferencesStore::setString("name", "after"));
        // The value in memory stays as it was, so memory never runs ahead of the file.
        QCOMPARE(PreferencesStore::getString("name"), std::optional<QString>("before"));
        // Removes the blocking file so the temporary folder can be cleaned up.
        QFile::remove(fixture.folder());
    }

    // A write that fails half way (a full disk) must not replace the stored file: QSaveFile
    // alone renames the empty file of a failed buffered write into place. Checked on a real
    // 64 KiB tmpfs when this process may mount one, and through the store's write hook.
    void aFullDiskKeepsTheStoredFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("64 KiB tmpfs") << "tmpfs";
        QTest::newRow("write refused") << "refused";
        QTest::newRow("short write") << "short";
    }

    void aFullDiskKeepsTheStoredFile()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString path = dir.path() + "/preferences.json";
        std::unique_ptr<TmpfsMount> disk;
        if (fault == "tmpfs") {
            // A 64 KiB tmpfs is mounted over the temporary folder, so real writes hit a real size
            // limit.
            disk = std::make_unique<TmpfsMount>(dir.path(), "64k");
            if (!disk->mounted())
                QSKIP("mounting a tmpfs needs root here; the write-hook rows cover the same path");
        }
        QVERIFY(PreferencesStore::openAt(path).ok);
        // An 8 KiB value still fits on the 64 KiB disk.
        PreferencesStore::setString("sip_accounts_v2", QString(8 * 1024, 'a'));
        PreferencesStore::setString("sip_active_account_id_v2", "a1");
        // The bytes of the last good write, which every later failure must leave untouched.
        const QByteArray stored = readFile(path);
        QVERIFY(!stored.isEmpty());

        if (fault == "tmpfs")
            disk->fill();
        else if (fault == "refused")
            PreferencesStore::setWriteHook([](QSaveFile &, const QByteArray &) { return -1; });
        else
            PreferencesStore::setWriteHook([](QSaveFile &file, const QByteArray &bytes) {
                // Writes half the bytes and reports that count, so the failure is a short write
                // rather than an error.
                return file.write(bytes.left(bytes.size() / 2));
            });
        // Clears the hook even when a check returns early, so later tests write normally.
        const auto restore = qScopeGuard([] { PreferencesStore::setWriteHook({}); });

        QVERIFY_THROWS_EXCEPTION(
                PreferencesError,
                PreferencesStore::setString("call_history_v2", QString(40 * 1024, 'h')));
        // A removal rewrites the file too, so it must fail the same way.
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 PreferencesStore::remove("sip_active_account_id_v2"));
        QCOMPARE(readFile(path), stored);
        // The failed set is not kept in memory either.
        QVERIFY(!PreferencesStore::contains("call_history_v2"));
        // No temporary file of the failed save is left next to the store file.
        QCOMPARE(QDir(dir.path()).entryList({"preferences.json.*"}), QStringList());

        // The next start finds everything the last good write held.
        QVERIFY(PreferencesStore::openAt(path).ok);
        QCOMPARE(PreferencesStore::getString("sip_active_account_id_v2"),
                 std::optional<QString>("a1"));
        QCOMPARE(PreferencesStore::getString("sip_accounts_v2")->size(), 8 * 1024);
    }

    // What a failed write of an earlier version left: an empty or cut file is no store, and is
    // kept aside rather than read as "no preferences" and overwritten.
    void anEmptyOrCutFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("blank") << QByteArray("\n");
        // The file stops in the middle of a key, as a write cut short would leave it.
        QTest::newRow("cut") << QByteArray("{\"sip_accounts_v2\": \"[]\", \"call_hist");
    }

    void anEmptyOrCutFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        PreferencesFixture fixture(content);
        QVERIFY(fixture.result.ok);
        QVERIFY(!fixture.result.movedAsidePath.isEmpty());
        QCOMPARE(readFile(fixture.result.movedAsidePath), content);
        // After the move, opening writes no new empty file at the store's path.
        QVERIFY(!QFile::exists(fixture.path()));
    }

    // A kill during a write leaves QSaveFile's temporary file; the next opening removes it and
    // nothing else, and the file is the owner's alone, also one an earlier version wrote.
    void leftoversOfAKilledWriteGoAndTheFileIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/preferences.json";
        // The folder gets the store file, a leftover temporary file, an earlier aside copy and a
        // temporary-looking file of another name, each made readable by others.
        for (const QString &name :
             {QStringLiteral("preferences.json"), QStringLiteral("preferences.json.Ab12Cd"),
              QStringLiteral("preferences.json.unreadable-20250101-000000-000"),
              QStringLiteral("other.json.Ab12Cd")}) {
            QFile file(dir.path() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name == "preferences.json" ? R"({"a": 1})" : "{}");
            file.close();
            QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ReadOther));
        }
        QVERIFY(PreferencesStore::openAt(path).ok);
        // Only preferences.json.Ab12Cd, the leftover of this store's file, is removed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{"other.json.Ab12Cd", "preferences.json",
                              "preferences.json.unreadable-20250101-000000-000"}));
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // The mask 0xf0ff keeps the owner, group and other bits and drops the 0x0f00 user bits
        // that Qt reports for the current user; the existing file has lost its read-by-others bit.
        QCOMPARE(QFile::permissions(path) & 0xf0ff, ownerOnly); // owner, group, others
        QFile::remove(path);
        // A file newly created by a write must also be owner-only.
        PreferencesStore::setBool("b", true);
        QCOMPARE(QFile::permissions(path) & 0xf0ff, ownerOnly); // owner, group, others
    }

    // Several keys in one write: a failure leaves all of them as they were.
    void severalKeysAreWrittenTogether()
    {
        PreferencesFixture fixture;
        PreferencesStore::setString("gone", "x");
        // setValues stores the pairs and removes the listed keys in a single write.
        PreferencesStore::setValues({{"a", 1}, {"b", "two"}}, {"gone"});
        const QJsonObject written = QJsonDocument::fromJson(fixture.fileContent()).object();
        QCOMPARE(written, (QJsonObject{{"a", 1}, {"b", "two"}}));

        PreferencesStore::setWriteHook([](QSaveFile &, const QByteArray &) { return -1; });
        const auto restore = qScopeGuard([] { PreferencesStore::setWriteHook({}); });
        QVERIFY_THROWS_EXCEPTION(PreferencesError,
                                 PreferencesStore::setValues({{"a", 2}, {"c", true}}, {"b"}));
        // With every write refused, the file keeps the earlier contents and no part of the batch
        // is applied.
        QCOMPARE(QJsonDocument::fromJson(fixture.fileContent()).object(), written);
        QCOMPARE(PreferencesStore::value("a"), QJsonValue(1));
        QVERIFY(!PreferencesStore::contains("c"));
    }

private:
    // Returns an empty array when the file cannot be opened, so a missing file compares as empty.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TAMSEL_TEST(PreferencesStoreTest)
#include "preferences_store_test.moc"
