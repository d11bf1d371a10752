/*
 * Keeps a registry of the work that holds the quit: hold() files a name under a fresh id and
 * returns a Hold carrying that id, and the Hold's release or destruction removes the entry through
 * _release. Each change of the registry emits changed on the singleton, which settled() listens to
 * until the registry empties or its bound passes.
 */
#include "utils/quit_holds.h"

#include "utils/completion.h"

#include <QMap>

#include <utility>

namespace {

struct Registry
{
    quint64 nextId = 1;
    QMap<quint64, QString> holds; // ids grow, so the map's order is the order of holding
};

Registry &registry()
{
    static Registry value;
    return value;
}

} // namespace

QuitHolds::Hold &QuitHolds::Hold::operator=(Hold &&other) noexcept
{
    // Releasing first lets go of any hold this object already had; the self-check stops a
    // self-move from releasing the hold it keeps.
    if (this != &other) {
        release();
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

QuitHolds::Hold::~Hold()
{
    release();
}

void QuitHolds::Hold::release()
{
    // Id 0 marks an empty hold, since ids start at 1, so a second release or a moved-from
    // destructor does nothing.
    if (_id == 0)
        return;
    QuitHolds::_release(std::exchange(_id, 0));
}

QuitHolds &QuitHolds::instance()
{
    static auto *value = new QuitHolds; // lives to the end of the process, like the app
    return *value;
}

QuitHolds::Hold QuitHolds::hold(const QString &what)
{
    const quint64 id = registry().nextId++;
    registry().holds.insert(id, what);
    Q_EMIT instance().changed();
    return Hold(id);
}

QStringList QuitHolds::pending()
{
    return registry().holds.values();
}

void QuitHolds::_release(quint64 id)
{
    if (registry().holds.remove(id) > 0)
        Q_EMIT instance().changed();
}

QCoro::Task<bool> QuitHolds::settled(std::chrono::milliseconds bound)
{
    if (registry().holds.isEmpty())
        co_return true;
    const Completion done;
    const QMetaObject::Connection connection =
            connect(&instance(), &QuitHolds::changed, &instance(), [done] {
                if (registry().holds.isEmpty())
                    done.complete();
            });
    co_await done.wait(bound);
    disconnect(connection);
    co_return registry().holds.isEmpty();
}
