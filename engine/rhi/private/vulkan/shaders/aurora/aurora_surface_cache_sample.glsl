// The surface cache's colour at a hit of the global distance volume, for the
// passes that trace it. The including shader declares, before this file:
//   sampler3D auroraGlobalSDF      the global volume (r distance, g record)
//   sampler2DArray auroraSurfaceCache
//   the entity records as `auroraEntities[]` of type AuroraEntity
//     { mat4 invModel; uvec4 meshID; }
// Each mesh has six cards, one per axis direction of its object space: the
// card the local normal faces holds the lit colour at the hit's position.
// The result's alpha is the card's coverage there: 0 where the mesh has no
// cards (baked meshes) or its card's ray missed, so the caller lights the
// hit otherwise instead of taking black for a surface.

// 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z; x wins ties over y, y over z.
uint PickFace(vec3 n) {
    vec3 a = abs(n);
    if (a.x >= a.y && a.x >= a.z) {
        return n.x > 0.0 ? 0u : 1u;
    }
    if (a.y >= a.z) {
        return n.y > 0.0 ? 2u : 3u;
    }
    return n.z > 0.0 ? 4u : 5u;
}

// Card coordinates (0..1) of a local point: faces 0 and 1 use (z, y), 2 and
// 3 (x, z), 4 and 5 (x, y); a card spans -1.5..1.5 m.
vec2 LocalToCardUV(uint face, vec3 local) {
    vec2 c = face <= 1u ? local.zy : (face <= 3u ? local.xz : local.xy);
    return (c / 1.5 + 1.0) * 0.5;
}

vec4 AuroraSurfaceCacheSample(vec3 hitWorld, vec3 normalWorld) {
    float index = textureLod(auroraGlobalSDF, (hitWorld + 16.0) / 32.0, 0.0).g;
    uint entity = uint(clamp(index + 0.5, 0.0, 255.0));
    mat4 invModel = auroraEntities[entity].invModel;
    uint mesh = auroraEntities[entity].meshID.x;
    if (mesh >= 4u) {
        return vec4(0.0);
    }
    // Normals go to object space by the inverse transpose of the
    // world-to-object matrix's upper 3x3.
    vec3 localNormal = normalize(transpose(inverse(mat3(invModel))) * normalWorld);
    uint face = PickFace(localNormal);
    vec3 local = (invModel * vec4(hitWorld, 1.0)).xyz;
    vec2 uv = LocalToCardUV(face, local);
    vec4 texel = textureLod(auroraSurfaceCache, vec3(uv, float(mesh * 6u + face)), 0.0);
    // Misses hold black with alpha 0: the filtered colour over the covered
    // texels alone is the sum divided by the coverage.
    return texel.a > 0.01 ? vec4(texel.rgb / texel.a, 1.0) : vec4(0.0);
}
