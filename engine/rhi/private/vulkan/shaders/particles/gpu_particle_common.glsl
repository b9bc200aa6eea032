// The GPU particle pool's record, shared by the simulation and the draw;
// each declares the pool's block (binding 0) with its own access.

struct Particle {
    vec4 positionAge;   // xyz world position, w age in seconds
    vec4 velocityLife;  // xyz velocity, w lifetime in seconds
    vec4 color;         // linear RGBA
    vec4 sizeRotAlive;  // x size, y rotation, z alive (>= 0.5), w base size
};
