#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

// Keeps the one thread of a one-thread pool busy from the making of this until `release` (or
// its end), so that a test sees that work it starts meanwhile waits for that thread.
class HeldThreadPool
{
public:
    explicit HeldThreadPool(QThreadPool &pool)
    {
        auto holding = std::make_shared<QSemaphore>();
        pool.start([holding, released = _released] {
            holding->release();
            released->acquire();
        });
        holding->acquire();
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

    void release()
    {
        if (!_let)
            _released->release();
        _let = true;
    }

private:
    std::shared_ptr<QSemaphore> _released = std::make_shared<QSemaphore>();
    bool _let = false;
};
