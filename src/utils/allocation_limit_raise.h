#pragma once

#include <QMutex>
#include <QtGlobal>

// Qt's image allocation limit raised, for as long as this lives, far enough for one picture of
// `pixels` at `bitsPerPixel` (at least 32) decoded whole, when that takes at most
// maxDecodedBytes; a larger picture leaves the limit as it is (and Qt refuses it). The limit is
// one for the whole process: readers running side by side keep it raised until the last of
// them ends.
class AllocationLimitRaise
{
public:
    // The largest picture decoded whole: a 128-megapixel photo at 32 bits a pixel.
    static constexpr qint64 maxDecodedBytes = qint64(512) * 1024 * 1024;

    AllocationLimitRaise(qint64 pixels, int bitsPerPixel);
    ~AllocationLimitRaise();
    AllocationLimitRaise(const AllocationLimitRaise &) = delete;
    AllocationLimitRaise &operator=(const AllocationLimitRaise &) = delete;

private:
    static inline QMutex _mutex;
    static inline int _raised = 0;
    static inline int _before = 0;
    bool _active = false;
};
