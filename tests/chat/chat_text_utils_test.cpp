#include "support/test_registry.h"

#include "chat/attachment_util.h"
#include "chat/message_avatar.h"
#include "chat/phone_extract.h"
#include "chat/room_avatar_url.h"
#include "chat/sticker_util.h"

#include <QJsonObject>
#include <QTest>

namespace {

// "<start>:<raw>:<normalized>" per match, joined by " | ".
QString describe(const QList<PhoneNumberMatch> &matches)
{
    QStringList parts;
    for (const PhoneNumberMatch &match : matches) {
        QString part =
                QStringLiteral("%1:%2:%3").arg(match.start()).arg(match.raw(), match.normalized());
        // The end is printed only when it differs from start plus raw length; for "03-1234-5678"
        // at 3 the end is 15, so nothing is added.
        if (match.end() != match.start() + match.raw().size())
            part += QStringLiteral(" (end %1)").arg(match.end());
        parts.append(part);
    }
    // No matches give an empty string, which every row without a number expects.
    return parts.join(QStringLiteral(" | "));
}

// "<none>" marks an absent field in the tables.
std::optional<QString> field(const QString &value)
{
    // Only this exact marker means absent; an empty string stays a present, empty value, which the
    // row about an empty name relies on.
    if (value == QLatin1String("<none>"))
        return std::nullopt;
    return value;
}

} // namespace

