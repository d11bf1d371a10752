/*
 * Keeps, in the order added, the test classes that each file registers from a static initialiser.
 */
#include "support/test_registry.h"

namespace TestRegistry {
std::vector<std::pair<const char *, Factory>> &classes()
{
    // A function-local static is built on its first call, so a registration from another file's
    // static always finds it ready.
    static std::vector<std::pair<const char *, Factory>> registered;
    return registered;
}

bool add(const char *name, Factory factory)
{
    classes().emplace_back(name, std::move(factory));
    return true;
}
} // namespace TestRegistry
