#!/usr/bin/env python3
"""Writes the Orlith Hold models (glTF 2.0, one self-contained .gltf each)
into ../Models/. Standard library only; the same run writes the same bytes.

Every model is built from flat-shaded boxes, cylinders and cones in metres,
y up, each material a plain colour (the game tints the whole model with the
entity's colour on top). What each model must fit:
  platform_<x>x<z>        fills its collider box: x by 1 by z, centred
  cover_<x>x<y>x<z>       fills its collider box, centred
  orlith_pad_<r>(_glow)   a disc (and its rim ring) of radius r on the ground
  orlith_pedestal         stands on the ground under the crystal
  orlith_crystal          floats 2.2 m above the orlith, centred on its origin
  spire_frame             holds a 1.5 m wide column from 0.35 m to 8.25 m
  unit_body               the capsule of radius 0.4 and height 1.8, centred
  unit_head               a head of radius 0.28 centred on its origin
  pulse_wave              a flat ring of radius 1
  banner, broken_column, rubble   the arena's dressing, standing on y = 0
Run: python3 projects/OrlithHold/Art/make_models.py
"""

import base64
import json
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "Models")

# Colours (linear RGBA) of the materials.
STONE = (0.62, 0.60, 0.56, 1.0)
STONE_DARK = (0.42, 0.40, 0.37, 1.0)
MOSS = (0.50, 0.56, 0.44, 1.0)
METAL = (0.30, 0.30, 0.33, 1.0)
WHITE = (1.0, 1.0, 1.0, 1.0)
CLOTH = (0.95, 0.95, 0.95, 1.0)
WOOD = (0.36, 0.26, 0.18, 1.0)


def r6(v):
    """Rounds so that the text of the file does not depend on float noise."""
    v = round(v, 6)
    return 0.0 if v == 0 else v


