#include "orx/common/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orx::common {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace orx::common
