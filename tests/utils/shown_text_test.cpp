#include "support/test_registry.h"

#include "utils/shown_text.h"

#include <QTest>
#include <QTextBoundaryFinder>

namespace {

// Whether `position` in `text` lies between two grapheme clusters.
bool atClusterBoundary(const QString &text, qsizetype position)
{
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.setPosition(int(position));
    return clusters.isAtBoundary();
}

} // namespace

// The head of a text from outside that a view lays out: a prefix of the text no longer and
// costing no more than asked, an emoji cluster counting for as many letters as laying it out
// takes, cut between clusters wherever the text has a boundary near the limit, and no cluster
// longer than a cluster may be.
class ShownTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutsBetweenClustersWithinTheLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("limit"); // the cost; the length is no bound unless given
        QTest::addColumn<qsizetype>("units");
        QTest::addColumn<qsizetype>("kept");
        constexpr qsizetype any = 1'000'000;

        const QString family =
                QStringLiteral("👨‍👩‍👧‍👦"); // 11 code units, one cluster
        const QString marked = QLatin1Char('c') + QString(100, QChar(0x0301)); // one cluster
        QTest::newRow("within the limit")
                << QStringLiteral("了解です") << qsizetype(4) << any << qsizetype(4);
        QTest::newRow("Latin letters")
                << QStringLiteral("abcdef") << qsizetype(4) << any << qsizetype(4);
        QTest::newRow("a letter of two code units within the limit")
                << QStringLiteral("ab𠮷d") << qsizetype(4) << any << qsizetype(4);
        QTest::newRow("a letter of two code units across the limit")
                << QStringLiteral("abc𠮷d") << qsizetype(4) << any << qsizetype(3);
        QTest::newRow("a combining mark right after the limit")
                << (QStringLiteral("abce") + QChar(0x0301) + QStringLiteral("f")) << qsizetype(4)
                << any << qsizetype(3);
        QTest::newRow("an emoji costs as much as 480 letters")
                << (QString(20, QLatin1Char('a')) + QStringLiteral("👍👍")) << qsizetype(500) << any
                << qsizetype(22);
        QTest::newRow("an emoji sequence within the limit")
                << (QStringLiteral("ab") + family + QStringLiteral("c")) << qsizetype(483) << any
                << qsizetype(14);
        QTest::newRow("an emoji sequence across the limit")
                << (QStringLiteral("ab") + family + QStringLiteral("c")) << qsizetype(100) << any
                << qsizetype(2);
        QTest::newRow("a flag of two regional indicators across the limit")
                << (QStringLiteral("a") + QStringLiteral("🇯🇵🇯🇵")) << qsizetype(600) << any
                << qsizetype(5);
        QTest::newRow("one letter with more marks than a cluster holds")
                << (QStringLiteral("a") + QString(10'000, QChar(0x0301))) << qsizetype(6000) << any
                << ShownText::clusterLimit;
        QTest::newRow("such a letter after others")
                << (QStringLiteral("ab") + marked + QStringLiteral("d")) << qsizetype(6000) << any
                << qsizetype(2) + ShownText::clusterLimit;
        QTest::newRow("such a letter across the limit")
                << (QStringLiteral("ab") + marked) << qsizetype(20) << any << qsizetype(2);
        QTest::newRow("one emoji sequence costing more than the limit")
                << family << qsizetype(100) << any << qsizetype(0);
        QTest::newRow("nothing asked for")
                << QStringLiteral("abc") << qsizetype(0) << any << qsizetype(0);
        QTest::newRow("past the length asked for")
                << QStringLiteral("abcdef") << any << qsizetype(4) << qsizetype(4);
        QTest::newRow("an emoji sequence across the length")
                << (QStringLiteral("ab") + family) << any << qsizetype(8) << qsizetype(2);
    }

    void cutsBetweenClustersWithinTheLimit()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, units);
        QFETCH(qsizetype, kept);
        const ShownText::Budget budget{limit, units};
        const QString head = ShownText::head(text, budget);
        QCOMPARE(head.size(), kept);
        QVERIFY(text.startsWith(head));
        QVERIFY(head.isEmpty() || !head.back().isHighSurrogate());
        const QString cut = ShownText::cut(text, budget);
        if (kept == text.size())
            QCOMPARE(cut, text);
        else
            QCOMPARE(cut, head + QChar(0x2026));
    }

    // Across every limit, a text of letters (no emoji) mixing all kinds of clusters is cut at
    // the last boundary within the limit.
    void endsAtTheLastBoundaryWithinTheLimit()
    {
        const QString text = QStringLiteral("連絡e\u0301 aｶﾞ한글\r\nb𠮷x\u0915\u093F");
        for (qsizetype limit = 1; limit <= text.size(); ++limit) {
            const QString head = ShownText::head(text, ShownText::Budget{limit, limit});
            QVERIFY(head.size() <= limit);
            QVERIFY2(atClusterBoundary(text, head.size()), qPrintable(QString::number(limit)));
            for (qsizetype later = head.size() + 1; later <= limit; ++later)
                QVERIFY2(!atClusterBoundary(text, later), qPrintable(QString::number(limit)));
        }
    }

    // What laying a cluster out costs, as measured: an emoji cluster 480 letters whatever its
    // code points, everything else its code units (symbols with a text form as letters).
    void countsWhatLayingOutCosts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("cost");
        const qsizetype emoji = ShownText::emojiCost;
        QTest::newRow("Latin letters") << QStringLiteral("abc") << qsizetype(3);
        QTest::newRow("kana and kanji") << QStringLiteral("了解です") << qsizetype(4);
        QTest::newRow("a kaomoji") << QStringLiteral("(＾▽＾)／") << qsizetype(6);
        QTest::newRow("star, note, check mark, telephone: text forms")
                << QStringLiteral("★♪✓☎") << qsizetype(4);
        QTest::newRow("a letter with a combining mark")
                << QStringLiteral("e\u0301") << qsizetype(2);
        QTest::newRow("an emoji") << QStringLiteral("👍") << emoji;
        QTest::newRow("with a skin tone") << QStringLiteral("👍🏽") << emoji;
        QTest::newRow("a ZWJ sequence of four code points")
                << QStringLiteral("🙇‍♀️") << emoji;
        QTest::newRow("a family of seven") << QStringLiteral("👨‍👩‍👧‍👦") << emoji;
        QTest::newRow("a flag") << QStringLiteral("🇯🇵") << emoji;
        QTest::newRow("an emoji of the basic plane") << QStringLiteral("☕⭐✅") << 3 * emoji;
        QTest::newRow("a keycap") << QStringLiteral("1️⃣") << emoji;
        QTest::newRow("a greeting and 50 bows") << (QStringLiteral("おめでとうございます")
                                                    + QStringLiteral("🙇‍♀️").repeated(50))
                                                << 10 + 50 * emoji;
    }

    void countsWhatLayingOutCosts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, cost);
        QCOMPARE(ShownText::costOf(text), cost);
    }

    // A message is shown whole within both limits, else up to the first limit it passes.
    void showsAMessageWithinItsLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        const QString lines = QStringLiteral("行\n").repeated(ShownText::messageLineBreaks);
        const QString full(ShownText::messageBudget.units, QChar(0x3042));
        const qsizetype mostEmoji = ShownText::messageBudget.cost / ShownText::emojiCost;
        QTest::newRow("as many line breaks as allowed") << lines << lines;
        QTest::newRow("one line break more") << (lines + QStringLiteral("行\n"))
                                             << (lines + QStringLiteral("行") + QChar(0x2026));
        QTest::newRow("the most text allowed") << full << full;
        QTest::newRow("one character more")
                << (full + QStringLiteral("い")) << (full + QChar(0x2026));
        QTest::newRow("line and paragraph separators count as line breaks")
                << (lines + QChar(QChar::LineSeparator) + QChar(QChar::ParagraphSeparator))
                << (lines + QChar(0x2026));
        QTest::newRow("line breaks past the size limit do not count")
                << (full + QString(ShownText::messageLineBreaks + 1, QLatin1Char('\n')))
                << (full + QChar(0x2026));
        const QString bows = QStringLiteral("おめでとうございます")
                + QStringLiteral("🙇‍♀️").repeated(100);
        QTest::newRow("a greeting and a hundred bows") << bows << bows;
        QTest::newRow("the most emoji allowed") << QStringLiteral("👍").repeated(mostEmoji)
                                                << QStringLiteral("👍").repeated(mostEmoji);
        QTest::newRow("one emoji more")
                << QStringLiteral("👍").repeated(mostEmoji + 1)
                << (QStringLiteral("👍").repeated(mostEmoji) + QChar(0x2026));
        QTest::newRow("an empty text") << QString() << QString();
    }

    void showsAMessageWithinItsLimits()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText::shownMessage(text), shown);
        QCOMPARE(ShownText::showsWholeMessage(text), shown == text);
    }

    // A run no word is as long as gets a place to break every few letters, between clusters;
    // words, Japanese (which breaks anywhere) and runs of a word's length stay as they are. Only
    // a text with such a run is said to have one.
    void makesLongRunsBreakable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QChar zwsp(0x200B);
        const QString run(ShownText::breakableRun, QLatin1Char('w'));
        QTest::newRow("words") << QStringLiteral("see you at the station")
                               << QStringLiteral("see you at the station");
        QTest::newRow("japanese") << QString(55, QChar(0x55B6)) << QString(55, QChar(0x55B6));
        QTest::newRow("a run of a word's length") << run << run;
        QTest::newRow("a run of a word's length and a space")
                << run + QStringLiteral(" and more") << run + QStringLiteral(" and more");
        QTest::newRow("one letter more")
                << run + QLatin1Char('w')
                << QStringLiteral("wwwwwwww") + zwsp + QStringLiteral("wwwwwwww") + zwsp
                        + QStringLiteral("wwwwwwww") + zwsp + QStringLiteral("w");
        const QString flags = QStringLiteral("🇯🇵").repeated(7); // each may end a line
        QTest::newRow("flags") << flags << flags;
        QTest::newRow("a long run among words")
                << QStringLiteral("see abcdefghijklmnopqrstuvwxyzabcd now")
                << QStringLiteral("see abcdefgh") + zwsp + QStringLiteral("ijklmnop") + zwsp
                        + QStringLiteral("qrstuvwx") + zwsp + QStringLiteral("yzabcd now");
        const QString marked = QStringLiteral("e\u0301\u0301"); // one cluster
        QTest::newRow("a cluster across a place to break")
                << QStringLiteral("abcdefg") + marked + QString(20, QLatin1Char('x'))
                << QStringLiteral("abcdefg") + marked + zwsp + QString(8, QLatin1Char('x')) + zwsp
                        + QString(8, QLatin1Char('x')) + zwsp + QString(4, QLatin1Char('x'));
    }

    void makesLongRunsBreakable()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText::breakable(text), shown);
        // What it breaks is what holds a run longer than a word.
        QCOMPARE(ShownText::hasUnbreakableRun(text), shown != text);
    }
};

TAMSEL_TEST(ShownTextTest)
#include "shown_text_test.moc"
