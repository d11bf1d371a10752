/*
 * Checks that SipAudioWarmup, fed registration states, asks the scripted engine to warm up audio
 * only on the registered state. It sends no second request while one is in flight or after one has
 * succeeded, and tries again after a failure. A request still held when its warmup object is
 * destroyed must finish without harm. Each test installs a scripted engine, wraps a SipClient in a
 * warmup through warmupFor, and counts the engine's "warmUpAudio" invocations.
 */
#include "support/scripted_sip_engine.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/sip_audio_warmup.h"
#include "sip/sip_client.h"

#include <QTest>

// The warm-up driven through the real bridge on a scripted engine.
class SipAudioWarmupTest : public QObject
{
    Q_OBJECT

private:
    static SipAudioWarmup warmupFor(const SipClient &client)
    {
        // The lambda captures the client by value, so the warmup holds its own copy and does not
        // depend on the temporary passed in.
        return SipAudioWarmup([client] { return client.warmUpAudio(); });
    }

private Q_SLOTS:
    void onlyRegisteredStatesWarmUp()
    {
        ScriptedSipEngine &engine = ScriptedSipEngine::install();
        SipAudioWarmup warmup = warmupFor(SipClient());
        for (RegistrationState state : {RegistrationState::none, RegistrationState::registering,
                                        RegistrationState::unregistering,
                                        RegistrationState::unregistered, RegistrationState::failed})
            warmup.onRegistrationState(state);
        QCOMPARE(engine.count("warmUpAudio"), 0);
        warmup.onRegistrationState(RegistrationState::registered);
        QCOMPARE(engine.count("warmUpAudio"), 1);
    }

    // Two accounts registering close together must not produce two warm-ups: hold keeps the first
    // request unanswered while the second registration arrives.
    void overlappingRegistrationsWarmUpOnce()
    {
        ScriptedSipEngine &engine = ScriptedSipEngine::install();
        SipAudioWarmup warmup = warmupFor(SipClient());
        engine.hold("warmUpAudio");
        warmup.onRegistrationState(RegistrationState::registered); // secondary account
        warmup.onRegistrationState(RegistrationState::registered); // primary, while in flight
        QCOMPARE(engine.count("warmUpAudio"), 1);
        engine.release("warmUpAudio");
        warmup.onRegistrationState(RegistrationState::registered); // already warmed up
        QCOMPARE(engine.count("warmUpAudio"), 1);
    }

    // Traced: the first registration's request fails, the second succeeds, and the third finds the
    // warm-up done, giving 2.
    void aFailedWarmUpIsRetriedAtTheNextRegistration()
    {
        ScriptedSipEngine &engine = ScriptedSipEngine::install();
        SipAudioWarmup warmup = warmupFor(SipClient());
        engine.failOnce("warmUpAudio", "AUDIO", "no device");
        warmup.onRegistrationState(RegistrationState::registered);
        warmup.onRegistrationState(RegistrationState::registered);
        warmup.onRegistrationState(RegistrationState::registered);
        QCOMPARE(engine.count("warmUpAudio"), 2);
    }

    // The warmup is destroyed while its request is held, and the release afterwards must complete
    // that request without touching the destroyed object.
    void aWarmUpMayOutliveItsOwner()
    {
        ScriptedSipEngine &engine = ScriptedSipEngine::install();
        engine.hold("warmUpAudio");
        {
            SipAudioWarmup warmup = warmupFor(SipClient());
            warmup.onRegistrationState(RegistrationState::registered);
        }
        engine.release("warmUpAudio");
        QCOMPARE(engine.count("warmUpAudio"), 1);
    }
};

TAMSEL_TEST(SipAudioWarmupTest)
#include "sip_audio_warmup_test.moc"