class Model:
    """Triangles grouped by material colour."""

    def __init__(self):
        self.parts = {}  # colour -> ([positions], [normals], [indices])
        self.order = []

    def _part(self, colour):
        if colour not in self.parts:
            self.parts[colour] = ([], [], [])
            self.order.append(colour)
        return self.parts[colour]

    def face(self, colour, pts):
        """A flat convex polygon, counter-clockwise seen from outside."""
        pos, nor, idx = self._part(colour)
        a, b, c = pts[0], pts[1], pts[2]
        u = [b[i] - a[i] for i in range(3)]
        w = [c[i] - a[i] for i in range(3)]
        n = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]]
        length = math.sqrt(sum(x * x for x in n)) or 1.0
        n = [x / length for x in n]
        base = len(pos)
        for p in pts:
            pos.append(tuple(r6(x) for x in p))
            nor.append(tuple(r6(x) for x in n))
        for k in range(1, len(pts) - 1):
            idx.extend((base, base + k, base + k + 1))

    def box(self, colour, lo, hi, top=None):
        (x0, y0, z0), (x1, y1, z1) = lo, hi
        top = top or colour
        self.face(top, [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)])
        self.face(colour, [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)])
        self.face(colour, [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)])
        self.face(colour, [(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)])
        self.face(colour, [(x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1)])
        self.face(colour, [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)])

    def frustum(self, colour, y0, y1, r0, r1, sides=16, cx=0.0, cz=0.0, caps=True, phase=0.0):
        """A cylinder (r0 == r1), cone or truncated cone about the y axis."""
        ring = [(math.cos(phase + 2 * math.pi * k / sides), math.sin(phase + 2 * math.pi * k / sides))
                for k in range(sides)]
        for k in range(sides):
            (ca, sa), (cb, sb) = ring[k], ring[(k + 1) % sides]
            quad = [(cx + r0 * ca, y0, cz + r0 * sa), (cx + r1 * ca, y1, cz + r1 * sa),
                    (cx + r1 * cb, y1, cz + r1 * sb), (cx + r0 * cb, y0, cz + r0 * sb)]
            if r1 == 0:
                quad = [quad[0], quad[1], quad[3]]
            elif r0 == 0:
                quad = [quad[0], quad[1], quad[2]]
            self.face(colour, quad)
        if caps and r1 > 0:
            self.face(colour, [(cx + r1 * c, y1, cz + r1 * s) for c, s in reversed(ring)])
        if caps and r0 > 0:
            self.face(colour, [(cx + r0 * c, y0, cz + r0 * s) for c, s in ring])

    def annulus(self, colour, y0, y1, inner, outer, sides=32):
        """A flat ring with its outer and inner walls."""
        ring = [(math.cos(2 * math.pi * k / sides), math.sin(2 * math.pi * k / sides)) for k in range(sides)]
        for k in range(sides):
            (ca, sa), (cb, sb) = ring[k], ring[(k + 1) % sides]
            self.face(colour, [(outer * ca, y1, outer * sa), (inner * ca, y1, inner * sa),
                               (inner * cb, y1, inner * sb), (outer * cb, y1, outer * sb)])
            self.face(colour, [(outer * ca, y0, outer * sa), (outer * cb, y0, outer * sb),
                               (inner * cb, y0, inner * sb), (inner * ca, y0, inner * sa)])
            self.face(colour, [(outer * ca, y0, outer * sa), (outer * ca, y1, outer * sa),
                               (outer * cb, y1, outer * sb), (outer * cb, y0, outer * sb)])
            self.face(colour, [(inner * ca, y0, inner * sa), (inner * cb, y0, inner * sb),
                               (inner * cb, y1, inner * sb), (inner * ca, y1, inner * sa)])

    def sphere(self, colour, radius, centre=(0.0, 0.0, 0.0), rings=8, sides=12, squash=1.0):
        cx, cy, cz = centre
        def point(i, k):
            t = math.pi * i / rings
            p = 2 * math.pi * k / sides
            return (cx + radius * math.sin(t) * math.cos(p), cy + radius * squash * math.cos(t),
                    cz + radius * math.sin(t) * math.sin(p))
        for i in range(rings):
            for k in range(sides):
                a, b, c, d = point(i, k), point(i + 1, k), point(i + 1, k + 1), point(i, k + 1)
                if i == 0:
                    self.face(colour, [a, c, b])
                elif i == rings - 1:
                    self.face(colour, [a, d, b])
                else:
                    self.face(colour, [a, d, c, b])

    def gltf(self, name):
        blob = bytearray()
        views, accessors, primitives, materials = [], [], [], []

        def add_view(data, target):
            while len(blob) % 4:
                blob.append(0)
            views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data), "target": target})
            blob.extend(data)
            return len(views) - 1

        for m, colour in enumerate(self.order):
            pos, nor, idx = self.parts[colour]
            pv = add_view(b"".join(struct.pack("<3f", *p) for p in pos), 34962)
            nv = add_view(b"".join(struct.pack("<3f", *n) for n in nor), 34962)
            tv = add_view(b"".join(struct.pack("<2f", *uv(p, n)) for p, n in zip(pos, nor)), 34962)
            iv = add_view(b"".join(struct.pack("<H", i) for i in idx), 34963)
            lo = [r6(min(p[k] for p in pos)) for k in range(3)]
            hi = [r6(max(p[k] for p in pos)) for k in range(3)]
            accessors.append({"bufferView": pv, "componentType": 5126, "count": len(pos), "type": "VEC3",
                              "min": lo, "max": hi})
            accessors.append({"bufferView": nv, "componentType": 5126, "count": len(nor), "type": "VEC3"})
            accessors.append({"bufferView": tv, "componentType": 5126, "count": len(pos), "type": "VEC2"})
            accessors.append({"bufferView": iv, "componentType": 5123, "count": len(idx), "type": "SCALAR"})
            a = len(accessors)
            primitives.append({"attributes": {"POSITION": a - 4, "NORMAL": a - 3, "TEXCOORD_0": a - 2},
                               "indices": a - 1, "material": m})
            materials.append({"name": "%s_%d" % (name, m),
                              "pbrMetallicRoughness": {"baseColorFactor": [r6(c) for c in colour],
                                                       "metallicFactor": 0.0, "roughnessFactor": 0.85}})
            assert len(pos) < 65536, name
        uri = "data:application/octet-stream;base64," + base64.b64encode(bytes(blob)).decode("ascii")
        doc = {
            "asset": {"version": "2.0", "generator": "Orlith Hold make_models.py"},
            "scene": 0,
            "scenes": [{"nodes": [0]}],
            "nodes": [{"name": name, "mesh": 0}],
            "meshes": [{"name": name, "primitives": primitives}],
            "materials": materials,
            "accessors": accessors,
            "bufferViews": views,
            "buffers": [{"byteLength": len(blob), "uri": uri}],
        }
        return json.dumps(doc, indent=1, sort_keys=True) + "\n"


