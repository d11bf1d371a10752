/*
 * Tests OnboardingChecklist's static rules and the card it builds, using steps made by stepsFrom
 * from short codes. The table checks which step lists the card shows and which step is current. It
 * also checks that a shown card has one row per step, with a single action button under the
 * current row. Other tests read a done row and an open row, and click the action button, a done
 * row and the dismiss button to see each run its callback.
 */
#include "support/test_registry.h"

#include "widgets/onboarding_checklist.h"
#include "widgets/setting_help.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
// A step from a short code: "R" required, "O" optional; a trailing "+" marks it done.
QList<OnboardingStep> stepsFrom(const QString &code, QStringList *ran = nullptr)
{
    QList<OnboardingStep> steps;
    // Codes are split on spaces with empty parts skipped, so "" gives no steps.
    const QStringList parts = code.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        // Steps are named step1, step2 and so on by position, which the help and action checks
        // rely on.
        const QString name = QStringLiteral("step%1").arg(i + 1);
        // Done comes from a trailing "+" and required from a leading "R", so "R+ O" gives a done
        // required step1 and an open optional step2.
        steps.append(OnboardingStep(
                name, name + QStringLiteral(" の説明"), part.endsWith('+'), part.startsWith('R'),
                QStringLiteral("やる"),
                [ran, name] {
                    if (ran)
                        ran->append(name);
                },
                QStringLiteral("https://hub.example/guide/") + name));
    }
    return steps;
}

QList<QWidget *> rowsOf(QWidget *checklist)
{
    // Rows are found by object name anywhere below the card.
    return checklist->findChildren<QWidget *>("onboardingStepRow");
}
} // namespace

class OnboardingChecklistTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatTheCardShows_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("current"); // -1: no current step
        QTest::newRow("no steps") << "" << false << -1;
        QTest::newRow("one open required step") << "R" << true << 0;
        QTest::newRow("every required step done") << "R+ R+" << false << -1;
        // Across the rows, the card shows only while some required step is open, and the current
        // step is the first one not done, required or not; so "R+ O" stays hidden yet has current
        // 1.
        QTest::newRow("only an optional step open") << "R+ O" << false << 1;
        QTest::newRow("no required steps") << "O O" << false << 0;
        QTest::newRow("first done, second current") << "R+ R O" << true << 1;
        QTest::newRow("optional done before an open required one") << "O+ R" << true << 1;
        QTest::newRow("required open after an open optional") << "R O" << true << 0;
    }

    void whatTheCardShows()
    {
        QFETCH(QString, steps);
        QFETCH(bool, shown);
        QFETCH(int, current);
        const QList<OnboardingStep> list = stepsFrom(steps);
        // Both static rules are checked on the plain list before any widget is built.
        QCOMPARE(OnboardingChecklist::showsSteps(list), shown);
        QCOMPARE(OnboardingChecklist::currentStepIndex(list).value_or(-1), current);
        // The card is built into a parent so that showing the parent reveals whether the card
        // hides itself.
        QWidget parent;
        auto *checklist = new OnboardingChecklist(list, QStringLiteral("はじめに"), {}, &parent);
        parent.show();
        QCOMPARE(checklist->isVisible(), shown);
        // A hidden card builds no rows at all.
        QCOMPARE(rowsOf(checklist).size(), shown ? list.size() : 0);
        if (!shown)
            return;
        // The action button sits under the current step only.
        const QList<QPushButton *> actions = checklist->findChildren<QPushButton *>("stepAction");
        QCOMPARE(actions.size(), 1);
        // The button's row carries its index in a position property, which is compared with the
        // current index.
        QCOMPARE(actions.first()->parentWidget()->property("position").toInt(), current);
    }

    void rowsShowNumberOrCheckAndTheirHelp()
    {
        // In "R+ R", row 0 is done and row 1 is the open step2.
        OnboardingChecklist checklist(stepsFrom("R+ R"), QStringLiteral("はじめに"), {});
        const QList<QWidget *> rows = rowsOf(&checklist);
        auto *doneIndicator = rows.at(0)->findChild<QLabel *>("stepIndicator");
        auto *openIndicator = rows.at(1)->findChild<QLabel *>("stepIndicator");
        // A done row marks itself through the done property; an open row shows its one-based
        // number, 2 for the second row.
        QVERIFY(doneIndicator->property("done").toBool());
        QCOMPARE(openIndicator->text(), QStringLiteral("2"));
        QVERIFY(rows.at(0)->findChild<QLabel *>("stepTitle")->font().strikeOut());
        QVERIFY(!rows.at(1)->findChild<QLabel *>("stepTitle")->font().strikeOut());
        auto *help = rows.at(1)->findChild<SettingHelpIcon *>();
        QCOMPARE(help->message(), QStringLiteral("step2 の説明"));
        QCOMPARE(help->url(), QStringLiteral("https://hub.example/guide/step2"));
        // The help icon takes its message and link from the step's description and URL, at size
        // 16.
        QCOMPARE(help->size(), 16);
        QCOMPARE(checklist.findChild<QLabel *>("onboardingTitle")->text(),
                 QStringLiteral("はじめに"));
    }

    void buttonRowAndCloseRunTheirActions()
    {
        QStringList ran;
        int dismissed = 0;
        OnboardingChecklist checklist(stepsFrom("R+ R", &ran), QStringLiteral("はじめに"),
                                      [&] { ++dismissed; });
        checklist.resize(400, 300);
        checklist.show();
        // The action button sits under step2, the current step, so step2 runs first; the click at
        // (2, 2) on done row 0 then runs step1.
        checklist.findChild<QPushButton *>("stepAction")->click();
        // A click on a done row runs its action too.
        QTest::mouseClick(rowsOf(&checklist).at(0), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(ran, QStringList({"step2", "step1"}));
        // The dismiss button runs the constructor's callback once.
        checklist.findChild<QToolButton *>("onboardingDismiss")->click();
        QCOMPARE(dismissed, 1);
    }
};

TAMSEL_TEST(OnboardingChecklistTest)
#include "onboarding_checklist_test.moc"
