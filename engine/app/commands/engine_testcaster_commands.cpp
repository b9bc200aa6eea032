// Test casters: a 1 m cube and further mesh casters placed from the console,
// and the setters that dress the last caster with material settings and the
// renderer's built-in test textures, so shadows and every material feature
// can be looked at without a scene file.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/app/commands/fixed_printf.h"
#include "engine/app/engine.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_args.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/content_path.h"
#include "engine/core/files/vfs.h"
#include "engine/rhi/renderer.h"
#include "engine/scene/model_file_scope.h"

namespace kavo::app {
namespace {

using core::ConsoleArgs;
using core::MaterialParams;

// Highest mesh number that r.vsm.testcaster.add hands to a caster; larger requests are clamped to
// it.
constexpr std::int32_t kMaxMeshSlot = 568;
// Pi / 180. An angle of 90 degrees becomes about 1.5708 radians.
constexpr float kRadiansPerDegree = 0.017453292f;

// A mesh caster: Transform (identity rotation) and a visible MeshComponent.
EntityID SpawnCaster(core::World& world, const glm::vec3& position, std::uint32_t mesh, const glm::vec3& scale) {
    // No MaterialParams component is added here. TestCasterMaterial adds one when a setter first
    // needs it, so an undressed caster carries only its transform and mesh.
    const EntityID id = world.CreateEntity();
    Transform transform;
    transform.position = position;
    transform.scale = scale;
    world.AddComponent(id, transform);
    world.AddComponent(id, core::MeshComponent{mesh, 0, true, true});
    return id;
}

// A number argument that ReadNumbers has already accepted.
float Arg(const ConsoleArgs& args, std::size_t i) {
    // The index is not checked against the argument count, so the caller must know that argument i
    // was given, through minArgs or a test of size().
    return core::ParseFloatArgument(args[i]).value_or(0.0f);
}

// True when every argument in [first, first + count) that was given is a
// whole finite number; a command refuses the others with its usage reply
// before it changes anything.
bool ReadNumbers(const ConsoleArgs& args, std::size_t first, std::size_t count) {
    // The loop stops at the end of the arguments, so optional ones left out are accepted. With
    // first 0, count 6 and four arguments given, four are parsed. Too few required arguments must
    // be caught separately, and a count of 0 accepts everything.
    for (std::size_t i = first; i < args.size() && i < first + count; ++i) {
        if (!core::ParseFloatArgument(args[i])) {
            return false;
        }
    }
    return true;
}

// Why a texture path may not be loaded, or nothing. Only content is loaded:
// a relative path that stays inside the content folder (the file system's
// own content check), held by a mounted delta, a pak or a loose regular file
// (so a pipe is never opened and never blocks the frame), and a loose file
// whose links and ".." still resolve inside the content folder (the rule
// that keeps a user model's files inside its folder).
std::optional<std::string> RefuseTexturePath(const std::string& path) {
    const std::string prefix = "r.vsm.testcaster.loadtex: ";
    // Checked first, because the text is joined to the content root below and that only makes
    // sense for a relative path.
    if (!core::IsSafeContentPath(path)) {
        return prefix + "not a content path: " + path;
    }
    const core::VFS& vfs = core::VFS::Get();
    // An empty root has to become "."; otherwise the joined path would begin with "/" and point at
    // the root of the disk.
    const std::string root = vfs.RootDirectory().empty() ? "." : vfs.RootDirectory();
    const std::string loose = root + "/" + core::NormalizeVfsPath(path);
    const scene::ModelFileScope scope("", scene::ModelFiles{core::VfsPathSource::User, root});
    // Looks at the joined path on disk, which the text check above cannot do, since a link inside
    // the folder may lead elsewhere. It comes before Exists, so a path leading outside gets this
    // reply whether or not a file is there.
    if (!scope.Admit(loose, /*quiet=*/true)) {
        return prefix + "leads outside the content folder: " + path;
    }
    if (!vfs.Exists(path, core::VfsPathSource::Content)) {
        // The path is already refused at this point; the file status only picks the wording. A
        // directory is called "not a regular file", a name with nothing behind it "failed to
        // load". The error_code overload keeps a failed query from throwing.
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(loose, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
            return prefix + "not a regular file: " + path;
        }
        return prefix + "failed to load " + path;
    }
    return std::nullopt;
}

// Only the exact text "0" switches a texture off.
bool IsOn(const ConsoleArgs& args) {
    // Compared as text, so "0.0" and "off" both count as on. The first argument must exist, which
    // the setters using this ensure with a minArgs of 1.
    return args[0] != "0";
}

// A built-in texture's handle; 0 (none) when the renderer could not make it.
std::uint32_t Handle(std::int32_t id) {
    // The built-in ids are signed while material fields hold unsigned handles. Without the test,
    // an id of -1 would turn into a huge handle instead of 0.
    return id > 0 ? static_cast<std::uint32_t>(id) : 0u;
}

std::string OnOff(const char* name, bool on, const char* onText) {
    return std::string(name) + " = " + (on ? onText : "none");
}

// One material setter: its checks in the shared order, then its effect.
struct Setter {
    // The three texts are plain pointers that are copied into the registered handlers, so they
    // must point at string literals or other text that lasts as long as the commands.
    const char* name;
    const char* help;
    const char* usage;
    // The apply function may index arguments below this count without a test of its own; those
    // above it need a size() check.
    std::size_t minArgs;
    // When true, a run without a renderer is refused before apply, which may then use its renderer
    // pointer freely. When false that pointer can be null and must not be touched.
    bool needsRenderer;
    // The arguments read as numbers: [firstNumber, firstNumber + numberCount).
    std::size_t firstNumber;
    // May reach past minArgs, so that optional numbers are checked when given. It is 0 for pure
    // on/off setters, whose argument is compared as text and need not be a number.
    std::size_t numberCount;
    // Changes the material and returns the reply.
    std::function<std::string(MaterialParams&, const ConsoleArgs&, const rhi::Renderer*)> apply;
};

// The entries are filled by position, so the order of the fields in Setter matters: after the
// texts come minArgs, needsRenderer, firstNumber and numberCount. A number that apply reads but
// the range leaves out would silently become 0 when it cannot be parsed.
std::vector<Setter> MakeSetters() {
    std::vector<Setter> setters;
    setters.push_back(
        {"r.vsm.testcaster.mat",
         "Set the last test caster's material. Usage: r.vsm.testcaster.mat <r> <g> <b> [transmission] [metallic] "
         "[roughness]",
         "usage: r.vsm.testcaster.mat <r> <g> <b> [transmission] [metallic] [roughness]", 3, false, 0, 6,
         [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer*) {
             // A whole new record: every other field returns to its default.
             MaterialParams fresh;
             fresh.baseColor = {Arg(a, 0), Arg(a, 1), Arg(a, 2), 1.0f};
             if (a.size() > 3) {
                 // Limited to 0..1, so 1.5 is stored as 1. The colour above is taken as typed.
                 fresh.transmission = std::clamp(Arg(a, 3), 0.0f, 1.0f);
             }
             if (a.size() > 4) {
                 fresh.metallic = std::clamp(Arg(a, 4), 0.0f, 1.0f);
             }
             if (a.size() > 5) {
                 fresh.roughness = std::clamp(Arg(a, 5), 0.0f, 1.0f);
             }
             // Texture maps, hair, tiling and whatever else earlier setters stored are dropped
             // here, so run this command before the others when dressing a caster. To change just
             // the colour, use r.vsm.testcaster.basecolor.
             m = fresh;
             return FormatFixed<128>("r.vsm.testcaster.mat baseColor=(%.2f,%.2f,%.2f) transmission=%.2f",
                                     double(m.baseColor.r), double(m.baseColor.g), double(m.baseColor.b),
                                     double(m.transmission));
         }});
    setters.push_back({"r.vsm.testcaster.emissive",
                       "Set the last test caster's emissive radiance. Usage: r.vsm.testcaster.emissive <r> <g> <b>",
                       "usage: r.vsm.testcaster.emissive <r> <g> <b>", 3, false, 0, 3,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer*) {
                           // Not clamped, because radiance has no upper limit of 1: an input of 5
                           // is stored as 5.
                           m.emissive = {Arg(a, 0), Arg(a, 1), Arg(a, 2)};
                           return FormatFixed<128>("r.vsm.testcaster.emissive (%.2f, %.2f, %.2f)", double(m.emissive.r),
                                                   double(m.emissive.g), double(m.emissive.b));
                       }});
    setters.push_back({"r.vsm.testcaster.hair",
                       "Set the last test caster's Kajiya-Kay hair exponent (0 = off). Usage: r.vsm.testcaster.hair "
                       "<exponent>",
                       "usage: r.vsm.testcaster.hair <exponent>", 1, false, 0, 1,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer*) {
                           const float exponent = Arg(a, 0);
                           // Zero and negative exponents both end up as 0, the off value.
                           m.hair = exponent > 0.0f ? exponent : 0.0f;
                           return FormatFixed<64>("r.vsm.testcaster.hair = %.1f", double(m.hair));
                       }});
    setters.push_back({"r.vsm.testcaster.hairgradient",
                       "Give the last test caster the root-to-tip hair gradient albedo (0 = none). Usage: "
                       "r.vsm.testcaster.hairgradient <0|1>",
                       "usage: r.vsm.testcaster.hairgradient <0|1>", 1, true, 0, 0,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer* r) {
                           // The albedo map is a single field shared with the grass gradient,
                           // albedotex and the albedo slot of loadtex. The last command wins, and
                           // "0" clears the field whichever of them filled it.
                           m.albedoMap = IsOn(a) ? Handle(r->textureTable->Builtins().hairGradientTextureId) : 0u;
                           return std::string("r.vsm.testcaster.hairgradient = ") + (IsOn(a) ? "on" : "off");
                       }});
    setters.push_back({"r.vsm.testcaster.grassgradient",
                       "Give the last test caster the root-to-tip grass gradient albedo (0 = none). Usage: "
                       "r.vsm.testcaster.grassgradient <0|1>",
                       "usage: r.vsm.testcaster.grassgradient <0|1>", 1, true, 0, 0,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer* r) {
                           m.albedoMap = IsOn(a) ? Handle(r->textureTable->Builtins().grassGradientTextureId) : 0u;
                           return std::string("r.vsm.testcaster.grassgradient = ") + (IsOn(a) ? "on" : "off");
                       }});
    setters.push_back({"r.vsm.testcaster.basecolor",
                       "Set the last test caster's base albedo colour. Usage: r.vsm.testcaster.basecolor <r> <g> <b>",
                       "usage: r.vsm.testcaster.basecolor <r> <g> <b>", 3, false, 0, 3,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer*) {
                           // Replaces the colour alone and keeps the other fields, unlike
                           // r.vsm.testcaster.mat. Alpha goes back to 1.
                           m.baseColor = {Arg(a, 0), Arg(a, 1), Arg(a, 2), 1.0f};
                           return FormatFixed<128>("r.vsm.testcaster.basecolor (%.2f, %.2f, %.2f)",
                                                   double(m.baseColor.r), double(m.baseColor.g), double(m.baseColor.b));
                       }});
    // The plain texture switches: one field, the built-in texture or none.
    struct Switch {
        const char* name;
        const char* help;
        const char* usage;
        // Pointers to members: one names the material field to write, the other the built-in id to
        // read, so a single apply function serves every row of the tables.
        std::uint32_t MaterialParams::*field;
        std::int32_t rhi::BuiltinTextureIds::*texture;
        const char* onText;
    };
    // Takes the list as a generic reference because the two tables are arrays of different
    // lengths, which a plain array parameter would lose.
    const auto addSwitches = [&setters](const auto& switchList) {
        for (const Switch& s : switchList) {
            // The row is captured by copy. The tables are locals of MakeSetters and are gone by
            // the time a command runs, so a captured reference would dangle.
            setters.push_back({s.name, s.help, s.usage, 1, true, 0, 0,
                               [s](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer* r) {
                                   // The dot binds tighter than the pointer-to-member operator, so
                                   // this reads m.*(s.field) and Builtins().*(s.texture). The id
                                   // is looked up at each run rather than stored at registration.
                                   m.*s.field = IsOn(a) ? Handle(r->textureTable->Builtins().*s.texture) : 0u;
                                   return OnOff(s.name, IsOn(a), s.onText);
                               }});
        }
    };
    const Switch switches[] = {
        {"r.vsm.testcaster.albedotex",
         "Set the last test caster's albedo texture (0 = none, 1 = checker). Usage: r.vsm.testcaster.albedotex <0|1>",
         "usage: r.vsm.testcaster.albedotex <0|1>", &MaterialParams::albedoMap,
         &rhi::BuiltinTextureIds::ptCheckerTextureId, "checker"},
        {"r.vsm.testcaster.emissivetex",
         "Set the last test caster's emissive texture (0 = none, 1 = checker). Usage: r.vsm.testcaster.emissivetex "
         "<0|1>",
         "usage: r.vsm.testcaster.emissivetex <0|1>", &MaterialParams::emissiveMap,
         &rhi::BuiltinTextureIds::ptCheckerTextureId, "checker"},
        {"r.vsm.testcaster.normaltex",
         "Set the last test caster's normal map (0 = none, 1 = wavy). Usage: r.vsm.testcaster.normaltex <0|1>",
         "usage: r.vsm.testcaster.normaltex <0|1>", &MaterialParams::normalMap,
         &rhi::BuiltinTextureIds::ptNormalMapTextureId, "wavy"},
        {"r.vsm.testcaster.ormtex",
         "Set the last test caster's ORM texture (0 = none, 1 = checker). Usage: r.vsm.testcaster.ormtex <0|1>",
         "usage: r.vsm.testcaster.ormtex <0|1>", &MaterialParams::ormMap, &rhi::BuiltinTextureIds::ptOrmTextureId,
         "checker"},
    };
    addSwitches(switches);
    setters.push_back({"r.vsm.testcaster.heighttex",
                       "Set the last test caster's parallax-occlusion height map (0 = none, 1 = domes). Usage: "
                       "r.vsm.testcaster.heighttex <0|1> [scale]",
                       "usage: r.vsm.testcaster.heighttex <0|1> [scale]", 1, true, 1, 1,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer* r) {
                           // The switch is argument 0 and is read as text; the number check for
                           // this setter starts at argument 1, the scale.
                           const bool on = IsOn(a);
                           m.heightMap = on ? Handle(r->textureTable->Builtins().parallaxHeightTextureId) : 0u;
                           // "1" gives a scale of 0.2 and "1 0.05" gives 0.05, while "0 0.5" gives
                           // 0 because switching off ignores the scale.
                           m.heightScale = on ? (a.size() > 1 ? Arg(a, 1) : 0.2f) : 0.0f;
                           return FormatFixed<128>("r.vsm.testcaster.heighttex = %s (scale %.2f)",
                                                   on ? "domes" : "none", double(m.heightScale));
                       }});
    setters.push_back(
        {"r.vsm.testcaster.detailnormal",
         "Set the last test caster's detail normal map (0 = none, 1 = wavy). Usage: r.vsm.testcaster.detailnormal "
         "<0|1> [tiling] [fadeStart fadeEnd]",
         "usage: r.vsm.testcaster.detailnormal <0|1> [tiling] [fadeStart fadeEnd]", 1, true, 1, 3,
         [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer* r) {
             const bool on = IsOn(a);
             m.detailNormalMap = on ? Handle(r->textureTable->Builtins().ptNormalMapTextureId) : 0u;
             // Goes back to 8 when the tiling is left out or the map is switched off. The detail
             // albedo map uses the same field, so its tiling changes too.
             m.detailTiling = on && a.size() > 1 ? Arg(a, 1) : 8.0f;
             // The fade needs both ends, hence four arguments in all. "1 4 10 30" fades from 10 to
             // 30, whereas "1 4 10" has no end value and stores 0 for both.
             const bool fades = on && a.size() > 3;
             m.detailFadeStart = fades ? Arg(a, 2) : 0.0f;
             m.detailFadeEnd = fades ? Arg(a, 3) : 0.0f;
             return FormatFixed<128>("r.vsm.testcaster.detailnormal = %s (tiling %.1f, fade %.1f-%.1f)",
                                     on ? "wavy" : "none", double(m.detailTiling), double(m.detailFadeStart),
                                     double(m.detailFadeEnd));
         }});
    setters.push_back({"r.vsm.testcaster.uvtransform",
                       "Set the last test caster's texture-coordinate transform. Usage: r.vsm.testcaster.uvtransform "
                       "<scaleU> <scaleV> <offsetU> <offsetV> [rotDeg]",
                       "usage: r.vsm.testcaster.uvtransform <sU> <sV> <oU> <oV> [rotDeg]", 4, false, 0, 5,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer*) {
                           // Kept in degrees for the reply, while the material stores radians. An
                           // input of 90 is stored as about 1.5708 and reported as 90.0.
                           const float degrees = a.size() > 4 ? Arg(a, 4) : 0.0f;
                           m.uvScale = {Arg(a, 0), Arg(a, 1)};
                           m.uvOffset = {Arg(a, 2), Arg(a, 3)};
                           m.uvRotation = degrees * kRadiansPerDegree;
                           return FormatFixed<128>(
                               "r.vsm.testcaster.uvtransform = scale(%.2f, %.2f) offset(%.2f, %.2f) rot %.1f deg",
                               double(m.uvScale.x), double(m.uvScale.y), double(m.uvOffset.x), double(m.uvOffset.y),
                               double(degrees));
                       }});
    setters.push_back({"r.vsm.testcaster.detailalbedo",
                       "Set the last test caster's detail albedo map (0 = none, 1 = checker). Usage: "
                       "r.vsm.testcaster.detailalbedo <0|1> [tiling]",
                       "usage: r.vsm.testcaster.detailalbedo <0|1> [tiling]", 1, true, 1, 1,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer* r) {
                           const bool on = IsOn(a);
                           m.detailAlbedoMap = on ? Handle(r->textureTable->Builtins().ptCheckerTextureId) : 0u;
                           // Without a tiling argument, or when switching off, the stored tiling
                           // is kept, because the detail normal map may be relying on it.
                           if (on && a.size() > 1) {
                               m.detailTiling = Arg(a, 1);  // shared with the detail normal map
                           }
                           return FormatFixed<128>("r.vsm.testcaster.detailalbedo = %s (tiling %.1f)",
                                                   on ? "checker" : "none", double(m.detailTiling));
                       }});
    const Switch laterSwitches[] = {
        {"r.vsm.testcaster.aotex",
         "Set the last test caster's ambient-occlusion map (0 = none, 1 = checker). Usage: r.vsm.testcaster.aotex "
         "<0|1>",
         "usage: r.vsm.testcaster.aotex <0|1>", &MaterialParams::aoMap, &rhi::BuiltinTextureIds::ptCheckerTextureId,
         "checker"},
        {"r.vsm.testcaster.detailrough",
         "Set the last test caster's detail roughness map (0 = none, 1 = checker). Usage: "
         "r.vsm.testcaster.detailrough <0|1>",
         "usage: r.vsm.testcaster.detailrough <0|1>", &MaterialParams::detailRoughnessMap,
         &rhi::BuiltinTextureIds::ptCheckerTextureId, "checker"},
    };
    addSwitches(laterSwitches);
    setters.push_back({"r.vsm.testcaster.layerblend",
                       "Set the last test caster's height-blend layer amount (0 = off). Usage: "
                       "r.vsm.testcaster.layerblend <amount|0>",
                       "usage: r.vsm.testcaster.layerblend <amount|0>", 1, true, 0, 1,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer* r) {
                           // Read as a number, unlike the on/off setters, so "0.0" and negative
                           // amounts mean off as well.
                           const float amount = std::max(Arg(a, 0), 0.0f);
                           if (amount > 0.0f) {
                               m.layerMap = Handle(r->textureTable->Builtins().ptCheckerTextureId);
                               // Replaces a height map set earlier, but leaves heightScale alone,
                               // so a scale chosen with r.vsm.testcaster.heighttex survives.
                               m.heightMap = Handle(r->textureTable->Builtins().parallaxHeightTextureId);
                           } else {
                               m.layerMap = 0;  // the height map stays
                           }
                           m.layerBlend = amount;
                           return FormatFixed<64>("r.vsm.testcaster.layerblend = %.2f", double(amount));
                       }});
    setters.push_back({"r.vsm.testcaster.triplanar",
                       "Set the last test caster's triplanar projection (0 = off / UV). Usage: "
                       "r.vsm.testcaster.triplanar <worldScale|0> [sharpness]",
                       "usage: r.vsm.testcaster.triplanar <worldScale|0> [sharpness]", 1, false, 0, 2,
                       [](MaterialParams& m, const ConsoleArgs& a, const rhi::Renderer*) {
                           m.triplanarScale = std::max(Arg(a, 0), 0.0f);
                           // Sharpness is written on every run: leaving it out stores 0 and does
                           // not keep the previous value.
                           m.triplanarSharpness = a.size() > 1 ? std::max(Arg(a, 1), 0.0f) : 0.0f;
                           return FormatFixed<128>("r.vsm.testcaster.triplanar = %.2f%s (sharpness %.1f)",
                                                   double(m.triplanarScale), m.triplanarScale == 0.0f ? " (off)" : "",
                                                   double(m.triplanarSharpness));
                       }});
    return setters;
}

}  // namespace

