#version 450
// One step of the GPU particle pool: respawn at the end of each life,
// gravity, curl noise, the attractor, drag, then colour and size over life.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "gpu_particle_common.glsl"

layout(std430, set = 0, binding = 0) buffer ParticleBuffer {
    Particle particles[];
};

struct GPUEmitterParams {
    vec3 emitterOrigin;
    float gravity;
    vec3 emitterSize;
    float drag;
    vec3 attractorPos;
    float attractorStrength;
    vec3 coneAxis;
    float coneAngle;
    float curlStrength;
    float speedMin;
    float speedMax;
    uint emitterShape;
    uint modeFlags;
    uint colorStart;
    uint colorEnd;
    float sizeStart;
    float sizeEnd;
    uint particleStart;
    uint particleCount;
    float lifetime;
};

layout(std430, set = 0, binding = 2) readonly buffer EmitterBuffer {
    GPUEmitterParams emitters[];
};

layout(push_constant) uniform SimParams {
    float deltaTime;
    uint particleCount;
    uint frameSeed;
    uint emitterCount;
} sim;

const uint kMaxEmitters = 8u;

float hash11(uint x) {
    x ^= x >> 16;
    x *= 2146121005u;
    x ^= x >> 15;
    x *= 2221713035u;
    x ^= x >> 16;
    return float(x) / 4294967295.0;
}

vec3 emitterSpawnOffset(uint idx, uint seed, GPUEmitterParams em) {
    if (em.emitterShape == 0u) {
        return vec3(0.0);
    }
    float h0 = hash11(idx * 19349663u + seed);
    float h1 = hash11(idx * 83492791u + seed * 7u + 11u);
    float h2 = hash11(idx * 2654435761u + seed * 13u + 23u);
    vec3 r = vec3(h0, h1, h2) * 2.0 - 1.0;
    if (em.emitterShape == 1u) {
        float h3 = hash11(idx * 40503u + seed * 17u + 5u);
        return normalize(r + vec3(1e-4)) * em.emitterSize * pow(h3, 1.0 / 3.0);
    }
    return r * em.emitterSize;
}

vec3 launchVelocity(uint idx, uint seed, GPUEmitterParams em) {
    float h0 = hash11(idx * 2654435761u + seed);
    float h1 = hash11(idx * 40503u + seed * 19349663u + 7u);
    float h2 = hash11(idx * 83492791u + seed * 13u + 23u);
    float cosT = mix(cos(em.coneAngle), 1.0, h0);
    float sinT = sqrt(max(1.0 - cosT * cosT, 0.0));
    float phi = 6.2831855 * h1;
    vec3 axis = normalize(em.coneAxis);
    vec3 up0 = abs(axis.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 t = normalize(cross(up0, axis));
    vec3 b = cross(axis, t);
    vec3 dir = t * (sinT * cos(phi)) + axis * cosT + b * (sinT * sin(phi));
    return dir * mix(em.speedMin, em.speedMax, h2);
}

float vhash(vec3 c) {
    ivec3 i = ivec3(floor(c));
    return hash11(uint((i.x * 73856093) ^ (i.y * 19349663) ^ (i.z * 83492791)));
}

float vnoise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 u = f * f * (3.0 - 2.0 * f);
    float c000 = vhash(i);
    float c100 = vhash(i + vec3(1.0, 0.0, 0.0));
    float c010 = vhash(i + vec3(0.0, 1.0, 0.0));
    float c110 = vhash(i + vec3(1.0, 1.0, 0.0));
    float c001 = vhash(i + vec3(0.0, 0.0, 1.0));
    float c101 = vhash(i + vec3(1.0, 0.0, 1.0));
    float c011 = vhash(i + vec3(0.0, 1.0, 1.0));
    float c111 = vhash(i + vec3(1.0, 1.0, 1.0));
    float x00 = mix(c000, c100, u.x);
    float x10 = mix(c010, c110, u.x);
    float x01 = mix(c001, c101, u.x);
    float x11 = mix(c011, c111, u.x);
    return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z);
}