// The pure helpers the chat views share: numbers to call in a text, attachment kinds, sticker
// messages, the webhook avatar and the room icon URL.
class ChatTextUtilsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsTelephoneNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");

        // The start counts "電話は" as three units, and the normalized form keeps only the digits.
        QTest::newRow("hyphens, inside Japanese text") << "電話は03-1234-5678まで"
                                                       << "3:03-1234-5678:0312345678";
        QTest::newRow("ASCII blanks") << "090 1234 5678"
                                      << "0:090 1234 5678:09012345678";
        // U+3000 separators are accepted like ASCII blanks and are kept in the raw text.
        QTest::newRow("ideographic spaces") << "携帯090\u30001234\u30005678"
                                            << "2:090\u30001234\u30005678:09012345678";
        QTest::newRow("free dial, ten digits") << "0120-123-456"
                                               << "0:0120-123-456:0120123456";
        QTest::newRow("13 characters, 11 digits") << "03-1234-56789"
                                                  << "0:03-1234-56789:03123456789";
        QTest::newRow("two numbers, in text order")
                << "本社 03-1234-5678、携帯 090-1111-2222"
                << "3:03-1234-5678:0312345678 | 19:090-1111-2222:09011112222";
        // The emoji is a surrogate pair of two UTF-16 units, so the number starts at 2.
        QTest::newRow("offsets count UTF-16 units") << "😀03-1234-5678"
                                                    << "2:03-1234-5678:0312345678";
        // The leading run holds only six digits and is dropped, yet the scan still reaches the
        // real number at 12, after eleven characters and a blank.
        QTest::newRow("a dropped candidate hides no later number") << "0-1-2-3-4-5 03-1234-5678"
                                                                   << "12:03-1234-5678:0312345678";
        QTest::newRow("empty text") << ""
                                    << "";
        // Nine digits are too few and sixteen too many, while the ten- and eleven-digit rows above
        // pass.
        QTest::newRow("nine digits") << "012345678"
                                     << "";
        QTest::newRow("16 digits") << "0123456789012345"
                                   << "";
        QTest::newRow("right after a hyphen") << "12-0312345678"
                                              << "";
        QTest::newRow("followed by a hyphen") << "0312345678-"
                                              << "";
        // Only ASCII digits and hyphens are read, so full-width forms give no match.
        QTest::newRow("full-width digits") << "０３−１２３４−５６７８"
                                           << "";
        QTest::newRow("full-width hyphens") << "03－1234－5678"
                                            << "";
        // Every match in these rows starts with 0.
        QTest::newRow("no leading 0") << "3-1234-56789"
                                      << "";
    }

    void findsTelephoneNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QString, found);
        QCOMPARE(describe(extractPhoneNumbers(text)), found);
    }

    void tellsAttachmentKinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<bool>("renderable");

        const QString none = QStringLiteral("<none>");
        // In these rows renderable is true exactly when the path or the URL is non-empty, and an
        // image also needs a non-empty path.
        QTest::newRow("image by type without a path is a file")
                << "image"
                << "写真.png" << none << "https://hub/s/写真.png" << false << false << true;
        QTest::newRow("image by type") << "image" << none << "chat/1/blob"
                                       << "" << true << false << true;
        // The extension check ignores case.
        QTest::newRow("image by the path's extension, any case")
                << "file" << none << "chat/1/PHOTO.JPG"
                << "" << true << false << true;
        // The name's extension is used before the path's.
        QTest::newRow("the name wins over the path") << "file"
                                                     << "メモ.txt"
                                                     << "chat/1/a.png"
                                                     << "" << false << false << true;
        QTest::newRow("webp by name") << "<none>"
                                      << "a.WebP"
                                      << "chat/1/a"
                                      << "" << true << false << true;
        QTest::newRow("empty path is no image") << "image"
                                                << "a.png"
                                                << ""
                                                << "" << false << false << false;
        QTest::newRow("PDF by name, any type")
                << "file"
                << "REPORT.PDF" << none << "https://hub/x" << false << true << true;
        QTest::newRow("PDF by type") << "pdf"
                                     << "見積書" << none << "" << false << true << false;
        // Without a name, the URL's ending is checked, again ignoring case.
        QTest::newRow("PDF by the URL without a name")
                << none << none << none << "https://hub/s/見積書.Pdf" << false << true << true;
        // A present but empty name is used as it is, so the URL's ".pdf" is not consulted.
        QTest::newRow("an empty name is not replaced by the URL")
                << none << "" << none << "https://hub/s/a.pdf" << false << false << true;
    }

    void tellsAttachmentKinds()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, url);
        // The fourth field stays absent in every row.
        const Attachment attachment(url, field(path), field(name), std::nullopt, field(type));
        QFETCH(bool, image);
        QCOMPARE(attachmentIsImage(attachment), image);
        QFETCH(bool, pdf);
        QCOMPARE(attachmentIsPdf(attachment), pdf);
        QFETCH(bool, renderable);
        QCOMPARE(attachmentIsRenderable(attachment), renderable);
    }

    void recognisesStickers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sticker");

        QTest::newRow("thumbs up") << "👍" << true;
        // A skin-tone modifier, a flag's two regional indicators, a ZWJ family and a variation
        // selector each still make one sticker.
        QTest::newRow("with a skin tone") << "👍🏽" << true;
        QTest::newRow("a flag") << "🇯🇵" << true;
        QTest::newRow("a family joined by ZWJ") << "👨‍👩‍👧‍👦" << true;
        QTest::newRow("with a variation selector") << "❤️" << true;
        // Blanks around the emoji, ideographic ones and newlines included, are trimmed first.
        QTest::newRow("blanks around, ideographic too") << " 👍\u3000\n" << true;
        // Two emoji, even two flags, are not a sticker.
        QTest::newRow("two thumbs") << "👍👍" << false;
        QTest::newRow("two flags") << "🇯🇵🇺🇸" << false;
        QTest::newRow("emoji and text") << "👍了解" << false;
        QTest::newRow("a letter") << "a" << false;
        QTest::newRow("a digit") << "1" << false;
        // A keycap sequence, a digit followed by U+FE0F and U+20E3, is not a sticker.
        QTest::newRow("a keycap") << "1\uFE0F\u20E3" << false;
        QTest::newRow("a kanji") << "了" << false;
        // Text made only of blanks trims to nothing and is refused like empty text.
        QTest::newRow("only blanks") << " \u3000 " << false;
        QTest::newRow("empty") << "" << false;
    }

    void recognisesStickers()
    {
        QFETCH(QString, text);
        QFETCH(bool, sticker);
        QCOMPARE(isStickerContent(text), sticker);
    }

    void choosesTheWebhookAvatar_data()
    {
        QTest::addColumn<QString>("senderType");
        QTest::addColumn<QJsonValue>("avatarUrl");
        QTest::addColumn<bool>("flavorAvatar");

        // For a webhook, a path on the hub still takes the flavor avatar, and only an http or
        // https URL, in either case, is used instead.
        QTest::newRow("webhook, hub path") << "webhook" << QJsonValue("/storage/bot.png") << true;
        QTest::newRow("webhook, upper-case HTTPS")
                << "webhook" << QJsonValue("HTTPS://cdn.example.jp/bot.png") << false;
        QTest::newRow("webhook, http")
                << "webhook" << QJsonValue("http://example.jp/b.png") << false;
        // No URL, an empty one or a data URL all fall back to the flavor avatar.
        QTest::newRow("webhook, no URL") << "webhook" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("webhook, empty URL") << "webhook" << QJsonValue("") << true;
        QTest::newRow("webhook, data URL")
                << "webhook" << QJsonValue("data:image/png;base64,AA") << true;
        // Other sender types do not take it here, with or without a URL.
        QTest::newRow("user without URL") << "user" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("system with a path") << "system" << QJsonValue("/storage/x.png") << false;
    }

    void choosesTheWebhookAvatar()
    {
        QFETCH(QString, senderType);
        QFETCH(QJsonValue, avatarUrl);
        QFETCH(bool, flavorAvatar);
        // Only sender_type and sender_avatar_url change between rows, while the id, user_id 0 and
        // the content stay fixed.
        const Message message = Message::fromJson(QJsonObject{{"id", 301},
                                                              {"user_id", 0},
                                                              {"content", "通知です"},
                                                              {"sender_type", senderType},
                                                              {"sender_avatar_url", avatarUrl}});
        QCOMPARE(botMessageUsesFlavorAvatar(message), flavorAvatar);
    }

    void bustsTheRoomIconCache_data()
    {
        QTest::addColumn<QJsonValue>("iconUrl");
        QTest::addColumn<QString>("updatedAt");
        QTest::addColumn<QString>("url"); // "<none>": no icon

        // updated_at is appended as the "v" query value and percent-encoded, so a change to the
        // room gives a new URL; the colons become %3A.
        QTest::newRow("icon and time")
                << QJsonValue("https://hub.example.jp/storage/icons/12.png")
                << "2024-05-01T10:15:00.000000Z"
                << "https://hub.example.jp/storage/icons/12.png?v=2024-05-01T10%3A15%3A00.000000Z";
        // A plus sign becomes %2B and a blank %20, so neither is read back as the other.
        QTest::newRow("blanks and plus signs are encoded")
                << QJsonValue("https://hub/i.png") << "2024-05-01 10:15:00+09:00"
                << "https://hub/i.png?v=2024-05-01%2010%3A15%3A00%2B09%3A00";
        // An empty time still adds "?v=".
        QTest::newRow("no time") << QJsonValue("https://hub/i.png") << ""
                                 << "https://hub/i.png?v=";
        // A null or empty icon gives no URL, whatever the time.
        QTest::newRow("no icon") << QJsonValue(QJsonValue::Null) << "2024-05-01"
                                 << "<none>";
        QTest::newRow("empty icon") << QJsonValue("") << "2024-05-01"
                                    << "<none>";
    }

    void bustsTheRoomIconCache()
    {
        QFETCH(QJsonValue, iconUrl);
        QFETCH(QString, updatedAt);
        QFETCH(QString, url);
        const ChatRoom room = ChatRoom::fromJson(QJsonObject{
                {"id", 12}, {"name", "営業部"}, {"icon_url", iconUrl}, {"updated_at", updatedAt}});
        QCOMPARE(roomListIconUrl(room).value_or(QStringLiteral("<none>")), url);
    }
};

TAMSEL_TEST(ChatTextUtilsTest)
#include "chat_text_utils_test.moc"
