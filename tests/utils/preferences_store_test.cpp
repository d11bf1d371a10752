#include "support/preferences_fixture.h"
#include "support/test_registry.h"

#include "utils/preferences_store.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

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

        QVERIFY(PreferencesStore::openAt(fixture.path()).ok);
        QCOMPARE(PreferencesStore::getBool("flag"), std::optional<bool>(true));
        QCOMPARE(PreferencesStore::getInt("count"), std::optional<qint64>(3));
        QCOMPARE(PreferencesStore::getDouble("ratio"), std::optional<double>(0.5));
        QCOMPARE(PreferencesStore::getString("name"), std::optional<QString>("山田"));
        QCOMPARE(PreferencesStore::getStringList("list"), std::optional<QStringList>({"a", "b"}));
    }

    void missingOrMistypedValuesReadAsAbsent()
    {
        PreferencesFixture fixture(R"({"flag": "yes", "count": 2.5, "list": ["a", 1], "name": 7})");
        QVERIFY(fixture.result.ok);
        QVERIFY(!PreferencesStore::getBool("flag"));
        QVERIFY(!PreferencesStore::getInt("count"));
        QVERIFY(!PreferencesStore::getStringList("list"));
        QVERIFY(!PreferencesStore::getString("name"));
        QVERIFY(!PreferencesStore::getBool("absent"));
        QVERIFY(PreferencesStore::contains("flag"));
    }

    void removingAKeyDropsItFromTheFile()
    {
        PreferencesFixture fixture;
        PreferencesStore::setString("token_like", "x");
        PreferencesStore::remove("token_like");
        PreferencesStore::remove("never_there");
        QVERIFY(!QJsonDocument::fromJson(fixture.fileContent()).object().contains("token_like"));
    }

    void corruptFileIsMovedAsideNotOverwritten()
    {
        const QByteArray corrupt = "{ this is not json";
        PreferencesFixture fixture(corrupt);
        QVERIFY(fixture.result.ok);
        QVERIFY(!fixture.result.movedAsidePath.isEmpty());
        QFile aside(fixture.result.movedAsidePath);
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), corrupt);
        QVERIFY(PreferencesStore::keys().isEmpty());
        PreferencesStore::setBool("fresh", true);
        QVERIFY(QFile::exists(fixture.result.movedAsidePath));
    }

    void aJsonArrayIsNotAPreferencesFile()
    {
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
        QVERIFY_THROWS_EXCEPTION(PreferencesError, PreferencesStore::setString("name", "after"));
        QCOMPARE(PreferencesStore::getString("name"), std::optional<QString>("before"));
        QFile::remove(fixture.folder());
    }
};

TAMSEL_TEST(PreferencesStoreTest)
#include "preferences_store_test.moc"
