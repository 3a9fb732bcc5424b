#include "room/MemoryTrim.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void MemoryTrim::done(qint64 nowMs)
{
    freed_ = 0;
    lastMs_ = nowMs;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
