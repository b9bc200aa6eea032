// The terrain's material: four layer colours blended by the splat map's
// weights. The terrain draw and the virtual texture's page renderer share
// it, so a page shows the ground the splat path would have drawn.

const vec3 kGrass = vec3(0.15, 0.35, 0.10);
const vec3 kDirt = vec3(0.40, 0.30, 0.15);
const vec3 kRock = vec3(0.45, 0.42, 0.38);
const vec3 kSnow = vec3(0.90, 0.92, 0.95);

// True with the blended albedo when the splat texel carries any weight;
// without weights the layer follows height and slope, which only the
// terrain's own fragments know.
bool TerrainSplatBlend(vec4 splat, out vec3 albedo) {
    const float sum = splat.r + splat.g + splat.b + splat.a;
    albedo = vec3(0.0);
    if (sum <= 0.001) {
        return false;
    }
    albedo = (kGrass * splat.r + kDirt * splat.g + kRock * splat.b + kSnow * splat.a) / sum;
    return true;
}
