#include "engine/tools/package/verified_file_write.h"

#include "engine/tools/cook_output.h"

namespace kavo::tools {

bool WriteFileVerified(std::string_view path, std::string_view bytes, unsigned mode) {
    // Through the run's output when one is active, so the package's own
    // files never land through a link planted in it.
    return WriteCookedFile(path, bytes, mode);
}

}  // namespace kavo::tools