def uv(p, n):
    """Texture coordinates projected along the face's main axis, a metre a unit
    (the shading needs them for its tangent frame)."""
    axis = max(range(3), key=lambda k: abs(n[k]))
    u, v = [p[k] for k in range(3) if k != axis]
    return (r6(u), r6(v))


def g(v):
    return "%g" % v


def platform(x, z):
    m = Model()
    # A mossy top slab on a stone body: the whole collider box, nothing outside it.
    m.box(STONE_DARK, (-x / 2, -0.5, -z / 2), (x / 2, 0.3, z / 2))
    m.box(STONE, (-x / 2, 0.3, -z / 2), (x / 2, 0.5, z / 2), top=MOSS)
    return m


def cover(x, y, z):
    m = Model()
    cap = min(0.15, y / 4)
    m.box(STONE, (-x / 2, -y / 2, -z / 2), (x / 2, y / 2 - cap, z / 2))
    m.box(STONE_DARK, (-x / 2, y / 2 - cap, -z / 2), (x / 2, y / 2, z / 2))
    return m


def orlith_pad(r):
    m = Model()
    m.frustum(STONE, 0.0, 0.06, r, r, sides=40)
    m.frustum(STONE_DARK, 0.06, 0.08, r * 0.35, r * 0.35, sides=24)
    return m


def orlith_pad_glow(r):
    m = Model()
    m.annulus(WHITE, 0.06, 0.1, r - 0.25, r, sides=48)
    return m


def orlith_pedestal():
    m = Model()
    m.frustum(STONE_DARK, 0.0, 0.25, 0.9, 0.8, sides=8, phase=math.pi / 8)
    m.frustum(STONE, 0.25, 1.3, 0.55, 0.45, sides=8, phase=math.pi / 8)
    m.frustum(STONE_DARK, 1.3, 1.5, 0.7, 0.7, sides=8, phase=math.pi / 8)
    return m


def orlith_crystal():
    m = Model()
    m.frustum(WHITE, -0.6, 0.0, 0.0, 0.4, sides=6, caps=False)
    m.frustum(WHITE, 0.0, 0.6, 0.4, 0.0, sides=6, caps=False)
    return m


def spire_frame():
    m = Model()
    m.box(STONE_DARK, (-1.3, 0.0, -1.3), (1.3, 0.35, 1.3))
    for sx in (-1, 1):
        for sz in (-1, 1):
            cx, cz = sx * 1.0, sz * 1.0
            m.box(STONE, (cx - 0.14, 0.35, cz - 0.14), (cx + 0.14, 8.6, cz + 0.14))
    # A ring of beams at the top and one at mid height hold the posts together.
    for y0, y1 in ((8.6, 8.9), (4.3, 4.45)):
        m.box(STONE_DARK, (-1.14, y0, -1.14), (1.14, y1, -0.86))
        m.box(STONE_DARK, (-1.14, y0, 0.86), (1.14, y1, 1.14))
        m.box(STONE_DARK, (-1.14, y0, -0.86), (-0.86, y1, 0.86))
        m.box(STONE_DARK, (0.86, y0, -0.86), (1.14, y1, 0.86))
    return m


def unit_body():
    m = Model()
    # Legs, hips, a tapered torso and shoulders: inside the capsule (radius 0.4, -0.9..0.9).
    for sx in (-1, 1):
        m.frustum(METAL, -0.9, -0.35, 0.11, 0.13, sides=10, cx=sx * 0.14)
    m.frustum(WHITE, -0.4, -0.15, 0.3, 0.34, sides=14)
    m.frustum(WHITE, -0.15, 0.18, 0.34, 0.38, sides=14)
    m.frustum(WHITE, 0.18, 0.27, 0.38, 0.2, sides=14)
    return m


