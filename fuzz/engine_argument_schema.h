#pragma once

#include <QList>

#include <limits>

// The engine's argument schema: the keys of every method that takes arguments, with the reader
// the engine applies to each (EngineArguments). The fuzz target reads every key this way; a
// test checks that every technical setting of AdvancedSettings is here for each method that
// carries it.
namespace EngineArgumentSchema {

enum class Reader {
    text,
    nonEmptyText,
    optionalText,
    integer,
    boolean,
    textList,
    transport,
    keepAlive,
    dtmf
};

struct Key
{
    const char *name;
    Reader reader;
    int lowest = 0;
    int highest = 0;
};

struct Method
{
    const char *name;
    QList<Key> keys;
};

// The methods that take arguments, with the readers the engine applies to each key.
inline const QList<Method> &methods()
{
    static const QList<Method> all = {
            {"initialize",
             {{"serverHost", Reader::text},
              {"serverPort", Reader::integer, 0, 65535},
              {"transport", Reader::transport},
              {"allowBadCert", Reader::boolean},
              {"userAgent", Reader::text},
              {"codecs", Reader::textList},
              {"dtmfMode", Reader::dtmf}}},
            {"register",
             {{"username", Reader::nonEmptyText},
              {"password", Reader::text},
              {"domain", Reader::nonEmptyText},
              {"displayName", Reader::text},
              {"keepAliveMethod", Reader::keepAlive},
              {"keepAliveInterval", Reader::integer, 0, 86400}}},
            {"registerAccount",
             {{"accountId", Reader::nonEmptyText},
              {"serverHost", Reader::nonEmptyText},
              {"serverPort", Reader::integer, 0, 65535},
              {"transport", Reader::transport},
              {"allowBadCert", Reader::boolean},
              {"username", Reader::nonEmptyText},
              {"password", Reader::text},
              {"domain", Reader::nonEmptyText},
              {"displayName", Reader::text},
              {"keepAliveMethod", Reader::keepAlive},
              {"keepAliveInterval", Reader::integer, 0, 86400}}},
            {"unregisterAccount", {{"accountId", Reader::nonEmptyText}}},
            {"call", {{"destination", Reader::nonEmptyText}, {"accountId", Reader::optionalText}}},
            {"transfer", {{"destination", Reader::nonEmptyText}}},
            {"setHold", {{"hold", Reader::boolean}}},
            {"sendDtmf", {{"digit", Reader::text}}},
            // Every integer reader over the whole int range, for the conversions alone.
            {"numbers",
             {{"serverPort", Reader::integer, std::numeric_limits<int>::min(),
               std::numeric_limits<int>::max()},
              {"keepAliveInterval", Reader::integer, std::numeric_limits<int>::min(),
               std::numeric_limits<int>::max()},
              {"code", Reader::integer, std::numeric_limits<int>::min(),
               std::numeric_limits<int>::max()}}},
    };
    return all;
}

} // namespace EngineArgumentSchema
