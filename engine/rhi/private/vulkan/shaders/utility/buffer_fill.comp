#version 450
// Fills a storage buffer with value[i] = i * multiplier + offset; a small,
// checkable compute workload.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) buffer Output {
    uint values[];
};

layout(push_constant) uniform FillParams {
    uint count;
    uint multiplier;
    uint offset;
} params;

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index < params.count) {
        values[index] = index * params.multiplier + params.offset;
    }
}
