#pragma once

#include "utils/hub_http.h"

#include <QString>

#include <chrono>
#include <memory>

// While it lives, a change of every hub client that has no wait of its own waits this long for
// its answer once it is out, so that a hub that never answers ends a test's change soon.
class ShortChangeWait
{
public:
    explicit ShortChangeWait(std::chrono::milliseconds wait = std::chrono::milliseconds(800))
    {
        HubHttp::setChangeAnswerWaitOfEveryClientForTest(wait);
    }
    ~ShortChangeWait() { HubHttp::setChangeAnswerWaitOfEveryClientForTest(std::nullopt); }
    // One for the ending "silence" of FakeHub::Response::notProving, none for the others.
    static std::unique_ptr<ShortChangeWait> forEnding(const QString &ending)
    {
        return ending == QLatin1String("silence") ? std::make_unique<ShortChangeWait>() : nullptr;
    }
    ShortChangeWait(const ShortChangeWait &) = delete;
    ShortChangeWait &operator=(const ShortChangeWait &) = delete;
};
