/*
 * Checks how message text is split. findMentions returns the ranges of @-mentions for a given
 * member list. spans cuts the whole text into plain, mention, phone and link pieces. Each helper
 * turns the returned ranges into a compact string, so that a table row can state its expected
 * result on one line.
 */
#include "support/test_registry.h"

#include "chat/widgets/mention_text.h"

#include <QTest>

namespace {

// "[<mentioned text>]" per mention, in order.
QString describeMentions(const QString &text, const QList<MentionText::Range> &mentions)
{
    QString out;
    // Each range includes start and excludes end, so end - start is its length.
    for (const MentionText::Range &range : mentions)
        out += QLatin1Char('[') + text.mid(range.start, range.end - range.start) + QLatin1Char(']');
    return out;
}

// The text with each span marked by its kind: "@[..]" a mention, "#[..>target]" a number,
// "~[..]" a link; plain text as it stands.
QString describeSpans(const QString &text, const QList<MentionText::Span> &spans)
{
    QString out;
    for (const MentionText::Span &span : spans) {
        const QString part = text.mid(span.start, span.end - span.start);
        switch (span.kind) {
        case MentionText::Span::Kind::plain:
            out += part;
            break;
        case MentionText::Span::Kind::mention:
            out += QStringLiteral("@[") + part + QLatin1Char(']');
            break;
        case MentionText::Span::Kind::phone:
            // A phone span also carries the number to dial, written here after ">".
            out += QStringLiteral("#[") + part + QLatin1Char('>') + span.target + QLatin1Char(']');
            break;
        case MentionText::Span::Kind::link:
            out += QStringLiteral("~[") + part + QLatin1Char(']');
            break;
        }
    }
    return out;
}

} // namespace

// Which parts of a message text are mentions, numbers to call and links.
class MentionTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsMentions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("mentions");

        const QStringList taro = {QStringLiteral("Taro")};
        const QStringList both = {QStringLiteral("Taro"), QStringLiteral("Taro Yamada")};
        // @all counts only in lower case and only when no Latin letter or underscore follows; a
        // space, a full stop, the end of the text or Japanese text all end it.
        QTest::newRow("@all at the end") << "連絡です @all" << QStringList() << "[@all]";
        QTest::newRow("@all and a space") << "@all 確認して" << QStringList() << "[@all]";
        QTest::newRow("@all and a full stop") << "@all." << QStringList() << "[@all]";
        QTest::newRow("@all before Japanese") << "@allです" << QStringList() << "[@all]";
        QTest::newRow("@allow is no @all") << "@allow" << QStringList() << "";
        QTest::newRow("@all_ is no @all") << "@all_team" << QStringList() << "";
        QTest::newRow("@All is no @all") << "@All @ALL" << QStringList() << "";
        // Member names match as prefixes with no boundary required after them: member "allo" takes
        // "@allo" out of "@allow", and "@Taroo" gives "@Taro".
        QTest::newRow("@allow with a member allo")
                << "@allow" << QStringList{QStringLiteral("allo")} << "[@allo]";
        // When two member names both match, the longer one wins whatever the order of the member
        // list.
        QTest::newRow("longer name wins") << "@Taro Yamada さん" << both << "[@Taro Yamada]";
        QTest::newRow("longer name wins in any order")
                << "@Taro Yamada" << QStringList{both.at(1), both.at(0)} << "[@Taro Yamada]";
        QTest::newRow("@Taroo leaves the last letter") << "@Taroo" << taro << "[@Taro]";
        QTest::newRow("names compare exactly") << "@taro" << taro << "";
        QTest::newRow("Japanese names")
                << "@山田 太郎さん、@佐藤 花子さん"
                << QStringList{QStringLiteral("山田 太郎"), QStringLiteral("佐藤 花子")}
                << "[@山田 太郎][@佐藤 花子]";
        // An at sign inside an address still starts a mention, and a "." after it ends @all.
        QTest::newRow("e-mail with an all. domain")
                << "a@all.example.jp" << QStringList() << "[@all]";
        QTest::newRow("a lone at sign") << "@ だけ" << taro << "";
        QTest::newRow("no member follows") << "@花子" << taro << "";
        // An empty member name matches nothing, so a bare "@" stays plain text.
        QTest::newRow("an empty name never counts") << "@ x @" << QStringList{QString()} << "";
        // Of two at signs in a row, the second one starts the mention.
        QTest::newRow("two at signs") << "@@Taro" << taro << "[@Taro]";
    }

    void findsMentions()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, members);
        QFETCH(QString, mentions);
        QCOMPARE(describeMentions(text, MentionText::findMentions(text, members)), mentions);
    }

    void cutsTextIntoSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("linkPhones");
        QTest::addColumn<QString>("spans");

        QTest::newRow("plain text stays whole")
                << "おはようございます" << true << "おはようございます";
        // The dial target drops the hyphens: "03-1234-5678" becomes "0312345678".
        QTest::newRow("a number links with a tap action")
                << "電話は03-1234-5678まで" << true << "電話は#[03-1234-5678>0312345678]まで";
        QTest::newRow("no number links without one")
                << "電話は03-1234-5678まで" << false << "電話は03-1234-5678まで";
        // The member name "営業 0312345678" contains the digits, so the mention takes them and no
        // phone span is cut.
        QTest::newRow("a number inside a mention is no link")
                << "@営業 0312345678 宛" << true << "@[@営業 0312345678] 宛";
        QTest::newRow("mention and number side by side")
                << "@all 090-1234-5678 へ" << true << "@[@all] #[090-1234-5678>09012345678] へ";
        // A link runs up to the next blank, which is either an ASCII space or the wide blank
        // U+3000; an upper-case scheme is linked too.
        QTest::newRow("an https link") << "資料 https://example.jp/a?b=1 です" << false
                                       << "資料 ~[https://example.jp/a?b=1] です";
        QTest::newRow("a link ends at a wide blank")
                << "見て\u3000HTTP://example.jp\u3000ね" << false
                << "見て\u3000~[HTTP://example.jp]\u3000ね";
        // Text starting with "javascript:" is not made into a link.
        QTest::newRow("javascript: is no link")
                << "javascript:alert(1)" << true << "javascript:alert(1)";
        QTest::newRow("a number inside a link is no number")
                << "https://example.jp/0312345678" << true << "~[https://example.jp/0312345678]";
        QTest::newRow("markup stays text") << "<b>x</b> @all" << true << "<b>x</b> @[@all]";
    }

    void cutsTextIntoSpans()
    {
        QFETCH(QString, text);
        QFETCH(bool, linkPhones);
        QFETCH(QString, spans);
        const QStringList members = {QStringLiteral("営業 0312345678")};
        const QList<MentionText::Span> cut = MentionText::spans(text, members, linkPhones);
        QCOMPARE(describeSpans(text, cut), spans);
        // The spans cover the text without gaps.
        int cursor = 0;
        // Each span must begin where the previous one ended, starting at 0, and the last must end
        // at text.size(), so the spans neither leave gaps nor overlap.
        for (const MentionText::Span &span : cut) {
            QCOMPARE(span.start, cursor);
            cursor = span.end;
        }
        QCOMPARE(cursor, text.size());
    }

    // An empty text gives no spans at all, not one empty plain span.
    void anEmptyTextHasNoSpan() { QVERIFY(MentionText::spans(QString(), {}, true).isEmpty()); }
};

TAMSEL_TEST(MentionTextTest)
#include "mention_text_test.moc"
