#pragma once

#include <QMutex>
#include <QtGlobal>

// Qt's image allocation limit raised, for as long as this lives, far enough for one picture
// that takes `bytes` decoded. The limit is one for the whole process: readers running side by
// side keep it raised until the last of them ends. Only a picture whose size was judged first
// is read under it (see OutsidePicture).
class AllocationLimitRaise
{
public:
    explicit AllocationLimitRaise(qint64 bytes);
    ~AllocationLimitRaise();
    AllocationLimitRaise(const AllocationLimitRaise &) = delete;
    AllocationLimitRaise &operator=(const AllocationLimitRaise &) = delete;

private:
    static inline QMutex _mutex;
    static inline int _raised = 0;
    static inline int _before = 0;
};
