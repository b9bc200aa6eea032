// The distance-field primitives in object space (metres), shared by every
// shader that reads or makes the distance fields: 0 unit cube, 1 plane (a
// box 0.02 thick), 2 sphere of radius 0.5, 3 cylinder of radius 0.5 and half
// height 0.5 along y. The global volume has no empty shape: every type above
// 2 is a cylinder there.

float BoxSDF(vec3 p, vec3 halfExtents) {
    vec3 q = abs(p) - halfExtents;
    return length(max(q, vec3(0.0))) + min(max(q.x, max(q.y, q.z)), 0.0);
}

float SphereSDF(vec3 p) {
    return length(p) - 0.5;
}

float CylinderSDF(vec3 p) {
    vec2 d = vec2(length(p.xz) - 0.5, abs(p.y) - 0.5);
    return length(max(d, vec2(0.0))) + min(max(d.x, d.y), 0.0);
}

float AuroraPrimitiveSDF(uint type, vec3 p) {
    if (type == 0u) {
        return BoxSDF(p, vec3(0.5, 0.5, 0.5));
    }
    if (type == 1u) {
        return BoxSDF(p, vec3(0.5, 0.01, 0.5));
    }
    if (type == 2u) {
        return SphereSDF(p);
    }
    return CylinderSDF(p);
}
