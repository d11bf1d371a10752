#include "support/test_registry.h"

#include "widgets/wrapped_label.h"

#include <QTest>
#include <QVBoxLayout>

namespace {

QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A plain QLabel set up as `label` is: what WrappedLabel must answer.
std::unique_ptr<QLabel> twinOf(const QLabel &label)
{
    auto twin = std::make_unique<QLabel>(label.text());
    twin->setTextFormat(label.textFormat());
    twin->setWordWrap(label.wordWrap());
    twin->setFont(label.font());
    twin->setContentsMargins(label.contentsMargins());
    twin->setMargin(label.margin());
    twin->setIndent(label.indent());
    twin->setAlignment(label.alignment());
    return twin;
}

const QList<int> widths{1, 40, 97, 180, 333, 480, 1200};

} // namespace

// A wrapped label that remembers its heights answers QLabel's own, at every width, and anew
// once what it lays out changes.
class WrappedLabelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersQLabelsHeight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("format");
        QTest::newRow("empty") << QString() << int(Qt::PlainText);
        QTest::newRow("Japanese") << repeated(QStringLiteral("着信を営業部の全員に鳴らします。"),
                                              30)
                                  << int(Qt::PlainText);
        QTest::newRow("emoji") << repeated(
                QStringLiteral("🙇‍♀️👍🏽👨‍👩‍👧🇯🇵"), 40)
                               << int(Qt::PlainText);
        QTest::newRow("a run without a break")
                << repeated(QStringLiteral("x"), 500) << int(Qt::PlainText);
        QTest::newRow("words and line breaks")
                << repeated(QStringLiteral("Ring group 3 ★ ♪\n"), 12) << int(Qt::PlainText);
        QTest::newRow("rich text")
                << repeated(QStringLiteral("<b>太字</b> と <a href=\"x\">リンク</a> "), 25)
                << int(Qt::RichText);
    }

    void answersQLabelsHeight()
    {
        QFETCH(QString, text);
        QFETCH(int, format);
        WrappedLabel label(text);
        label.setTextFormat(Qt::TextFormat(format));
        QVERIFY(label.wordWrap());
        const auto twin = twinOf(label);
        QCOMPARE(label.hasHeightForWidth(), twin->hasHeightForWidth());
        // Asked twice at each width, in both orders: the remembered answer is the same.
        for (int round = 0; round < 2; ++round) {
            for (const int width : widths)
                QCOMPARE(label.heightForWidth(width), twin->heightForWidth(width));
            for (auto width = widths.rbegin(); width != widths.rend(); ++width)
                QCOMPARE(label.heightForWidth(*width), twin->heightForWidth(*width));
        }
    }

    // Each change of what is laid out, made after the heights were asked, gives QLabel's new
    // heights, also when made through QLabel's own (not virtual) setters.
    void answersAnewAfterAChange_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"text", "font", "contents margins", "margin", "indent", "format",
                                   "style sheet", "no wrap"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void answersAnewAfterAChange()
    {
        QFETCH(QString, change);
        WrappedLabel label(repeated(QStringLiteral("営業部 <b>着信</b> 🙇‍♀️ "), 40));
        label.setTextFormat(Qt::PlainText);
        QList<int> before;
        for (const int width : widths)
            before.append(label.heightForWidth(width));
        QLabel *shown = &label;
        if (change == QLatin1String("text")) {
            shown->setText(shown->text().left(100)); // through QLabel, as callers may
        } else if (change == QLatin1String("font")) {
            QFont font = label.font();
            font.setPointSize(font.pointSize() + 6);
            label.setFont(font);
        } else if (change == QLatin1String("contents margins")) {
            label.setContentsMargins(30, 4, 50, 4);
        } else if (change == QLatin1String("margin")) {
            label.setMargin(20);
        } else if (change == QLatin1String("indent")) {
            label.setIndent(60);
        } else if (change == QLatin1String("format")) {
            label.setTextFormat(Qt::RichText);
        } else if (change == QLatin1String("style sheet")) {
            label.setStyleSheet(QStringLiteral("font-size: 24px; padding: 0 20px;"));
            label.ensurePolished();
        } else {
            label.setWordWrap(false);
        }
        // QLabel's answer, laid out now.
        QList<int> after;
        for (const int width : widths) {
            after.append(label.heightForWidth(width));
            QCOMPARE(after.last(), label.QLabel::heightForWidth(width));
        }
        QVERIFY(after != before); // what was remembered would have been wrong
    }

    // In a layout, the label takes the height QLabel would at every width it is resized to.
    void takesQLabelsPlaceInALayout()
    {
        const QString text = repeated(
                QStringLiteral("部署の代表番号に着信したとき、鳴らす相手を選びます。"), 12);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *wrapped = new WrappedLabel(text);
        auto *plain = new QLabel(text);
        plain->setWordWrap(true);
        column->addWidget(wrapped);
        column->addWidget(plain);
        column->addStretch();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (const int width : {480, 470, 300, 481, 480}) {
            page.resize(width, 3000);
            QCoreApplication::sendPostedEvents();
            page.layout()->activate();
            QCOMPARE(wrapped->geometry().size(), plain->geometry().size());
            QCOMPARE(wrapped->height(), plain->heightForWidth(plain->width()));
        }
    }
};

TAMSEL_TEST(WrappedLabelTest)
#include "wrapped_label_test.moc"
