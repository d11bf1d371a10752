/*
 * Counts nested raises of QImageReader's process-wide limit under one mutex, saving the limit at
 * the first raise and restoring it when the last raise ends.
 */
#include "utils/allocation_limit_raise.h"

#include <QImageReader>
#include <QMutexLocker>

AllocationLimitRaise::AllocationLimitRaise(qint64 bytes)
{
    // Rounds up by one megabyte: exactly 10 MiB gives 11. A saved limit of 0 means no limit, and
    // then nothing is raised.
    const int megabytes = int(bytes / (1024 * 1024)) + 1;
    const QMutexLocker lock(&_mutex);
    if (_raised++ == 0)
        _before = QImageReader::allocationLimit();
    if (_before > 0 && megabytes > QImageReader::allocationLimit())
        QImageReader::setAllocationLimit(megabytes);
}

AllocationLimitRaise::~AllocationLimitRaise()
{
    const QMutexLocker lock(&_mutex);
    if (--_raised == 0)
        QImageReader::setAllocationLimit(_before);
}