// Returns the refusal text, or an empty string when the command may go on. The order matters: the
// world is tested before it is asked about entities, and the list is known to hold something
// before back() is called. It also decides which reply wins, as a missing caster is reported ahead
// of missing arguments.
std::string Engine::CheckTestCaster(const char* name, std::size_t argCount, std::size_t minArgs, bool needsRenderer,
                                    const char* usage) const {
    if (!m_world) {
        return "no ECS world";
    }
    if (needsRenderer && !m_renderer) {
        return "no renderer";
    }
    if (m_testCasters.empty()) {
        // The r.vsm.testcaster cube is no caster: say so, so a user who just
        // spawned it learns where the material setters look.
        if (!m_testCube.IsNull() && m_world->IsAlive(m_testCube)) {
            return std::string(name) +
                   ": no caster to set (the r.vsm.testcaster cube takes no material; add one with "
                   "r.vsm.testcaster.add)";
        }
        return std::string(name) + ": no caster to set";
    }
    if (argCount < minArgs) {
        return usage;
    }
    // Only the newest caster counts. If it has been destroyed the command is refused; it does not
    // fall back to an older one that still lives.
    if (!m_world->IsAlive(m_testCasters.back())) {
        return std::string(name) + ": last caster not alive";
    }
    return {};
}

