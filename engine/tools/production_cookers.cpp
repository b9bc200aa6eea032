/*
 * Binds the texture and model cookers to file extensions in the global importer registry, once per
 * process, and logs which texture formats the cook settings ask for and this build can make. Both
 * log lines get their format names from the same mask-to-text function, so they spell them alike.
 */
#include "engine/tools/production_cookers.h"

#include "engine/core/log.h"
#include "engine/tools/cook_settings.h"
#include "engine/tools/importer_registry.h"
#include "engine/tools/mesh_cooker.h"
#include "engine/tools/texture_cooker.h"

namespace kavo::tools {

std::string DescribeCookTextureFormats(std::uint32_t mask) {
    std::string text;
    const auto append = [&text](const char* name) {
        if (!text.empty()) {
            text += ",";
        }
        text += name;
    };
    if ((mask & kCookBC7) != 0) {
        append("BC7 DDS");
    }
    if ((mask & kCookASTC) != 0) {
        append("ASTC KTX2");
    }
    if ((mask & kCookETC2) != 0) {
        append("ETC2 KTX2");
    }
    return text.empty() ? "verbatim copy only" : text;
}

void RegisterProductionCookers() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    for (const char* extension : {".png", ".jpg", ".tga", ".bmp"}) {
        RegisterGlobalImporter(extension, CookTexture);
    }
    // Read during the first call only, so settings changed afterwards do not alter what is logged
    // here.
    const std::uint32_t asked = GetCookSettings().textureFormats;
    // With 2 available, an asked mask of 3 leaves 1 to warn about and 3 & 2 = 2 for the closing
    // line. The mask steers only the logging here: the extensions are bound whatever was asked.
    const std::uint32_t unavailable = asked & ~kAvailableCookTextureFormats;
    if (unavailable != 0) {
        core::Log(core::LogLevel::Warning, "Asset",
                  "Texture cook formats unavailable on this host and skipped: {} (BC7 needs DirectXTex, ETC2 needs "
                  "Basis Universal)",
                  DescribeCookTextureFormats(unavailable));
    }
    for (const char* extension : {".gltf", ".glb", ".fbx", ".obj"}) {
        RegisterGlobalImporter(extension, CookMesh);
    }
    core::Log(core::LogLevel::Info, "Asset", "Production cookers registered (textures: {}, models: KMSH)",
              DescribeCookTextureFormats(asked & kAvailableCookTextureFormats));
}

}  // namespace kavo::tools
