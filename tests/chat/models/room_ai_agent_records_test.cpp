/*
 * Checks how RoomAiAgentConfig reads the hub's JSON, including its defaults and how it handles
 * values of the wrong kind. It also checks the exact save body that
 * RoomAiAgentSettings::toRequestJson builds and how RoomAiAgentSaveResult reads a save answer.
 * Config rows name one aspect, which aspectOf renders as text, or "error" when fromJson throws,
 * and QTEST compares that text with the row. Save-body rows carry whole settings objects as a
 * column, which is why the type is declared as a metatype.
 */
#include "chat/models/room_ai_agent_config.h"
#include "chat/models/room_ai_agent_save_result.h"

#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

namespace {

QJsonObject parsed(const QByteArray &text)
{
    // Text that does not parse to an object yields an empty QJsonObject, since
    // QJsonDocument::object() returns an empty object for anything that is not an object.
    return QJsonDocument::fromJson(text).object();
}

// A config read from a JSON text, or "error" when it fails.
std::optional<RoomAiAgentConfig> configOf(const QByteArray &text)
{
    try {
        return RoomAiAgentConfig::fromJson(parsed(text), text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// One aspect of a config as a text, e.g. "limits" as "5/0/0/0".
QString aspectOf(const RoomAiAgentConfig &config, const QString &aspect)
{
    const RoomAiAgentSettings &s = config.settings();
    const RoomAiAgentCaptureLimits &l = config.captureLimits();
    // Only the list aspects fill parts, since the single-value aspects return early. An unknown
    // aspect name falls through to an empty text.
    QStringList parts;
    if (aspect == QLatin1String("provisioned"))
        return config.provisioned() ? QStringLiteral("true") : QStringLiteral("false");
    // The four limits are joined in the order fields/purposes/purposeFields/total.
    if (aspect == QLatin1String("limits"))
        return QStringLiteral("%1/%2/%3/%4")
                .arg(l.fields())
                .arg(l.purposes())
                .arg(l.purposeFields())
                .arg(l.total());
    if (aspect == QLatin1String("fields"))
        return s.captureFields().join(QLatin1Char(','));
    if (aspect == QLatin1String("texts"))
        return QStringLiteral("%1|%2|%3")
                .arg(s.systemPrompt(), s.language(), config.defaultFirstMessage());
    if (aspect == QLatin1String("columns"))
        return s.dataSourceSearchColumns().join(QLatin1Char(',')) + QLatin1Char('/')
                + s.dataSourceDisplayColumns().join(QLatin1Char(','));
    // Each purpose renders as its name, a colon, and its comma-joined fields; several purposes are
    // joined with ";".
    if (aspect == QLatin1String("purposes"))
        for (const RoomAiAgentPurpose &p : s.capturePurposes())
            parts.append(p.name() + QLatin1Char(':') + p.fields().join(QLatin1Char(',')));
    if (aspect == QLatin1String("presets"))
        for (const auto &[key, preset] : config.presetTemplates())
            parts.append(key + QLatin1Char(':') + preset.label());
    if (aspect == QLatin1String("samples"))
        for (const auto &[key, purposes] : config.captureSamples())
            parts.append(key + QLatin1Char(':') + QString::number(purposes.size()));
    if (aspect == QLatin1String("voices"))
        for (const RoomAiAgentVoice &v : config.voices())
            parts.append(v.voiceId() + QLatin1Char(':') + v.name() + QLatin1Char(':')
                         + v.previewUrl());
    return parts.join(QLatin1Char(';'));
}

// Builds settings that differ from the defaults only in the data source, so the save-body rows
// isolate how the URL decides whether column lists are sent.
RoomAiAgentSettings settingsWith(QString url, QString label, QStringList search,
                                 QStringList display)
{
    RoomAiAgentSettings::Fields fields;
    fields.dataSourceUrl = std::move(url);
    fields.dataSourceLabel = std::move(label);
    fields.dataSourceSearchColumns = std::move(search);
    fields.dataSourceDisplayColumns = std::move(display);
    return RoomAiAgentSettings(fields);
}

} // namespace

// Lets RoomAiAgentSettings serve as a QTest column type and be used with QFETCH.
Q_DECLARE_METATYPE(RoomAiAgentSettings)

// The AI agent's records as the hub writes them, and the body of a save.
class RoomAiAgentRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty object must equal default-constructed settings: language "ja", no preset, no
    // capture fields, voices or samples, and all four limits at zero.
    void anEmptyObjectGivesEveryDefault()
    {
        const RoomAiAgentConfig config = RoomAiAgentConfig::fromJson(QJsonObject());
        QCOMPARE(config.settings(), RoomAiAgentSettings());
        QCOMPARE(config.settings().language(), QStringLiteral("ja"));
        QVERIFY(!config.settings().preset());
        QVERIFY(config.settings().captureFields().isEmpty());
        QVERIFY(config.voices().isEmpty());
        QVERIFY(config.defaultFirstMessage().isEmpty() && config.defaultClosingMessage().isEmpty());
        QVERIFY(!config.provisioned());
        QVERIFY(config.presetTemplates().isEmpty() && config.captureSamples().isEmpty());
        QCOMPARE(config.captureLimits(), RoomAiAgentCaptureLimits(0, 0, 0, 0));
    }

    void readsTheHubsValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<QString>("shown"); // the aspect read, "error" for a failure
        // provisioned is set only by a JSON true; the text "true" reads false.
        QTest::newRow("provisioned as the text true")
                << QByteArray(R"({"provisioned":"true"})") << "provisioned"
                << "false";
        QTest::newRow("provisioned true") << QByteArray(R"({"provisioned":true})") << "provisioned"
                                          << "true";
        // A fractional limit is cut to a whole number (5.9 gives 5) and a null one gives 0, but a
        // limit given as text makes the parse throw.
        QTest::newRow("limits cut to whole numbers")
                << QByteArray(R"({"capture_limits":{"fields":5.9,"total":null}})") << "limits"
                << "5/0/0/0";
        QTest::newRow("a limit as text")
                << QByteArray(R"({"capture_limits":{"fields":"5"}})") << "limits"
                << "error";
        // Empty items are dropped and numbers are kept by their text form, so ["お名前","",3] becomes
        // "お名前,3".
        QTest::newRow("empty items dropped, numbers as text")
                << QByteArray(R"({"settings":{"capture_fields":["お名前","",3]}})") << "fields"
                << "お名前,3";
        // A purpose that is not an object is dropped, and a purpose without a name shows an empty
        // name before the colon.
        QTest::newRow("purposes that are not objects dropped")
                << QByteArray(R"({"settings":{"capture_purposes":[{"fields":["住所"]},"予約"]}})")
                << "purposes"
                << ":住所";
        // Settings given as a list rather than an object make the parse throw.
        QTest::newRow("settings as a list") << QByteArray(R"({"settings":[]})") << "fields"
                                            << "error";
        // A number or a boolean is read by its text form, and a null language falls back to "ja".
        QTest::newRow("texts of any kind")
                << QByteArray(R"({"settings":{"system_prompt":12,"language":null},)"
                              R"("default_first_message":true})")
                << "texts"
                << "12|ja|true";
        // The expected text keeps the hub's key order rather than sorting it, and a null preset
        // yields a preset with an empty label.
        QTest::newRow("presets in the hub's order, a null one with defaults")
                << QByteArray(R"({"preset_templates":{"reservation":{"label":"予約受付"},)"
                              R"("inquiry":null,"delivery":{"label":"配送"}}})")
                << "presets"
                << "reservation:予約受付;inquiry:;delivery:配送";
        // A null sample list counts 0 and non-object items are dropped, so "b" keeps 1 of its 2
        // items; the keys stay in the order b, a.
        QTest::newRow("samples: null empty, non-objects dropped")
                << QByteArray(R"({"capture_samples":{"b":[{"name":"資料請求"},1],"a":null}})")
                << "samples"
                << "b:1;a:0";
        // A numeric voice id is read as text, a missing preview URL is empty, and a non-object
        // voice is dropped.
        QTest::newRow("voices that are not objects dropped")
                << QByteArray(R"({"voices":[{"voice_id":7,"name":"さくら"},"x"]})") << "voices"
                << "7:さくら:";
        // The columns are read from the nested search and display lists; the empty search item is
        // dropped and a null display gives an empty list.
        QTest::newRow("columns read from their object")
                << QByteArray(R"({"settings":{"data_source_columns":{"search":["日付",""],)"
                              R"("display":null}}})")
                << "columns"
                << "日付/";
    }

    void readsTheHubsValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, aspect);
        const std::optional<RoomAiAgentConfig> config = configOf(json);
        // QTEST compares the rendered aspect with the row's "shown" column.
        QTEST(config ? aspectOf(*config, aspect) : QStringLiteral("error"), "shown");
    }

    void buildsTheSaveBody_data()
    {
        QTest::addColumn<RoomAiAgentSettings>("settings");
        QTest::addColumn<QByteArray>("body");
        // The keys follow a fixed order. An empty knowledge URL, voice, data source URL and label
        // are written as null, while the empty texts are written as "".
        QTest::newRow("defaults: empty addresses and voice as null")
                << RoomAiAgentSettings()
                << QByteArray(R"({"preset":null,"system_prompt":"","first_message":"",)"
                              R"("closing_message":"","language":"ja","knowledge_url":null,)"
                              R"("capture_fields":[],"capture_purposes":[],"voice_id":null,)"
                              R"("data_source_url":null,"data_source_label":null})");
        // Without a data source URL, data_source_columns is left out even though both column lists
        // are set, while the label is still sent.
        QTest::newRow("no columns without a sheet address")
                << settingsWith("", "予約の空き枠", {"日付"}, {"空き"})
                << QByteArray(R"({"preset":null,"system_prompt":"","first_message":"",)"
                              R"("closing_message":"","language":"ja","knowledge_url":null,)"
                              R"("capture_fields":[],"capture_purposes":[],"voice_id":null,)"
                              R"("data_source_url":null,"data_source_label":"予約の空き枠"})");
        // With a URL, both column lists are sent even when they are empty, and an empty label
        // becomes null.
        QTest::newRow("a sheet address always sends both column lists")
                << settingsWith("https://docs.example.jp/pub.csv", "", {}, {})
                << QByteArray(R"({"preset":null,"system_prompt":"","first_message":"",)"
                              R"("closing_message":"","language":"ja","knowledge_url":null,)"
                              R"("capture_fields":[],"capture_purposes":[],"voice_id":null,)"
                              R"("data_source_url":"https://docs.example.jp/pub.csv",)"
                              R"("data_source_label":null,)"
                              R"("data_source_columns":{"search":[],"display":[]}})");
        // The language is left unset here, so the body still carries the default "ja".
        RoomAiAgentSettings::Fields full;
        full.preset = QStringLiteral("reservation");
        full.systemPrompt = QStringLiteral("予約受付です。");
        full.firstMessage = QStringLiteral("お電話ありがとうございます。");
        full.closingMessage = QStringLiteral("失礼いたします。");
        full.knowledgeUrl = QStringLiteral("https://aoba.example.jp/faq");
        full.captureFields = QStringList{QStringLiteral("お名前")};
        full.capturePurposes = {RoomAiAgentPurpose(
                QStringLiteral("予約"), {QStringLiteral("日時"), QStringLiteral("人数")})};
        full.voiceId = QStringLiteral("v-sakura");
        QTest::newRow("every part in the hub's order")
                << RoomAiAgentSettings(full)
                << QByteArray(R"({"preset":"reservation","system_prompt":"予約受付です。",)"
                              R"("first_message":"お電話ありがとうございます。",)"
                              R"("closing_message":"失礼いたします。","language":"ja",)"
                              R"("knowledge_url":"https://aoba.example.jp/faq",)"
                              R"("capture_fields":["お名前"],)"
                              R"("capture_purposes":[{"name":"予約","fields":["日時","人数"]}],)"
                              R"("voice_id":"v-sakura","data_source_url":null,)"
                              R"("data_source_label":null})");
    }

    void buildsTheSaveBody()
    {
        QFETCH(RoomAiAgentSettings, settings);
        // The built body is compared with the row's bytes, so any difference in key order or in a
        // value fails the row.
        QTEST(settings.toRequestJson().toJson(), "body");
    }

    void readsASaveAnswer_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QString>("prompt");
        // synced is set only by a JSON true, and a missing message reads as empty text.
        QTest::newRow("synced alone") << QByteArray(R"({"synced":true})") << "" << true << "";
        // Null settings read as defaults, so the system prompt is empty; the text "true" does not
        // set synced.
        QTest::newRow("synced as text, null settings")
                << QByteArray(R"({"synced":"true","message":"同期待ちです","settings":null})")
                << "同期待ちです" << false << "";
        QTest::newRow("settings returned")
                << QByteArray(R"({"synced":false,"settings":{"system_prompt":"受付です"}})") << ""
                << false << "受付です";
    }

    void readsASaveAnswer()
    {
        QFETCH(QByteArray, json);
        // message, synced and settings are read here as public members of the result.
        const RoomAiAgentSaveResult result = RoomAiAgentSaveResult::fromJson(parsed(json));
        QTEST(result.message, "message");
        QTEST(result.synced, "synced");
        QTEST(result.settings.systemPrompt(), "prompt");
    }
};

TAMSEL_TEST(RoomAiAgentRecordsTest)
#include "room_ai_agent_records_test.moc"
