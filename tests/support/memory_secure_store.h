#pragma once

#include "utils/secure_store.h"

#include <QHash>
#include <QStringList>

#include <memory>

// A SecureStore in memory for tests. It records every operation and can be told to fail
// (every operation throws SecureStoreError) or to hang (operations wait until the mode is
// changed, then go on under the new mode).
class MemorySecureStore : public SecureStore
{
public:
    enum class Mode { normal, fail, hang };

    MemorySecureStore();
    ~MemorySecureStore() override;

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

    void setMode(Mode mode);
    Mode mode() const;

    // What the store holds, seeded or inspected directly.
    QHash<QString, QString> values() const;
    void setValue(const QString &key, const QString &value);
    bool contains(const QString &key) const;
    // Each operation as "read:<key>", "write:<key>" or "remove:<key>", in call order.
    QStringList operations() const;
    // Operations waiting in hang mode.
    int hangingCount() const;

private:
    struct State;
    static QCoro::Task<> _gate(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
