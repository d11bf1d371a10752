#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <utility>

// Work that a quit must not cut short (an account save between the key store and the list, a
// message being sent): while it runs it holds the quit, and the quit waits for every hold to go,
// within a bound, before it stops the engine and ends the event loop.
class QuitHolds : public QObject
{
    Q_OBJECT

public:
    // One piece of work in flight; it lets go of the quit when it is destroyed or released.
    // Move-only, so that the work's own scope decides how long it holds.
    class Hold
    {
    public:
        Hold() = default;
        Hold(Hold &&other) noexcept : _id(std::exchange(other._id, 0)) { }
        Hold &operator=(Hold &&) noexcept;
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        ~Hold();

        void release();
        bool isHeld() const { return _id != 0; }

    private:
        friend class QuitHolds;
        explicit Hold(quint64 id) : _id(id) { }
        quint64 _id = 0;
    };

    static QuitHolds &instance();

    // Holds the quit until the returned hold goes; `what` names the work in the quit's log.
    static Hold hold(const QString &what);

    // What holds the quit now, oldest first.
    static QStringList pending();

    // Completes once nothing holds the quit, or once `bound` has passed; true when nothing does.
    static QCoro::Task<bool> settled(std::chrono::milliseconds bound);

Q_SIGNALS:
    // The set of holds changed.
    void changed();

private:
    QuitHolds() = default;
    static void _release(quint64 id);
};
