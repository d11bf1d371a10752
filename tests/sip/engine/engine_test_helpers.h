#pragma once

#include "engine_test_arguments.h"

#include "sip/accounts/registration_chain.h"
#include "sip/engine/platform_exception.h"
#include "sip/engine/sip_engine_module.h"
#include "sip/sip_client.h"
#include "support/task_runner.h"

#include <QRegularExpression>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Every event map an engine sent, in order, with waits that process the event loop until a
// matching event arrives.
class EngineEventLog
{
public:
    explicit EngineEventLog(SipEngineChannel &engine)
    {
        QObject::connect(&engine, &SipEngineChannel::eventReceived, &engine,
                         [this](const QVariant &item) { _events.append(item.toMap()); });
    }

    const QList<QVariantMap> &events() const { return _events; }
    qsizetype size() const { return _events.size(); }

    // The first event from index `from` on that matches, waiting up to timeoutMs for it.
    std::optional<QVariantMap> waitFor(const std::function<bool(const QVariantMap &)> &match,
                                       int timeoutMs, qsizetype from = 0)
    {
        std::optional<QVariantMap> found;
        const auto arrived = [&] {
            for (qsizetype i = from; i < _events.size(); ++i) {
                if (match(_events.at(i))) {
                    found = _events.at(i);
                    return true;
                }
            }
            return false;
        };
        if (!QTest::qWaitFor(arrived, timeoutMs))
            return std::nullopt;
        return found;
    }

    // The first registrationState event of the account (null: the primary one) whose state is
    // final for a registration attempt (REGISTERED or FAILED) or the given state.
    std::optional<QVariantMap> waitForRegistration(const QStringList &states, int timeoutMs,
                                                   const QString &accountId = QString(),
                                                   qsizetype from = 0)
    {
        return waitFor(
                [&](const QVariantMap &event) {
                    return event.value(QStringLiteral("type")) == QLatin1String("registrationState")
                            && states.contains(event.value(QStringLiteral("state")).toString())
                            && accountOf(event) == accountId;
                },
                timeoutMs, from);
    }

    std::optional<QVariantMap> waitForType(const QString &type, int timeoutMs, qsizetype from = 0)
    {
        return waitFor(
                [&](const QVariantMap &event) {
                    return event.value(QStringLiteral("type")) == type;
                },
                timeoutMs, from);
    }

    std::optional<QVariantMap> waitForCallState(const QStringList &states, int timeoutMs,
                                                qsizetype from = 0)
    {
        return waitFor(
                [&](const QVariantMap &event) {
                    return event.value(QStringLiteral("type")) == QLatin1String("callState")
                            && states.contains(event.value(QStringLiteral("state")).toString());
                },
                timeoutMs, from);
    }

    // The states of the callState events, in order.
    QStringList callStates() const
    {
        QStringList states;
        for (const QVariantMap &event : _events) {
            if (event.value(QStringLiteral("type")) == QLatin1String("callState"))
                states.append(event.value(QStringLiteral("state")).toString());
        }
        return states;
    }

