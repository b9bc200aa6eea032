#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::core {

/// A mesh drawn by the renderer from one of its mesh slots.
struct MeshComponent {
    std::uint32_t meshID = 0;  // renderer mesh slot
    std::uint32_t materialID = 0;
    bool visible = false;
    bool useLightmap = true;
};

/// A model file still to be imported by the per-frame mesh-asset pass, which
/// then attaches MeshComponent and MaterialParams.
struct MeshAsset {
    char path[192] = {};
    bool imported = false;
};

/// Per-entity surface parameters. Texture fields are bindless texture handles
/// (0 = none; a handle that does not resolve keeps the default texture).
struct MaterialParams {
    glm::vec4 baseColor{1.0f, 1.0f, 1.0f, 1.0f};
    float metallic = 0.0f;
    float roughness = 0.5f;
    float ao = 1.0f;
    float transmission = 0.0f;
    glm::vec3 emissive{0.0f, 0.0f, 0.0f};
    float ior = 1.5f;
    float clearcoat = 0.0f;
    float thinFilmThickness = 0.0f;  // nanometres
    float anisotropy = 0.0f;
    float subsurface = 0.0f;  // mean free path, world units
    float hair = 0.0f;        // shading exponent; 0 = not hair
    float cloth = 0.0f;       // sheen roughness
    float eye = 0.0f;         // corneal depth, world units
    float dispersion = 0.0f;  // spread of the index of refraction
    std::uint32_t albedoMap = 0;
    std::uint32_t emissiveMap = 0;
    std::uint32_t normalMap = 0;
    std::uint32_t ormMap = 0;  // packed occlusion-roughness-metallic
    std::uint32_t heightMap = 0;
    float heightScale = 0.0f;
    std::uint32_t detailNormalMap = 0;
    float detailTiling = 8.0f;  // repeat count of the detail maps
    float detailFadeStart = 0.0f;
    float detailFadeEnd = 0.0f;
    glm::vec2 uvScale{1.0f, 1.0f};
    glm::vec2 uvOffset{0.0f, 0.0f};
    float uvRotation = 0.0f;  // radians
    std::uint32_t detailAlbedoMap = 0;
    float triplanarScale = 0.0f;  // world-space scale; 0 = use texture coordinates
    float triplanarSharpness = 0.0f;
    std::uint32_t aoMap = 0;
    std::uint32_t detailRoughnessMap = 0;
    std::uint32_t layerMap = 0;  // second layer blended in by height
    float layerBlend = 0.0f;     // 0 = off
};

/// Sun-like light. With a Transform the direction is rotated by the entity.
struct DirectionalLight {
    glm::vec3 direction{0.0f, 0.0f, 0.0f};
    glm::vec3 color{0.0f, 0.0f, 0.0f};
    float intensity = 0.0f;
    bool castShadows = false;
};

/// Point light; `position` is an offset from the entity's Transform when it has one.
struct PointLight {
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::vec3 color{0.0f, 0.0f, 0.0f};
    float intensity = 0.0f;
    float radius = 0.0f;
    float attenuationConstant = 1.0f;
    float attenuationLinear = 0.09f;
    float attenuationQuadratic = 0.032f;
    bool castShadows = false;
    std::int32_t shadowIndex = -1;  // -1 = no shadow slot
};

/// Spot light; cone angles in degrees.
struct SpotLight {
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::vec3 direction{0.0f, -1.0f, 0.0f};
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    float innerConeAngle = 12.5f;
    float outerConeAngle = 17.5f;
    float range = 50.0f;
    bool castShadows = false;
    std::int32_t shadowIndex = -1;   // -1 = no shadow slot
    glm::mat4 shadowViewProj{1.0f};  // not stored in scene files

    SpotLight() = default;
};

/// Area light; with a Transform it sits at the entity and uses its rotated axes.
struct AreaLight {
    std::uint8_t shape = 0;  // emitter shape kind, interpreted by the renderer
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    float intensity = 10.0f;
    float width = 1.0f;
    float height = 1.0f;
    float radius = 0.5f;
    float range = 20.0f;
    float falloffExponent = 2.0f;
    bool castShadows = false;
    bool twoSided = false;
};

/// Reflection probe placed by its Transform.
struct ReflectionProbe {
    bool enabled = true;
    float influenceRadius = 50.0f;
};

/// Drives one emitter of the particle manager.
struct ParticleEmitter {
    std::uint32_t emitterIndex = 0;
    float spawnRate = 10.0f;  // particles per second
    float lifetime = 2.0f;    // seconds
    glm::vec3 velocityMin{-0.5f, 1.0f, -0.5f};
    glm::vec3 velocityMax{0.5f, 3.0f, 0.5f};
    float sizeStart = 0.3f;
    float sizeEnd = 0.0f;
    glm::vec4 colorStart{1.0f, 0.8f, 0.2f, 1.0f};
    glm::vec4 colorEnd{1.0f, 0.2f, 0.0f, 0.0f};
    float gravity = -2.0f;
    float drag = 0.5f;
    std::uint32_t maxParticles = 256;
    bool active = true;
};

/// Key of a character's record in the DigitalHuman mesh registry.
struct DigitalHumanComponent {
    char name[64] = {};
};

/// The renderer mesh holding a DigitalHuman's vertices and the registry revision
/// last uploaded into it.
struct DigitalHumanMeshBinding {
    std::uint32_t meshId = 0;
    std::uint32_t vertexCount = 0;
    std::uint64_t revision = 0;
};

/// A sound played from the entity.
struct AudioSource {
    std::uint8_t bus = 1;          // mixer bus
    std::uint8_t attenuation = 1;  // distance attenuation model
    float volume = 1.0f;
    float pitch = 1.0f;
    float minDistance = 1.0f;
    float maxDistance = 100.0f;
    bool looping = false;
    bool spatialized = true;
    bool playOnAdd = true;
    char clip[192] = {};  // sound file
};

/// A camera as stored in scenes; the cameras that render are the camera rig's.
struct Camera {
    float fov = 60.0f;  // vertical, degrees
    float near = 0.1f;
    float far = 1000.0f;
    float aspect = 16.0f / 9.0f;  // not stored in scene files
    bool orthographic = false;
    float orthoSize = 10.0f;
    bool active = true;
};

}  // namespace kavo::core
