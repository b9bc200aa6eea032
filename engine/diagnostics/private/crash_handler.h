#pragma once

#include <functional>
#include <string_view>

#include "engine/diagnostics/crash_info.h"

namespace kavo::diagnostics {

/// Everything the handler needs that a crashed process should not compute:
/// the time zone, symbol tables, the stack walker, the system texts of the
/// dump, room in the report texts. Main thread, once, before installing.
void PrepareCrashHandler();

/// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on
/// the alternate stack. The actions found there are kept: after a report the
/// signal goes on to them (the default action in an ordinary process).
void InstallCrashSignalHandlers();

/// The directory the handler writes into (copied into a fixed buffer; a
/// path longer than the buffer leaves the handler without a directory).
void SetCrashHandlerDirectory(std::string_view directory);

/// Whether the handler can name report files in that directory: the path of
/// the longest report file fits its fixed buffer.
[[nodiscard]] bool CrashHandlerDirectoryFits(std::string_view directory);

/// Called on the faulting thread after the report files were written.
void SetCrashHandlerCallback(std::function<void(const CrashInfo&)> callback);

}  // namespace kavo::diagnostics