// Call only after CheckTestCaster has returned empty in the same command, since back() needs a
// non-empty list and the world pointer is used untested. A caster without a material gets a
// default record here, so the call itself can change the world.
core::MaterialParams& Engine::TestCasterMaterial() {
    const EntityID caster = m_testCasters.back();
    if (core::MaterialParams* material = m_world->GetComponent<core::MaterialParams>(caster)) {
        return *material;
    }
    return m_world->AddComponent(caster, core::MaterialParams{});
}

void Engine::RegisterTestCasterCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("r.vsm.testcaster", "Spawn/despawn a 1m cube. Usage: r.vsm.testcaster <x> <y> <z> | off",
                            [this](const ConsoleArgs& args) -> std::string {
                                if (!m_world) {
                                    return "no ECS world";
                                }
                                // A position that is no number changes nothing; otherwise the
                                // cube goes first, whatever the arguments say.
                                if (args.size() >= 3 && args[0] != "off" && !ReadNumbers(args, 0, 3)) {
                                    return "usage: r.vsm.testcaster <x> <y> <z> | off";
                                }
                                if (!m_testCube.IsNull() && m_world->IsAlive(m_testCube)) {
                                    // At most one such cube is kept, so giving a new position
                                    // replaces the old cube instead of adding a second.
                                    m_world->DestroyEntity(m_testCube);
                                    m_testCube = kNullEntity;
                                }
                                if (args.empty() || args[0] == "off") {
                                    return "r.vsm.testcaster off";
                                }
                                if (args.size() < 3) {
                                    return "usage: r.vsm.testcaster <x> <y> <z> | off";
                                }
                                const glm::vec3 position{Arg(args, 0), Arg(args, 1), Arg(args, 2)};
                                // Held in m_testCube and not in m_testCasters, which is why the
                                // material setters do not reach it.
                                m_testCube = SpawnCaster(*m_world, position, 0, glm::vec3(1.0f));
                                return FormatFixed<96>("r.vsm.testcaster spawned at (%.2f, %.2f, %.2f)",
                                                       double(position.x), double(position.y), double(position.z));
                            });
    console.RegisterCommand(
        "r.vsm.testcaster.add",
        "Spawn an additional mesh caster. Usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] [s | sx sy sz] | clear",
        [this](const ConsoleArgs& args) -> std::string {
            if (!m_world) {
                return "no ECS world";
            }
            // A bare r.vsm.testcaster.add clears as well: with no arguments every listed caster is
            // destroyed.
            if (args.empty() || args[0] == "clear") {
                unsigned removed = 0;
                for (const EntityID id : m_testCasters) {
                    // Casters destroyed elsewhere are skipped and not counted. With three listed
                    // and one already gone, the reply says 2 removed.
                    if (m_world->IsAlive(id)) {
                        m_world->DestroyEntity(id);
                        ++removed;
                    }
                }
                // The destroyed ids must leave the list, or the setters would find a last caster
                // that is no longer alive.
                m_testCasters.clear();
                return FormatFixed<64>("r.vsm.testcaster.add cleared (%u removed)", removed);
            }
            if (args.size() < 3) {
                return "usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] | clear";
            }
            // Starts out holding 0, the default mesh. It is empty only when a fourth argument was
            // given and could not be parsed, so the test below refuses bad input but not a missing
            // one.
            std::optional<std::int64_t> meshArg = 0;
            if (args.size() > 3) {
                meshArg = core::ParseIntArgument(args[3], INT32_MIN, INT32_MAX);
            }
            // From seven arguments on, three scale values are checked; below that, just the one at
            // index 4. A sixth argument on its own is neither checked nor used.
            if (!ReadNumbers(args, 0, 3) || !meshArg || !ReadNumbers(args, 4, args.size() >= 7 ? 3 : 1)) {
                return "usage: r.vsm.testcaster.add <x> <y> <z> [meshID=0] | clear";
            }
            const glm::vec3 position{Arg(args, 0), Arg(args, 1), Arg(args, 2)};
            // Out-of-range mesh numbers are pulled in, not refused: 1000 becomes 568 and -5
            // becomes 0. Clamping happens in 64 bits, so the cast afterwards loses nothing.
            const auto mesh = static_cast<std::int32_t>(std::clamp<std::int64_t>(*meshArg, 0, kMaxMeshSlot));
            glm::vec3 scale(1.0f);
            // Three values scale each axis as typed. A single value scales all axes and must be
            // above 0; for 0 or less the scale stays 1.
            if (args.size() >= 7) {
                scale = {Arg(args, 4), Arg(args, 5), Arg(args, 6)};
            } else if (args.size() >= 5 && Arg(args, 4) > 0.0f) {
                scale = glm::vec3(Arg(args, 4));
            }
            // Appending makes this the caster that later material commands change.
            m_testCasters.push_back(SpawnCaster(*m_world, position, static_cast<std::uint32_t>(mesh), scale));
            return FormatFixed<128>("r.vsm.testcaster.add (%.2f, %.2f, %.2f) mesh=%u (total casters = %zu)",
                                    double(position.x), double(position.y), double(position.z),
                                    static_cast<unsigned>(mesh), m_testCasters.size());
        });
}

void Engine::RegisterTestCasterMaterialCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    for (Setter& setter : MakeSetters()) {
        // The setter is captured by copy, because the vector from MakeSetters lives only as long
        // as this loop.
        console.RegisterCommand(setter.name, setter.help, [this, setter](const ConsoleArgs& args) -> std::string {
            std::string refusal =
                CheckTestCaster(setter.name, args.size(), setter.minArgs, setter.needsRenderer, setter.usage);
            if (!refusal.empty()) {
                return refusal;
            }
            // Runs after the argument count is known to be enough and before apply, so a bad
            // number leaves the material as it was.
            if (!ReadNumbers(args, setter.firstNumber, setter.numberCount)) {
                return setter.usage;
            }
            // TestCasterMaterial is called only here, after both refusals, so a refused command
            // does not add a material record to the caster.
            return setter.apply(TestCasterMaterial(), args, m_renderer.get());
        });
    }
    console.RegisterCommand(
        "r.vsm.testcaster.loadtex",
        "Load an image file as a test caster texture map. Usage: r.vsm.testcaster.loadtex [albedo|emissive|normal|orm] "
        "<path>",
        [this](const ConsoleArgs& args) -> std::string {
            const char* name = "r.vsm.testcaster.loadtex";
            std::string refusal =
                CheckTestCaster(name, args.size(), 1, true, "usage: r.vsm.testcaster.loadtex [slot] <path>");
            if (!refusal.empty()) {
                return refusal;
            }
            // A single argument is the path and goes to the albedo slot. With two, the first is
            // the slot: "normal rock.png" loads rock.png as the normal map.
            const std::string slot = args.size() >= 2 ? args[0] : "albedo";
            const std::string& path = args.size() >= 2 ? args[1] : args[0];
            // Must stay ahead of LoadTexture, so that a refused path never reaches the renderer.
            if (const std::optional<std::string> refused = RefuseTexturePath(path)) {
                return *refused;
            }
            // Normal and ORM maps hold data, not colour.
            const bool srgb = slot != "normal" && slot != "orm";
            const std::uint32_t texture = m_renderer->LoadTexture(path, srgb);
            // Handle 0 means no texture, so a failed load returns here and the caster keeps the
            // map it had.
            if (texture == 0) {
                return "r.vsm.testcaster.loadtex: failed to load " + path;
            }
            core::MaterialParams& material = TestCasterMaterial();
            if (slot == "emissive") {
                material.emissiveMap = texture;
            } else if (slot == "normal") {
                material.normalMap = texture;
            } else if (slot == "orm") {
                material.ormMap = texture;
            } else {
                material.albedoMap = texture;
            }
            return "r.vsm.testcaster.loadtex: " + slot + " <- " + path + " (ID " + std::to_string(texture) + ")";
        });
}

}  // namespace kavo::app
