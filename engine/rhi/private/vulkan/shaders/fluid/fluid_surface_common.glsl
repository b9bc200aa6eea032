// Shared interface of the fluid-surface kernels: iso-surface extraction over
// a scalar field sampled at the vertices of a regular grid. A cell is the
// cube between eight neighbouring samples; it owns the three edges leaving
// its lowest corner along +x, +y and +z, so every crossing edge inside the
// grid yields exactly one vertex.
//
// Set 0 (storage):  0 field samples (float, x fastest)
//                   1 per-cell corner codes (bit c set: corner c below iso)
//                   2 per-cell vertex counts, scanned in place into offsets
//                   3 per-block sums of the scan (plus the total after them)
//                   4 vertices: three per-cell slots from emit, then the
//                     dense list written by compact from denseBase on
// Set 1 (uniform):  0 the grid

layout(set = 0, binding = 0, std430) readonly buffer FieldSamples { float samples[]; } field;
layout(set = 0, binding = 1, std430) buffer CellCodes { uint codes[]; } cellCodes;
layout(set = 0, binding = 2, std430) buffer CellCounts { uint values[]; } cellCounts;
layout(set = 0, binding = 3, std430) buffer BlockSums { uint values[]; } blockSums;
layout(set = 0, binding = 4, std430) buffer Vertices { vec4 values[]; } vertices;

layout(set = 1, binding = 0, std140) uniform FluidGrid {
    uvec4 sampleDims;   // samples per axis; w = number of cells
    vec4 originIso;     // world position of sample (0, 0, 0); w = iso level
    vec4 spacing;       // distance between samples per axis
} grid;

layout(push_constant) uniform FluidPush {
    uint elementCount;  // entries of the array being scanned (the cell count)
    uint blockCount;    // scan blocks of 256 entries
    uint denseBase;     // first vertex slot of the dense list
    uint pad;
} pc;

const uint kScanBlock = 256u;

uvec3 CellDims() {
    return max(grid.sampleDims.xyz, uvec3(1u)) - uvec3(1u);
}

uvec3 CellCoord(uint cell) {
    uvec3 dims = CellDims();
    return uvec3(cell % dims.x, (cell / dims.x) % dims.y, cell / (dims.x * dims.y));
}

float Sample(uvec3 p) {
    return field.samples[p.x + grid.sampleDims.x * (p.y + grid.sampleDims.y * p.z)];
}

bool Below(float value) {
    return value < grid.originIso.w;
}

// The owned edge e (0 +x, 1 +y, 2 +z) of a cell: its far corner.
uvec3 EdgeEnd(uvec3 corner, uint e) {
    return corner + uvec3(e == 0u ? 1u : 0u, e == 1u ? 1u : 0u, e == 2u ? 1u : 0u);
}

bool EdgeCrosses(uvec3 corner, uint e) {
    return Below(Sample(corner)) != Below(Sample(EdgeEnd(corner, e)));
}
