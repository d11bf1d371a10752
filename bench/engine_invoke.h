#pragma once

#include "sip/engine/sip_engine_channel.h"
#include "support/task_runner.h"

#include <stdexcept>
#include <string>

// Calls one engine method and waits up to `waitMs` for its answer; a failure names the method.
inline void invokeEngineOrThrow(SipEngineChannel &engine, const QString &method,
                                const QVariantMap &arguments, int waitMs)
{
    try {
        runTask(engine.invoke(method, arguments), waitMs);
    } catch (const std::exception &error) {
        throw std::runtime_error(method.toStdString() + ": " + error.what());
    }
}
