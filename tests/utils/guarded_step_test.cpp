/*
 * Tests guardedStep and guardedStepShowingFailure, which await a step for an owner object and hand
 * the result back only while that owner still exists. Each helper screen coroutine records what it
 * received into a Seen, and watched wraps it to note anything thrown out of it. Steps suspend on a
 * Completion gate that the test completes, so the owner can be destroyed while a step waits.
 * Results come back as optionals, or as a bool for void steps. The showing variant also turns a
 * failure into a prefixed message in the application window.
 */
#include "support/app_message_probe.h"
#include "support/test_registry.h"

#include "app/my_app.h"
#include "utils/completion.h"
#include "utils/guarded_step.h"
#include "utils/task_outcome.h"
#include "widgets/guarded_step_message.h"

#include <QPointer>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// What a screen's coroutine saw after its guarded step.
struct Seen
{
    bool ended = false;   // the coroutine ran to its end
    bool resumed = false; // it came back with something and went on
    // Text of the value the screen received.
    QString value;
    // what() of an exception the screen caught, or the word failed when an outcome carried one.
    QString failure;
    bool escaped = false; // something was thrown out of the coroutine
};

// The answer that makes textStep and voidStep throw instead of returning.
const QString throwWord = QStringLiteral("throw");

// A step that waits until the test completes `gate`, then answers its text or throws.
QCoro::Task<QString> textStep(Completion gate)
{
    // Suspends until the test completes gate; the answer then decides between returning and
    // throwing.
    const QVariant answer = co_await gate.wait();
    if (answer.toString() == throwWord)
        throw std::runtime_error("step failed");
    co_return answer.toString();
}

QCoro::Task<> voidStep(Completion gate)
{
    const QVariant answer = co_await gate.wait();
    if (answer.toString() == throwWord)
        throw std::runtime_error("step failed");
}

QCoro::Task<std::unique_ptr<int>> moveOnlyStep(Completion gate)
{
    co_await gate.wait();
    // A move-only result checks that guardedStep hands the value over by moving it.
    auto value = std::make_unique<int>(41);
    co_return value;
}

// A step that waits, then fails with the answer as its text.
QCoro::Task<QString> failingStep(Completion gate)
{
    const QVariant answer = co_await gate.wait();
    // The answer becomes the exception text, so the test controls the failure sentence.
    throw std::runtime_error(answer.toString().toStdString());
    co_return QString();
}

QCoro::Task<> failingVoidStep(Completion gate)
{
    const QVariant answer = co_await gate.wait();
    throw std::runtime_error(answer.toString().toStdString());
}

// Throws before its first suspension: QCoro starts tasks eagerly.
QCoro::Task<QString> throwingAtOnce()
{
    // Throws during the eager start, before guardedStep ever gets the task.
    throw std::runtime_error("failed at once");
    // With no co_await in the body, this co_return is what makes the function a coroutine.
    co_return QString();
}

QCoro::Task<> textScreen(QObject *owner, QCoro::Task<QString> step, Seen *seen)
{
    try {
        // An empty optional means the owner went while the step waited; the data rows show that a
        // failure is then not rethrown either.
        const std::optional<QString> value = co_await guardedStep(owner, std::move(step));
        if (value) {
            seen->resumed = true;
            seen->value = *value;
            owner->setObjectName(*value); // touches the owner: must only run while it lives
        }
    } catch (const std::exception &error) {
        // Reached only when the step threw while the owner still lived.
        seen->failure = QString::fromUtf8(error.what());
    }
    seen->ended = true;
}

QCoro::Task<> voidScreen(QObject *owner, QCoro::Task<> step, Seen *seen)
{
    try {
        // For a step without a value, false means the owner went while it ran.
        const bool shown = co_await guardedStep(owner, std::move(step));
        if (shown) {
            seen->resumed = true;
            owner->setObjectName(QStringLiteral("done"));
        }
    } catch (const std::exception &error) {
        seen->failure = QString::fromUtf8(error.what());
    }
    seen->ended = true;
}

QCoro::Task<> outcomeScreen(QObject *owner, QCoro::Task<QString> step, Seen *seen)
{
    // outcomeOf turns a throw into a TaskOutcome with failure set, so a failure still resumes the
    // screen; only a gone owner gives an empty optional.
    const std::optional<TaskOutcome<QString>> outcome =
            co_await guardedStep(owner, outcomeOf(std::move(step)));
    if (outcome) {
        seen->resumed = true;
        seen->value = outcome->value.value_or(QString());
        seen->failure = outcome->failure ? QStringLiteral("failed") : QString();
    }
    seen->ended = true;
}

