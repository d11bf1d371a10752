/*
 * Fakes the SIP engine channel for tests: invoke logs each call, suspends it on a Completion while
 * its method is held, then answers from a queue of one-shot failures or else the standing answer.
 * hold and release manage a waiting list per method, and the destructor completes every waiting
 * call so no coroutine stays suspended. install replaces the process-wide channel; installFresh
 * also runs SipClient's dispose against it and clears what that recorded.
 */
#include "support/scripted_sip_engine.h"

#include "support/task_runner.h"

#include "sip/engine/engine_error_code.h"
#include "sip/sip_client.h"

#include <QPointer>

ScriptedSipEngine &ScriptedSipEngine::install()
{
    auto engine = std::make_unique<ScriptedSipEngine>();
    ScriptedSipEngine &installed = *engine;
    SipEngineChannel::setInstance(std::move(engine));
    return installed;
}

ScriptedSipEngine &ScriptedSipEngine::installFresh()
{
    // The dispose runs against the new engine, so its invocations are cleared afterwards to leave
    // the test an empty record.
    ScriptedSipEngine &engine = install();
    runTask(SipClient().dispose());
    engine.clearInvocations();
    return engine;
}

ScriptedSipEngine::~ScriptedSipEngine()
{
    // Completing each waiting call lets its coroutine resume rather than stay suspended past the
    // engine's end.
    for (const QList<Completion> &waiting : std::as_const(_waiting)) {
        for (const Completion &call : waiting)
            call.complete();
    }
}

QCoro::Task<QVariant> ScriptedSipEngine::invoke(const QString &method, const QVariantMap &arguments)
{
    const QString name = method; // the references may not outlive a suspension
    _invocations.append({name, arguments});
    // The call is logged before it may wait, so a held call already shows in invocations.
    if (_held.contains(name)) {
        const Completion released;
        _waiting[name].append(released);
        const QPointer<ScriptedSipEngine> alive(this);
        co_await released.wait();
        // The engine may be gone by now (released and then replaced before this resumed, or
        // destroyed while holding the call): touch nothing of it.
        if (!alive)
            throw PlatformException(EngineErrorCode::disposed, QStringLiteral("engine disposed"));
    }
    // The answer is chosen when the call resumes, so answers scripted while it was held apply to
    // it.
    Answer answer = _takeAnswer(name);
    if (auto *failure = std::get_if<PlatformException>(&answer))
        throw *failure;
    co_return std::get<QVariant>(answer);
}

void ScriptedSipEngine::answer(const QString &method, const QVariant &result)
{
    _standingAnswers.insert(method, result);
}

void ScriptedSipEngine::fail(const QString &method, const QString &code, const QString &message)
{
    _standingAnswers.insert(method, PlatformException(code, message));
}

void ScriptedSipEngine::failOnce(const QString &method, const QString &code, const QString &message)
{
    _onceAnswers[method].append(PlatformException(code, message));
}

void ScriptedSipEngine::hold(const QString &method)
{
    _held.insert(method);
}

void ScriptedSipEngine::release(const QString &method)
{
    // The hold is lifted before the waiting calls complete, so calls made from the resumed code
    // run through without waiting.
    _held.remove(method);
    for (const Completion &waiting : _waiting.take(method))
        waiting.complete();
}

QStringList ScriptedSipEngine::methods() const
{
    QStringList names;
    for (const Invocation &invocation : _invocations)
        names.append(invocation.method);
    return names;
}

QList<ScriptedSipEngine::Invocation> ScriptedSipEngine::invocationsOf(const QString &method) const
{
    QList<Invocation> matching;
    for (const Invocation &invocation : _invocations) {
        if (invocation.method == method)
            matching.append(invocation);
    }
    return matching;
}

ScriptedSipEngine::Answer ScriptedSipEngine::_takeAnswer(const QString &method)
{
    // A one-shot failure is used first; with none left, the standing answer, or a null QVariant
    // success when nothing was scripted.
    auto once = _onceAnswers.find(method);
    if (once != _onceAnswers.end() && !once->isEmpty())
        return once->takeFirst();
    return _standingAnswers.value(method, QVariant());
}
