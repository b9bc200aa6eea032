#pragma once

namespace kavo::tools {

/// Keeps the memory a cook frees in the process for the next file instead of
/// handing it back to the system. Decoding, filtering and encoding a large
/// texture allocates and frees tens of megabytes; on hosts where faulting
/// fresh pages in is slow (virtual machines), giving them back after every
/// texture costs more than decoding it. What stays held is bounded by the
/// largest texture the process has cooked. The first call sets it for the
/// process; later calls do nothing.
void RetainCookMemory();

}  // namespace kavo::tools