QCoro::Task<> moveOnlyScreen(QObject *owner, QCoro::Task<std::unique_ptr<int>> step, Seen *seen)
{
    // The unique_ptr travels inside the optional; the inner check also rejects a null pointer.
    std::optional<std::unique_ptr<int>> value = co_await guardedStep(owner, std::move(step));
    if (value && *value) {
        seen->resumed = true;
        seen->value = QString::number(**value);
    }
    seen->ended = true;
}

QCoro::Task<> reportingScreen(QWidget *screen, QCoro::Task<QString> step, QString prefix,
                              Seen *seen)
{
    // On failure, the prefix plus the exception text is shown in the window and an empty optional
    // comes back.
    const std::optional<QString> value =
            co_await guardedStepShowingFailure(screen, std::move(step), prefix);
    if (value) {
        seen->resumed = true;
        seen->value = *value;
        screen->setObjectName(*value);
    }
    seen->ended = true;
}

QCoro::Task<> reportingVoidScreen(QWidget *screen, QCoro::Task<> step, QString prefix, Seen *seen)
{
    // False here covers both a failure that was shown and a screen that went away.
    const bool done = co_await guardedStepShowingFailure(screen, std::move(step), prefix);
    if (done) {
        seen->resumed = true;
        screen->setObjectName(QStringLiteral("done"));
    }
    seen->ended = true;
}

// Keeps what escapes a screen's coroutine, as runUnawaited would log it.
QCoro::Task<> watched(QCoro::Task<> screen, Seen *seen)
{
    // Any exception leaving the screen coroutine marks escaped, which every test expects to stay
    // false.
    try {
        co_await std::move(screen);
    } catch (...) {
        seen->escaped = true;
    }
}

} // namespace

class GuardedStepTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aValueComesBackWhileTheOwnerLives_data()
    {
        QTest::addColumn<bool>("ownerGone");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<QString>("failure");
        QTest::newRow("value") << false << QStringLiteral("応答") << true << QString();
        QTest::newRow("failure") << false << throwWord << false << QStringLiteral("step failed");
        QTest::newRow("value, owner gone") << true << QStringLiteral("応答") << false << QString();
        // With the owner gone, even a failure is swallowed: failure stays empty and nothing
        // escapes.
        QTest::newRow("failure, owner gone") << true << throwWord << false << QString();
    }

    void aValueComesBackWhileTheOwnerLives()
    {
        QFETCH(bool, ownerGone);
        QFETCH(QString, answer);
        QFETCH(bool, resumed);
        QFETCH(QString, failure);
        auto owner = std::make_unique<QObject>();
        Completion gate;
        Seen seen;
        // The tasks start eagerly, so the chain is already suspended on the gate when this
        // returns, and ended is still false.
        auto running = watched(textScreen(owner.get(), textStep(gate), &seen), &seen);
        QVERIFY(!seen.ended);
        if (ownerGone)
            owner.reset(); // while the step waits
        gate.complete(answer);
        // QTRY_VERIFY polls while processing events, giving the resumed chain time to finish.
        QTRY_VERIFY(seen.ended);
        QCOMPARE(seen.resumed, resumed);
        QCOMPARE(seen.failure, failure);
        QVERIFY(!seen.escaped);
        // Only a resumed run guarantees that owner is still alive to read.
        if (resumed)
            QCOMPARE(owner->objectName(), answer);
    }

    void aStepWithoutValueTellsWhetherTheOwnerLives_data()
    {
        QTest::addColumn<bool>("ownerGone");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<QString>("failure");
        QTest::newRow("done") << false << QString() << true << QString();
        QTest::newRow("failure") << false << throwWord << false << QStringLiteral("step failed");
        QTest::newRow("done, owner gone") << true << QString() << false << QString();
        QTest::newRow("failure, owner gone") << true << throwWord << false << QString();
    }

    void aStepWithoutValueTellsWhetherTheOwnerLives()
    {
        QFETCH(bool, ownerGone);
        QFETCH(QString, answer);
        QFETCH(bool, resumed);
        QFETCH(QString, failure);
        auto owner = std::make_unique<QObject>();
        Completion gate;
        Seen seen;
        auto running = watched(voidScreen(owner.get(), voidStep(gate), &seen), &seen);
        if (ownerGone)
            owner.reset();
        // A null QString answer lets voidStep end normally.
        gate.complete(answer);
        QTRY_VERIFY(seen.ended);
        QCOMPARE(seen.resumed, resumed);
        QCOMPARE(seen.failure, failure);
        QVERIFY(!seen.escaped);
    }

    void aStepThatThrowsAtOnceIsThrownAgain()
    {
        QObject owner;
        Seen seen;
        // throwingAtOnce has thrown before guardedStep is entered, yet the screen still catches
        // the exception as an ordinary failure.
        auto running = watched(textScreen(&owner, throwingAtOnce(), &seen), &seen);
        QTRY_VERIFY(seen.ended);
        QCOMPARE(seen.failure, QStringLiteral("failed at once"));
        QVERIFY(!seen.escaped);
    }

    void anOutcomeLetsTheScreenGoOnAfterAFailure()
    {
        QObject owner;
        Completion gate;
        Seen seen;
        auto running = watched(outcomeScreen(&owner, textStep(gate), &seen), &seen);
        gate.complete(throwWord);
        QTRY_VERIFY(seen.ended);
        QVERIFY(seen.resumed);
        QCOMPARE(seen.failure, QStringLiteral("failed"));

        auto gone = std::make_unique<QObject>();
        Completion second;
        Seen afterwards;
        // The owner goes before the answer, so even an outcome is withheld and the screen does not
        // resume.
        auto again = watched(outcomeScreen(gone.get(), textStep(second), &afterwards), &afterwards);
        gone.reset();
        second.complete(QStringLiteral("遅れた応答"));
        QTRY_VERIFY(afterwards.ended);
        QVERIFY(!afterwards.resumed);
    }

    void aMoveOnlyValueIsHandedOver()
    {
        QObject owner;
        Completion gate;
        Seen seen;
        auto running = watched(moveOnlyScreen(&owner, moveOnlyStep(gate), &seen), &seen);
        // An empty answer is enough, since moveOnlyStep ignores what the gate returns.
        gate.complete();
        QTRY_VERIFY(seen.ended);
        QVERIFY(seen.resumed);
        QCOMPARE(seen.value, QStringLiteral("41"));
    }

    void aReportedFailureShowsThePrefixedSentence_data()
    {
        QTest::addColumn<bool>("withValue");
        QTest::newRow("value") << true;
        QTest::newRow("no value") << false;
    }

    void aReportedFailureShowsThePrefixedSentence()
    {
        QFETCH(bool, withValue);
        // The message banner needs a shown window, so the screen is a child widget of one.
        QWidget *screen = _screenInShownWindow();
        Completion gate;
        Seen seen;
        const QString prefix = QStringLiteral("削除に失敗しました: ");
        auto running = withValue
                ? watched(reportingScreen(screen, failingStep(gate), prefix, &seen), &seen)
                : watched(reportingVoidScreen(screen, failingVoidStep(gate), prefix, &seen), &seen);
        // This text becomes the exception message and so the end of the shown sentence.
        gate.complete(QStringLiteral("ルームが見つかりません"));
        QTRY_VERIFY(seen.ended);
        QVERIFY(!seen.resumed);
        QVERIFY(!seen.escaped);
        // A plain Japanese failure text is fit for the user and shows itself.
        QCOMPARE(shownAppMessage(), prefix + QStringLiteral("ルームが見つかりません"));
    }

    void aReportingStepShowsNothingWhenItSucceedsOrTheScreenWent_data()
    {
        QTest::addColumn<bool>("screenGone");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("succeeded") << false << QStringLiteral("保存済み") << true;
        QTest::newRow("failed, screen gone") << true << throwWord << false;
    }

    void aReportingStepShowsNothingWhenItSucceedsOrTheScreenWent()
    {
        QFETCH(bool, screenGone);
        QFETCH(QString, answer);
        QFETCH(bool, resumed);
        // The QPointer becomes null once the widget is deleted.
        QPointer<QWidget> screen = _screenInShownWindow();
        Completion gate;
        Seen seen;
        auto running = watched(
                reportingScreen(screen, textStep(gate), QStringLiteral("失敗: "), &seen), &seen);
        if (screenGone)
            delete screen.data();
        gate.complete(answer);
        QTRY_VERIFY(seen.ended);
        QCOMPARE(seen.resumed, resumed);
        QVERIFY(!seen.escaped);
        if (resumed)
            QCOMPARE(screen->objectName(), answer);
        // Neither a success nor a failure after the screen went may put up a message.
        QVERIFY(shownAppMessage().isEmpty());
    }

    // Runs after each test function, destroying the window together with any screen widget it
    // owns.
    void cleanup() { _window.reset(); }

private:
    // A screen inside the application window, where the message banner can show.
    QWidget *_screenInShownWindow()
    {
        _window = std::make_unique<MyApp>();
        _window->resize(430, 780);
        _window->show();
        // The window is the widget's parent and owns it, so resetting _window deletes the screen
        // as well.
        return new QWidget(_window.get());
    }

    // Keeps the window alive from _screenInShownWindow until cleanup.
    std::unique_ptr<MyApp> _window;
};

TAMSEL_TEST(GuardedStepTest)
#include "guarded_step_test.moc"
