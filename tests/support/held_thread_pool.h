#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

// Keeps every thread of a pool busy from the making of this until `release` (or its end), so
// that a test sees that work it starts meanwhile waits for those threads.
class HeldThreadPool
{
public:
    explicit HeldThreadPool(QThreadPool &pool)
    {
        auto holding = std::make_shared<QSemaphore>();
        const int threads = pool.maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            pool.start([holding, released = _released] {
                holding->release();
                released->acquire();
            });
        }
        holding->acquire(threads);
        _threads = threads;
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

    void release()
    {
        if (!_let)
            _released->release(_threads);
        _let = true;
    }

private:
    std::shared_ptr<QSemaphore> _released = std::make_shared<QSemaphore>();
    int _threads = 0;
    bool _let = false;
};