def unit_head():
    m = Model()
    m.sphere(WHITE, 0.28, rings=8, sides=14, squash=1.05)
    return m


def pulse_wave():
    m = Model()
    m.annulus(WHITE, 0.0, 0.03, 0.86, 1.0, sides=48)
    return m


def banner():
    m = Model()
    m.box(STONE_DARK, (-0.3, 0.0, -0.3), (0.3, 0.2, 0.3))
    m.frustum(WOOD, 0.2, 3.4, 0.06, 0.05, sides=8)
    m.box(WOOD, (-0.6, 3.2, -0.04), (0.6, 3.28, 0.04))
    # The cloth hangs from the cross bar; the game tints it in the team's colour.
    m.box(CLOTH, (-0.55, 1.5, -0.02), (0.55, 3.2, 0.02))
    m.face(CLOTH, [(-0.55, 1.5, 0.02), (0.0, 1.2, 0.02), (0.55, 1.5, 0.02)])
    m.face(CLOTH, [(0.55, 1.5, -0.02), (0.0, 1.2, -0.02), (-0.55, 1.5, -0.02)])
    return m


def broken_column():
    m = Model()
    m.frustum(STONE_DARK, 0.0, 0.3, 0.75, 0.75, sides=8, phase=math.pi / 8)
    m.frustum(STONE, 0.3, 2.1, 0.5, 0.46, sides=12)
    m.frustum(STONE, 2.1, 2.35, 0.46, 0.3, sides=12)
    # A fallen drum at its foot.
    m.box(STONE, (0.7, 0.0, -0.35), (1.5, 0.6, 0.35))
    return m


def rubble():
    m = Model()
    for (x, z, sx, sy, sz) in ((0.0, 0.0, 0.7, 0.45, 0.5), (0.6, 0.3, 0.4, 0.3, 0.45), (-0.5, 0.4, 0.35, 0.25, 0.3),
                               (0.2, -0.55, 0.5, 0.2, 0.3), (-0.45, -0.35, 0.3, 0.35, 0.3)):
        m.box(STONE if sy > 0.3 else STONE_DARK, (x - sx / 2, 0.0, z - sz / 2), (x + sx / 2, sy, z + sz / 2))
    return m


def arena_models(arena_path):
    """Every model name the shipped arena asks for, with its builder."""
    with open(arena_path, encoding="utf-8") as f:
        text = "\n".join(line for line in f.read().splitlines() if not line.lstrip().startswith("//"))
    arena = json.loads(text)
    models = {}
    for p in arena["platforms"]:
        x, _, z = p["size"]
        models["platform_%sx%s" % (g(x), g(z))] = lambda x=x, z=z: platform(x, z)
    for c in arena["cover"]:
        x, y, z = c["size"]
        models["cover_%sx%sx%s" % (g(x), g(y), g(z))] = lambda x=x, y=y, z=z: cover(x, y, z)
    for o in arena["orliths"]:
        r = o.get("radius", 3.5)
        models["orlith_pad_%s" % g(r)] = lambda r=r: orlith_pad(r)
        models["orlith_pad_%s_glow" % g(r)] = lambda r=r: orlith_pad_glow(r)
    dressing = {"banner": banner, "broken_column": broken_column, "rubble": rubble}
    for d in arena.get("dressing", []):
        models[d["model"]] = dressing[d["model"]]
    models.update({"orlith_pedestal": orlith_pedestal, "orlith_crystal": orlith_crystal, "spire_frame": spire_frame,
                   "unit_body": unit_body, "unit_head": unit_head, "pulse_wave": pulse_wave})
    return models


def main():
    models = arena_models(os.path.join(HERE, "..", "Data", "arena.json"))
    os.makedirs(OUT, exist_ok=True)
    for name in sorted(models):
        with open(os.path.join(OUT, name + ".gltf"), "w", encoding="utf-8", newline="\n") as f:
            f.write(models[name]().gltf(name))
    print("wrote %d models to %s" % (len(models), os.path.normpath(OUT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
