#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Lets one test executable hold several Qt Test classes, one per source file:
//   class DebugLoggerTest : public QObject { Q_OBJECT ... };
//   TAMSEL_TEST(DebugLoggerTest)
// The executable's main (test_main.cpp) runs every registered class in turn.
namespace TestRegistry {
using Factory = std::function<std::unique_ptr<QObject>()>;
std::vector<std::pair<const char *, Factory>> &classes();
bool add(const char *name, Factory factory);
} // namespace TestRegistry

#define TAMSEL_TEST(ClassName) \
    static const bool ClassName##_registered = \
            TestRegistry::add(#ClassName, [] { return std::unique_ptr<QObject>(new ClassName); });

// A class registered once more under a name of its own, made by the given factory: a part of
// its rows that waits long (a real timer of minutes) becomes a ctest entry of its own and runs
// beside the others.
//   TAMSEL_TEST_NAMED(SlowRowsTest, [] { return std::make_unique<SomeTest>(SomeTest::slowRows); })
#define TAMSEL_TEST_NAMED(EntryName, ...) \
    static const bool EntryName##_registered = TestRegistry::add(#EntryName, __VA_ARGS__);
