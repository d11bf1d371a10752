#include "engine_argument_schema.h"
#include "support/advanced_settings_sample.h"
#include "support/test_registry.h"

#include "sip/advanced_settings.h"
#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <utility>

namespace {

// Converts to any member's type, so that an aggregate's members can be counted.
struct AnyMember
{
    template<typename T>
    operator T() const;
};

// How many members the aggregate has: the most values it can be brace-initialized with.
template<typename T, typename... Members>
constexpr int memberCount()
{
    if constexpr (requires { T{std::declval<Members>()..., AnyMember{}}; })
        return memberCount<T, Members..., AnyMember>();
    else
        return int(sizeof...(Members));
}

enum class Form { stored, hub };

QJsonObject written(const AdvancedSettings &settings, Form form)
{
    OrderedJsonObject json;
    if (form == Form::stored)
        settings.writeJson(json);
    else
        settings.writeHubJson(json);
    return json.toObject();
}

AdvancedSettings read(const QJsonObject &json, Form form)
{
    return form == Form::stored ? AdvancedSettings::fromJson(json)
                                : AdvancedSettings::fromHubJson(json);
}

} // namespace

Q_DECLARE_METATYPE(Form)

// The technical settings' key table against every place that reads a setting: each member has
// a row, each row's value comes back alone through both JSON readers, and the fuzz target's
// engine schema reads each row's engine argument in every method that carries it. (The
// engine's own reader: EngineInputTest::everyTechnicalSettingIsReadByTheEngine.)
class AdvancedSettingsKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A member without a row would be written nowhere; a row whose sample value is the default
    // would prove nothing below.
    void everyMemberHasARowAndASample()
    {
        const QList<AdvancedSettings::Key> &keys = AdvancedSettings::keys();
        QCOMPARE(keys.size(), memberCount<AdvancedSettings>());
        const AdvancedSettings defaults;
        const AdvancedSettings sample = advancedSettingsSample();
        QSet<QString> stored, hub, engine;
        for (const AdvancedSettings::Key &key : keys) {
            QVERIFY2(key.value(sample) != key.value(defaults),
                     qPrintable(QString("the sample keeps the default of ") + key.storedKey));
            stored.insert(key.storedKey);
            hub.insert(key.hubKey);
            engine.insert(key.engineKey);
        }
        QCOMPARE(stored.size(), keys.size());
        QCOMPARE(hub.size(), keys.size());
        QCOMPARE(engine.size(), keys.size());
    }

    // The names already in stored files, on the hub and in the engine's arguments never change:
    // the key table starts with these rows, in this order (the JSON forms are written in it),
    // and a new setting is a row after them. The tests that pin whole records and engine calls
    // take the rest from the table.
    void theSettingsAlreadyStoredKeepTheirNames()
    {
        using Part = AdvancedSettings::EnginePart;
        struct Named
        {
            const char *stored;
            const char *hub;
            const char *engine;
            Part part;
        };
        const QList<Named> known = {
                {"allowBadCert", "allow_bad_cert", "allowBadCert", Part::line},
                {"keepAliveMethod", "keep_alive_method", "keepAliveMethod", Part::account},
                {"keepAliveInterval", "keep_alive_interval", "keepAliveInterval", Part::account},
                {"dtmfMode", "dtmf_mode", "dtmfMode", Part::core},
                {"codecs", "codecs", "codecs", Part::core},
        };
        const QList<AdvancedSettings::Key> &keys = AdvancedSettings::keys();
        QVERIFY(keys.size() >= known.size());
        for (qsizetype row = 0; row < known.size(); ++row) {
            QCOMPARE(keys.at(row).storedKey, known.at(row).stored);
            QCOMPARE(keys.at(row).hubKey, known.at(row).hub);
            QCOMPARE(keys.at(row).engineKey, known.at(row).engine);
            QVERIFY2(keys.at(row).enginePart == known.at(row).part, known.at(row).stored);
        }
    }

    // One setting changed in the written JSON, the others at their defaults: the reader gives
    // that setting back and leaves the others alone. A setting that a reader skips comes back
    // as its default, and its row fails.
    void eachSettingComesBackAloneFromEachForm_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<Form>("form");
        const QList<AdvancedSettings::Key> &keys = AdvancedSettings::keys();
        for (int row = 0; row < keys.size(); ++row) {
            QTest::addRow("%s, stored account", keys.at(row).storedKey) << row << Form::stored;
            QTest::addRow("%s, hub record", keys.at(row).hubKey) << row << Form::hub;
        }
    }

    void eachSettingComesBackAloneFromEachForm()
    {
        QFETCH(int, row);
        QFETCH(Form, form);
        const QList<AdvancedSettings::Key> &keys = AdvancedSettings::keys();
        const AdvancedSettings::Key &changed = keys.at(row);
        const AdvancedSettings defaults;
        const AdvancedSettings sample = advancedSettingsSample();
        const QString jsonKey = form == Form::stored ? changed.storedKey : changed.hubKey;
        QJsonObject json = written(defaults, form);
        QVERIFY2(json.contains(jsonKey), qPrintable(jsonKey + " is not written"));
        json.insert(jsonKey, written(sample, form).value(jsonKey));
        const AdvancedSettings back = read(json, form);
        QCOMPARE(changed.value(back), changed.value(sample));
        for (const AdvancedSettings::Key &other : keys) {
            if (&other != &changed)
                QVERIFY2(other.value(back) == other.value(defaults), other.storedKey);
        }
    }

    // All of them at once, the way a save or a sync pass carries them.
    void allSettingsComeBackTogether_data()
    {
        QTest::addColumn<Form>("form");
        QTest::newRow("stored account") << Form::stored;
        QTest::newRow("hub record") << Form::hub;
    }

    void allSettingsComeBackTogether()
    {
        QFETCH(Form, form);
        const AdvancedSettings sample = advancedSettingsSample();
        QCOMPARE(read(written(sample, form), form), sample);
    }

    // The fuzz target reads the engine's arguments by its own schema: a setting missing there
    // would never be fuzzed.
    void theFuzzSchemaReadsEverySetting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("method");
        for (const AdvancedSettings::Key &key : AdvancedSettings::keys()) {
            for (const QString &method : engineMethodsOf(key.enginePart))
                QTest::addRow("%s, %s", key.engineKey, qPrintable(method))
                        << key.engineKey << method;
        }
    }

    void theFuzzSchemaReadsEverySetting()
    {
        QFETCH(QString, key);
        QFETCH(QString, method);
        const auto &methods = EngineArgumentSchema::methods();
        const auto schema = std::find_if(methods.cbegin(), methods.cend(), [&](const auto &m) {
            return method == QLatin1String(m.name);
        });
        QVERIFY2(schema != methods.cend(), qPrintable(method + " is not in the schema"));
        QVERIFY(std::any_of(schema->keys.cbegin(), schema->keys.cend(),
                            [&](const auto &k) { return key == QLatin1String(k.name); }));
    }
};

TAMSEL_TEST(AdvancedSettingsKeysTest)
#include "advanced_settings_keys_test.moc"
