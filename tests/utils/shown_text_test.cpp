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

// The head of a text from outside that a view lays out: a prefix of the text costing no more
// than asked, with emoji counting for many letters, cut between clusters wherever the text
// has a boundary near the limit, and no cluster longer than a cluster may be.
class ShownTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cutsBetweenClustersWithinTheLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<qsizetype>("kept");

        const QString family =
                QStringLiteral("👨‍👩‍👧‍👦"); // 11 code units, one cluster
        const QString marked = QLatin1Char('c') + QString(100, QChar(0x0301)); // one cluster
        QTest::newRow("within the limit")
                << QStringLiteral("了解です") << qsizetype(4) << qsizetype(4);
        QTest::newRow("Latin letters") << QStringLiteral("abcdef") << qsizetype(4) << qsizetype(4);
        QTest::newRow("a letter of two code units within the limit")
                << QStringLiteral("ab𠮷d") << qsizetype(4) << qsizetype(4);
        QTest::newRow("a letter of two code units across the limit")
                << QStringLiteral("abc𠮷d") << qsizetype(4) << qsizetype(3);
        QTest::newRow("a combining mark right after the limit")
                << (QStringLiteral("abce") + QChar(0x0301) + QStringLiteral("f")) << qsizetype(4)
                << qsizetype(3);
        QTest::newRow("an emoji costs as much as sixty letters")
                << (QString(440, QLatin1Char('a')) + QStringLiteral("👍👍")) << qsizetype(500)
                << qsizetype(442);
        QTest::newRow("an emoji sequence within the limit")
                << (QStringLiteral("ab") + family + QStringLiteral("c")) << qsizetype(300)
                << qsizetype(14);
        QTest::newRow("an emoji sequence across the limit")
                << (QStringLiteral("ab") + family + QStringLiteral("c")) << qsizetype(100)
                << qsizetype(2);
        QTest::newRow("a flag of two regional indicators across the limit")
                << (QStringLiteral("a") + QStringLiteral("🇯🇵🇯🇵")) << qsizetype(150) << qsizetype(5);
        QTest::newRow("one letter with more marks than a cluster holds")
                << (QStringLiteral("a") + QString(10'000, QChar(0x0301))) << qsizetype(6000)
                << ShownText::clusterLimit;
        QTest::newRow("such a letter after others")
                << (QStringLiteral("ab") + marked + QStringLiteral("d")) << qsizetype(6000)
                << qsizetype(2) + ShownText::clusterLimit;
        QTest::newRow("such a letter across the limit")
                << (QStringLiteral("ab") + marked) << qsizetype(20) << qsizetype(2);
        QTest::newRow("one emoji sequence costing more than the limit")
                << family << qsizetype(100) << qsizetype(0);
        QTest::newRow("nothing asked for") << QStringLiteral("abc") << qsizetype(0) << qsizetype(0);
    }

    void cutsBetweenClustersWithinTheLimit()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, limit);
        QFETCH(qsizetype, kept);
        const QString head = ShownText::head(text, limit);
        QCOMPARE(head.size(), kept);
        QVERIFY(text.startsWith(head));
        QVERIFY(head.isEmpty() || !head.back().isHighSurrogate());
        const QString cut = ShownText::cut(text, limit);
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
            const QString head = ShownText::head(text, limit);
            QVERIFY(head.size() <= limit);
            QVERIFY2(atClusterBoundary(text, head.size()), qPrintable(QString::number(limit)));
            for (qsizetype later = head.size() + 1; later <= limit; ++later)
                QVERIFY2(!atClusterBoundary(text, later), qPrintable(QString::number(limit)));
        }
    }

    // A message is shown whole within both limits, else up to the first limit it passes.
    void showsAMessageWithinItsLimits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        const QString lines = QStringLiteral("行\n").repeated(ShownText::messageLineBreaks);
        const QString full(ShownText::messageLimit, QChar(0x3042));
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
        QTest::newRow("a hundred emoji")
                << QStringLiteral("👍").repeated(100) << QStringLiteral("👍").repeated(100);
        QTest::newRow("one emoji more") << QStringLiteral("👍").repeated(101)
                                        << (QStringLiteral("👍").repeated(100) + QChar(0x2026));
        QTest::newRow("an empty text") << QString() << QString();
    }

    void showsAMessageWithinItsLimits()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText::shownMessage(text), shown);
        QCOMPARE(ShownText::showsWholeMessage(text), shown == text);
    }
};

TAMSEL_TEST(ShownTextTest)
#include "shown_text_test.moc"