float psi1(vec3 q) { return vnoise(q); }
float psi2(vec3 q) { return vnoise(q + vec3(31.4, 17.7, 9.2)); }
float psi3(vec3 q) { return vnoise(q + vec3(-8.3, 21.1, -44.6)); }

vec3 curlNoise(vec3 p) {
    const float e = 0.35;
    vec3 dx = vec3(e, 0.0, 0.0);
    vec3 dy = vec3(0.0, e, 0.0);
    vec3 dz = vec3(0.0, 0.0, e);
    float dy3 = psi3(p + dy) - psi3(p - dy);
    float dz2 = psi2(p + dz) - psi2(p - dz);
    float dz1 = psi1(p + dz) - psi1(p - dz);
    float dx3 = psi3(p + dx) - psi3(p - dx);
    float dx2 = psi2(p + dx) - psi2(p - dx);
    float dy1 = psi1(p + dy) - psi1(p - dy);
    return vec3(dy3 - dz2, dz1 - dx3, dx2 - dy1) / 0.7;
}

vec3 emberRamp(float t) {
    if (t < 0.3) {
        return mix(vec3(1.7, 1.55, 1.05), vec3(1.6, 0.85, 0.22), t / 0.3);
    }
    if (t < 0.65) {
        return mix(vec3(1.6, 0.85, 0.22), vec3(1.05, 0.24, 0.06), (t - 0.3) / 0.35);
    }
    return mix(vec3(1.05, 0.24, 0.06), vec3(0.16, 0.02, 0.01), (t - 0.65) / 0.35);
}

void main() {
    uint idx = gl_GlobalInvocationID.x;
    if (idx >= sim.particleCount) {
        return;
    }
    Particle p = particles[idx];
    if (p.sizeRotAlive.z < 0.5) {
        return;
    }

    uint e = 0u;
    uint count = min(sim.emitterCount, kMaxEmitters);
    for (uint i = 0u; i < count; ++i) {
        if (idx >= emitters[i].particleStart && idx < emitters[i].particleStart + emitters[i].particleCount) {
            e = i;
            break;
        }
    }
    GPUEmitterParams em = emitters[e];
    float dt = sim.deltaTime;

    vec3 position = p.positionAge.xyz;
    float age = p.positionAge.w + dt;
    vec3 velocity = p.velocityLife.xyz;
    float life = p.velocityLife.w;
    if (age >= life) {
        position = em.emitterOrigin + emitterSpawnOffset(idx, sim.frameSeed, em);
        age -= life;
        velocity = launchVelocity(idx, sim.frameSeed, em);
    }

    velocity.y += em.gravity * dt;
    if (em.curlStrength > 0.0) {
        vec3 np = position * 0.6 + vec3(0.0, float(sim.frameSeed) * dt * 0.5, 0.0);
        velocity += curlNoise(np) * em.curlStrength * dt;
    }
    if (em.attractorStrength != 0.0) {
        vec3 d = em.attractorPos - position;
        float d2 = dot(d, d);
        velocity += d * inversesqrt(max(d2, 1e-4)) * em.attractorStrength / (d2 + 0.5) * dt;
    }
    velocity *= 1.0 - em.drag * dt;
    position += velocity * dt;

    float t = clamp(age / max(life, 1e-4), 0.0, 1.0);
    vec4 color;
    if ((em.modeFlags & 1u) != 0u) {
        color = mix(unpackUnorm4x8(em.colorStart), unpackUnorm4x8(em.colorEnd), t);
    } else {
        color = vec4(emberRamp(t), 1.0 - t);
    }
    float size;
    if ((em.modeFlags & 2u) != 0u) {
        size = mix(em.sizeStart, em.sizeEnd, t);
    } else {
        size = p.sizeRotAlive.w * (1.0 - 0.6 * t * t);
    }

    p.positionAge = vec4(position, age);
    p.velocityLife = vec4(velocity, life);
    p.color = color;
    p.sizeRotAlive.x = size;
    particles[idx] = p;
}
