// The seven commands of the mesh-shader paths. They only store settings; the
// visibility pass, the resolve, the sky and the cube demo read them on the
// next frame.

#include <string>
#include <utility>

#include "engine/rhi/private/meshlets/meshlet_commands.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using Command = Renderer::Command;

// r.pom and r.clouds: the word off stores 0; everything else is a float
// setting clamped into [0, high] (the word "nan" stores 0 where `nan`
// allows it).
Command OffableFloat(std::string name, std::string help, float RendererSettings::*field, float high,
                     std::string synopsis, NaNWord nan) {
    // The name is copied, not moved, because the replacement body below still needs it for its
    // reply.
    Command command = FloatSetting(name, std::move(help), field, 0.0f, high, std::move(synopsis), nan);
    // The numeric body is moved into the new closure before the assignment replaces it, so the
    // wrapper owns the parser it falls back to and does not call itself.
    command.body = [name, field, number = std::move(command.body)](Renderer& r,
                                                                   const core::ConsoleArgs& args) -> std::string {
        // The empty test protects args[0]; a call without arguments goes on to the numeric body.
        // So "r.clouds off" stores 0 and answers "r.clouds = off", while "r.clouds 0.5" is left to
        // the number parser.
        if (!args.empty() && IsOffWord(args[0])) {
            r.settings.*field = 0.0f;
            return name + " = off";
        }
        return number(r, args);
    };
    return command;
}

}  // namespace

// Each command is bound to a settings field through a member pointer, so the list can be built
// without a Renderer; the instance arrives when a command body runs.
std::vector<Renderer::Command> MakeMeshShaderCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    commands.push_back(
        Toggle("r.meshshader_demo", "Toggle the mesh-shader cube demo (0/1). Default 0.", &S::meshShaderDemo));
    // RecordResolve tests this setting each time it records: the first frame that finds it on also
    // builds the resolve pipeline, so that frame takes longer than those after it.
    commands.push_back(Toggle("r.meshlet_demo",
                              "Toggle the meshlet-driven cube demo (0/1). Renders the cube via "
                              "vkCmdDrawMeshTasksEXT(meshletCount,1,1) reading the GPU meshlet SSBOs.",
                              &S::meshletDemo));
    commands.push_back(Toggle("r.meshlet.colorize",
                              "Debug viz: paint each meshlet with a hash-derived color (0/1). Makes meshlet boundaries "
                              "+ culling visible in the meshlet-driven cube.",
                              &S::meshletColorize));
    // The depth scale has no upper limit, and the word nan turns it off by storing 0.
    commands.push_back(OffableFloat("r.pom",
                                    "Raster parallax occlusion mapping depth scale (0/off disables). Usage: r.pom "
                                    "<scale|off>",
                                    &S::pom, kNoUpperBound, "<scale|off>", NaNWord::StoresLowerBound));
    // Reaches the resolve as 1.0 or 0.0 in the second component of the push block's colorize
    // vector, next to the colorize flag.
    commands.push_back(
        Toggle("r.pom.shadow",
               "Parallax occlusion self-shadowing toggle (0/1). Needs r.pom or a per-material height map "
               "active. Usage: r.pom.shadow <0|1>",
               &S::pomShadow));
    // Coverage is a fraction, so 3 is stored as 1. Unlike r.pom, the word nan is refused here.
    // MakeMeshletResolvePush hands the value unchanged to the resolve as the third component of
    // colorize.
    commands.push_back(OffableFloat("r.clouds",
                                    "Volumetric cloud coverage (0/off = clear sky). Usage: r.clouds <coverage|off>",
                                    &S::clouds, 1.0f, "<coverage|off>", NaNWord::Refused));
    commands.push_back(Toggle("r.meshlet.static",
                              "Drive the meshlet visibility pass from real ECS entities (0/1). When on (and "
                              "r.meshlet_demo=1), iterates Transform+MeshComponent entities through the same VID + "
                              "resolve path instead of the 3x3 demo grid. Skinned entities skip the meshlet path. "
                              "Resolve still shades ndotl pending PBR parity (R6.11c-2).",
                              &S::meshletStatic));
    return commands;
}

}  // namespace kavo::rhi
