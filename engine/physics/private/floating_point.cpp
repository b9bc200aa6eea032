#include "engine/physics/private/floating_point.h"

#include <cfenv>

namespace kavo::physics {

void MaskFloatingPointExceptions() {
    // glibc: fedisableexcept masks the traps without touching the flags.
    fedisableexcept(FE_ALL_EXCEPT);
}

}  // namespace kavo::physics
