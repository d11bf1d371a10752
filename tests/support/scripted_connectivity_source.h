#pragma once

#include "sip/connectivity_source.h"

// A connectivity source for tests: reports the lists and errors it is told to.
class ScriptedConnectivitySource : public ConnectivitySource
{
    Q_OBJECT

public:
    using ConnectivitySource::ConnectivitySource;

    void start() override { ++_startCount; }
    int startCount() const { return _startCount; }

    void report(const QStringList &kinds) { Q_EMIT kindsChanged(kinds); }
    void reportError(const QString &error) { Q_EMIT failed(error); }

private:
    int _startCount = 0;
};
