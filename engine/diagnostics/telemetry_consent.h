#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::diagnostics {

/// `dir` + "/" + "telemetry_consent.json", without normalisation.
[[nodiscard]] std::string TelemetryConsentPath(std::string_view dir);

/// The stored choice; nothing only when the user was never asked (no file).
/// A file that is there but cannot be read (no access, a link, a pipe, a
/// folder, too large) or understood (empty, cut short, not JSON, not a
/// consent record, "enabled" not a JSON boolean, a key given twice) is
/// logged and counts as consent not given: false.
[[nodiscard]] std::optional<bool> LoadTelemetryConsent(std::string_view dir);

/// Loads the choice and switches Telemetry to it, or to `defaultEnabled` when
/// there is none; returns the loaded choice. Telemetry then watches the file
/// and reads it again before each flush when another process changed it.
std::optional<bool> ApplyTelemetryConsent(std::string_view dir, bool defaultEnabled);

/// Writes the consent file into `savedDir` (created when missing), replacing
/// an earlier one through a temporary file, so a failed write keeps the old
/// file whole (mode 0600). False, with an error line, when it could not be
/// written.
[[nodiscard]] bool SaveTelemetryConsent(std::string_view savedDir, bool enabled);

}  // namespace kavo::diagnostics