    QList<QVariantMap> ofType(const QString &type) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &event : _events) {
            if (event.value(QStringLiteral("type")) == type)
                found.append(event);
        }
        return found;
    }

    QStringList logMessages() const
    {
        QStringList messages;
        for (const QVariantMap &event : ofType(QStringLiteral("log")))
            messages.append(event.value(QStringLiteral("message")).toString());
        return messages;
    }

    // The engine's log lines from event `from` on that hold `part`.
    QStringList logLines(const QString &part, qsizetype from) const
    {
        QStringList lines;
        for (qsizetype i = from; i < _events.size(); ++i) {
            const QString message = _events.at(i).value(QStringLiteral("message")).toString();
            if (message.contains(part))
                lines.append(message);
        }
        return lines;
    }

    // Everything, one event per line, for failure messages.
    QString dump() const
    {
        QStringList lines;
        for (const QVariantMap &event : _events) {
            QStringList fields;
            for (auto it = event.constBegin(); it != event.constEnd(); ++it)
                fields.append(it.key() + QLatin1Char('=') + it.value().toString());
            lines.append(fields.join(QStringLiteral(" ")));
        }
        return lines.join(QLatin1Char('\n'));
    }

    // The engine's working folder, as its "initialized with ... (folder)" line names it; empty
    // before the engine was initialized.
    QString engineFolder() const
    {
        static const QRegularExpression folderLine(
                QStringLiteral("initialized with .* \\((.*)\\)"));
        QString folder;
        for (const QString &line : logMessages()) {
            const QRegularExpressionMatch match = folderLine.match(line);
            if (match.hasMatch())
                folder = match.captured(1);
        }
        return folder;
    }

    static QString accountOf(const QVariantMap &event)
    {
        return event.value(QStringLiteral("accountId")).toString();
    }

private:
    QList<QVariantMap> _events;
};

// Calls one engine method and waits for its answer. A failure fails the test (without
// throwing through Qt Test) and gives a null answer.
// The answer of an engine call already made, or nothing when it failed or did not answer
// within `timeoutMs`: the failure is the running test's, naming the method, and no exception
// leaves the test function (one would end the whole test class, every later function unrun).
inline std::optional<QVariant> engineAnswer(QCoro::Task<QVariant> &&call, const QString &method,
                                            int timeoutMs = 15000)
{
    try {
        return runTask(std::move(call), timeoutMs);
    } catch (const std::exception &error) {
        QTest::qFail(qPrintable(QStringLiteral("engine method \"") + method
                                + QStringLiteral("\" failed: ") + QString::fromUtf8(error.what())),
                     __FILE__, __LINE__);
        return std::nullopt;
    }
}

// Calls one engine method that must succeed; its answer, or an invalid QVariant after failing
// the test (see engineAnswer).
inline QVariant invokeEngine(SipEngineChannel &engine, const QString &method,
                             const QVariantMap &arguments = {}, int timeoutMs = 15000)
{
    return engineAnswer(engine.invoke(method, arguments), method, timeoutMs).value_or(QVariant());
}

// Calls one engine method that must fail and gives its failure.
inline std::optional<PlatformException>
engineFailure(SipEngineChannel &engine, const QString &method, const QVariantMap &arguments = {})
{
    try {
        runTask(engine.invoke(method, arguments), 15000);
    } catch (const PlatformException &error) {
        return error;
    } catch (const std::exception &error) {
        QTest::qFail(qPrintable(QStringLiteral("engine method \"") + method
                                + QStringLiteral("\" failed oddly: ")
                                + QString::fromUtf8(error.what())),
                     __FILE__, __LINE__);
    }
    return std::nullopt;
}

// Registers the account as the primary one through the registration chain, on a real engine
// installed for this and removed again afterwards; answers the final registration event
// (REGISTERED or FAILED), or nothing when none came within `waitMs`.
inline std::optional<QVariantMap> registerOnARealEngine(const SipAccount &account,
                                                        int waitMs = 15000)
{
    auto engine = std::make_unique<SipEngineModule>();
    EngineEventLog events(*engine);
    SipEngineChannel::setInstance(std::move(engine));
    std::optional<QVariantMap> outcome;
    try {
        runTask(registerSipAccount(SipClient(), account, QStringLiteral("TamselSIP/test")), 20000);
        outcome = events.waitForRegistration(
                {QStringLiteral("REGISTERED"), QStringLiteral("FAILED")}, waitMs);
    } catch (const std::exception &error) {
        QTest::qFail(qPrintable(QStringLiteral("registering failed: ")
                                + QString::fromUtf8(error.what())),
                     __FILE__, __LINE__);
    }
    runTask(SipClient().dispose(), 20000);
    SipEngineChannel::setInstance(nullptr);
    return outcome;
}
