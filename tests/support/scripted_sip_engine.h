#pragma once

#include "sip/engine/platform_exception.h"
#include "sip/engine/sip_engine_channel.h"
#include "utils/completion.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <variant>

// A SIP engine channel for tests: records every invocation (method and arguments, in order),
// answers each method as scripted (by default a null success), can hold a method's calls until
// released, and emits event items on demand.
//
//   ScriptedSipEngine &engine = ScriptedSipEngine::install();   // fresh, process-wide
//   engine.fail("register", "REG", "403 Forbidden");
//   engine.emitEvent({{"type", "callState"}, {"state", "CONFIRMED"}});
class ScriptedSipEngine : public SipEngineChannel
{
    Q_OBJECT

public:
    struct Invocation
    {
        QString method;
        QVariantMap arguments;
    };
    using Answer = std::variant<QVariant, PlatformException>;

    // Installs a fresh scripted engine as SipEngineChannel::instance() (replacing any earlier
    // one, which is destroyed) and returns it.
    static ScriptedSipEngine &install();
    // install, then the initialised flag brought back to false through SipClient::dispose, and
    // the records of that dispose cleared.
    static ScriptedSipEngine &installFresh();
    // Calls still held fail with the engine's "disposed" error, as the real engine's do.
    ~ScriptedSipEngine() override;

    QCoro::Task<QVariant> invoke(const QString &method, const QVariantMap &arguments) override;

    // Standing answers: every later call of the method gets it.
    void answer(const QString &method, const QVariant &result);
    void fail(const QString &method, const QString &code, const QString &message);
    // One-shot failures, used up in order before the standing answer.
    void failOnce(const QString &method, const QString &code, const QString &message);

    // Calls of the method wait (after being recorded) until release(method), which answers them
    // as scripted at that moment and lifts the hold.
    void hold(const QString &method);
    void release(const QString &method);

    const QList<Invocation> &invocations() const { return _invocations; }
    QStringList methods() const;
    QList<Invocation> invocationsOf(const QString &method) const;
    int count(const QString &method) const { return int(invocationsOf(method).size()); }
    void clearInvocations() { _invocations.clear(); }

    void emitEvent(const QVariantMap &event) { Q_EMIT eventReceived(event); }
    void emitItem(const QVariant &item) { Q_EMIT eventReceived(item); }

private:
    Answer _takeAnswer(const QString &method);

    QList<Invocation> _invocations;
    QHash<QString, QList<Answer>> _onceAnswers;
    QHash<QString, Answer> _standingAnswers;
    QSet<QString> _held;
    QHash<QString, QList<Completion>> _waiting;
};
