// Fuzz target: "Config/engine.ini" as a user or a tool may leave it is parsed
// and applied to CVars of every value type.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/console/cvar_registry.h"
#include "engine/core/console/ini_file.h"
#include "engine/core/console/typed_cvar.h"

namespace {

struct FuzzCVars {
    kavo::core::IntCVar number{3};
    kavo::core::FloatCVar scale{1.0f};
    kavo::core::BoolCVar enabled{true};
    kavo::core::StringCVar name{"x"};
    FuzzCVars() {
        kavo::core::CVarRegistry& registry = kavo::core::CVarRegistry::Get();
        registry.Register("r.number", &number);
        registry.Register("Render.scale", &scale);
        registry.Register("enabled", &enabled);
        registry.Register("net.name", &name);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzCVars cvars;
    kavo::core::IniMap map;
    kavo::core::ParseIniText(map, std::string_view(reinterpret_cast<const char*>(data), size));
    kavo::core::ApplyConfigToCVars(map);
    (void)cvars.name.ToString();
    return 0;
}
