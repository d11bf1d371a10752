#include "utils/allocation_limit_raise.h"

#include <QImageReader>
#include <QMutexLocker>

#include <algorithm>

AllocationLimitRaise::AllocationLimitRaise(qint64 pixels, int bitsPerPixel)
{
    const qint64 needed = pixels * std::max(bitsPerPixel, 32) / 8;
    if (needed > maxDecodedBytes)
        return;
    const int megabytes = int(needed / (1024 * 1024)) + 1;
    const QMutexLocker lock(&_mutex);
    if (_raised++ == 0)
        _before = QImageReader::allocationLimit();
    if (_before > 0 && megabytes > QImageReader::allocationLimit())
        QImageReader::setAllocationLimit(megabytes);
    _active = true;
}

AllocationLimitRaise::~AllocationLimitRaise()
{
    if (!_active)
        return;
    const QMutexLocker lock(&_mutex);
    if (--_raised == 0)
        QImageReader::setAllocationLimit(_before);
}
