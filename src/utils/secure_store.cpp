/*
 * Keeps the process-wide store in a function-local pointer beside a run counter: instance()
 * creates a KeychainSecureStore on first use and setInstance replaces the store, and each of them
 * raises the counter that run() reports.
 */
#include "utils/secure_store.h"

#include "utils/keychain_secure_store.h"

namespace {
std::unique_ptr<SecureStore> &installed()
{
    static std::unique_ptr<SecureStore> store;
    return store;
}

quint64 &installedRun()
{
    static quint64 run = 0;
    return run;
}
} // namespace

SecureStore::~SecureStore() = default;

bool SecureStore::holdsForThisRunOnly(const QString &) const
{
    return false;
}

SecureStore &SecureStore::instance()
{
    std::unique_ptr<SecureStore> &store = installed();
    if (!store) {
        store = std::make_unique<KeychainSecureStore>();
        ++installedRun();
    }
    return *store;
}

void SecureStore::setInstance(std::unique_ptr<SecureStore> store)
{
    installed() = std::move(store);
    // Installing raises the run even for a null store, whose next instance() then creates a
    // keychain store and raises it again.
    ++installedRun();
}

quint64 SecureStore::run()
{
    instance(); // a store made on first use starts its run
    return installedRun();
}

RevisionNotifier &SecureStore::answersAgain()
{
    static auto *notifier = new RevisionNotifier;
    return *notifier;
}
