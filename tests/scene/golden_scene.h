#pragma once

namespace kavo::test {

/// The saved form of BuildEveryComponentWorld: every component section of the
/// scene format, checked by hand against the format's keys and conventions.
inline constexpr const char* kGoldenScene = R"json({
  "entities": [
    {
      "Name": "Root",
      "Transform": {
        "position": [
          1.0,
          2.0,
          3.0
        ],
        "rotation": [
          0.5,
          -0.5,
          0.5,
          0.5
        ],
        "scale": [
          1.0,
          2.0,
          0.25
        ]
      },
      "id": 0,
      "layer": 3
    },
    {
      "AreaLight": {
        "castShadows": true,
        "color": [
          0.5,
          0.25,
          1.0
        ],
        "falloffExponent": 1.5,
        "height": 3.0,
        "intensity": 4.0,
        "radius": 0.75,
        "range": 15.0,
        "shape": 2,
        "twoSided": true,
        "width": 2.0
      },
      "DirectionalLight": {
        "castShadows": false,
        "color": [
          1.0,
          0.8999999761581421,
          0.800000011920929
        ],
        "direction": [
          0.0,
          -1.0,
          0.5
        ],
        "intensity": 3.5
      },
      "Name": "Sun",
      "ReflectionProbe": {
        "enabled": false,
        "influenceRadius": 25.0
      },
      "SpotLight": {
        "castShadows": true,
        "color": [
          0.20000000298023224,
          0.4000000059604645,
          0.6000000238418579
        ],
        "direction": [
          0.0,
          0.0,
          -1.0
        ],
        "innerConeAngle": 10.0,
        "intensity": 7.0,
        "outerConeAngle": 30.0,
        "position": [
          1.0,
          2.0,
          3.0
        ],
        "range": 12.5
      },
      "Transform": {
        "position": [
          0.0,
          50.0,
          0.0
        ],
        "rotation": [
          0.5,
          -0.5,
          0.5,
          0.5
        ],
        "scale": [
          1.0,
          2.0,
          0.25
        ]
      },
      "id": 1
    },
    {
      "Door": {
        "hingeAxis": [
          1.0,
          0.0,
          0.0
        ],
        "isLocked": true,
        "isOpen": true,
        "openAngle": 120.0,
        "openSpeed": 1.25
      },
      "Interactable": {
        "angle": 45.0,
        "cooldown": 0.5,
        "enabled": false,
        "keyItemID": 42,
        "prompt": "Open",
        "radius": 3.0,
        "requiresKey": true,
        "singleUse": true,
        "type": 2
      },
      "MeshAsset": "Models/crate.glb",
      "Name": "Crate",
      "Pickup": {
        "bobHeight": 0.10000000149011612,
        "bobSpeed": 1.5,
        "itemID": 4294967295,
        "quantity": 3,
        "respawnTime": 30.0,
        "spinSpeed": 45.0
      },
      "Replicated": 77,
      "RigidBody": {
        "isTrigger": true,
        "layer": 7,
        "mass": 12.5,
        "motionType": 1,
        "shape": {
          "half": [
            0.5,
            1.5,
            2.5
          ],
          "type": 1
        }
      },
      "Transform": {
        "position": [
          -4.0,
          0.5,
          8.0
        ],
        "rotation": [
          0.5,
          -0.5,
          0.5,
          0.5
        ],
        "scale": [
          1.0,
          2.0,
          0.25
        ]
      },
      "id": 2,
      "prefab": "Prefabs/crate.json"
    },
    {
      "AudioSource": {
        "attenuation": 0,
        "bus": 2,
        "clip": "Audio/steps.wav",
        "looping": true,
        "maxDistance": 40.0,
        "minDistance": 2.0,
        "pitch": 1.25,
        "playOnAdd": false,
        "spatialized": false,
        "volume": 0.5
      },
      "Camera": {
        "active": false,
        "far": 500.0,
        "fov": 90.0,
        "near": 0.5,
        "orthoSize": 20.0,
        "orthographic": true
      },
      "Character": {
        "armor": 10.0,
        "class": 3,
        "health": 75.0,
        "jumpHeight": 1.25,
        "maxHealth": 150.0,
        "moveSpeed": 6.5
      },
      "Name": "Hero",
      "ParticleEmitter": {
        "active": false,
        "colorEnd": [
          0.5,
          0.6000000238418579,
          0.699999988079071,
          0.0
        ],
        "colorStart": [
          0.10000000149011612,
          0.20000000298023224,
          0.30000001192092896,
          0.4000000059604645
        ],
        "drag": 0.25,
        "gravity": -9.75,
        "lifetime": 1.5,
        "maxParticles": 512,
        "sizeEnd": 0.125,
        "sizeStart": 0.5,
        "spawnRate": 20.0,
        "velocityMax": [
          1.0,
          2.0,
          1.0
        ],
        "velocityMin": [
          -1.0,
          0.0,
          -1.0
        ]
      },
      "RigidBody": {
        "isTrigger": false,
        "layer": 1,
        "mass": 80.0,
        "motionType": 2,
        "shape": {
          "halfHeight": 0.8999999761581421,
          "radius": 0.4000000059604645,
          "type": 2
        }
      },
      "Script": {
        "enabled": false,
        "params": "speed=4",
        "path": "Scripts/hero.lua"
      },
      "StormVolume": {
        "damagePerSecond": 9.0,
        "graceTime": 5.0,
        "minRadius": 4.0,
        "radius": 80.0,
        "shrinkRate": 2.0
      },
      "Transform": {
        "position": [
          0.0,
          1.0,
          0.0
        ],
        "rotation": [
          0.5,
          -0.5,
          0.5,
          0.5
        ],
        "scale": [
          1.0,
          2.0,
          0.25
        ]
      },
      "id": 3
    },
    {
      "RigidBody": {
        "isTrigger": false,
        "layer": 5,
        "mass": 1.0,
        "motionType": 0,
        "shape": {
          "radius": 0.10000000149011612,
          "type": 0
        }
      },
      "Transform": {
        "position": [
          5.0,
          5.0,
          5.0
        ],
        "rotation": [
          0.5,
          -0.5,
          0.5,
          0.5
        ],
        "scale": [
          1.0,
          2.0,
          0.25
        ]
      },
      "id": 4
    },
    {
      "MaterialParams": {
        "anisotropy": -0.5,
        "ao": 0.5,
        "baseColor": [
          0.800000011920929,
          0.10000000149011612,
          0.10000000149011612,
          0.5
        ],
        "clearcoat": 0.5,
        "cloth": 0.30000001192092896,
        "dispersion": 0.05000000074505806,
        "emissive": [
          1.0,
          0.5,
          0.0
        ],
        "eye": 0.004000000189989805,
        "hair": 2.0,
        "ior": 1.3300000429153442,
        "metallic": 0.10000000149011612,
        "roughness": 0.75,
        "subsurface": 0.019999999552965164,
        "thinFilmThickness": 300.0,
        "transmission": 0.25
      },
      "MeshComponent": {
        "materialID": 9,
        "meshID": 4,
        "useLightmap": false,
        "visible": true
      },
      "Name": "Lamp",
      "PointLight": {
        "castShadows": false,
        "color": [
          1.0,
          0.800000011920929,
          0.6000000238418579
        ],
        "intensity": 2.0,
        "position": [
          0.0,
          0.25,
          0.0
        ],
        "radius": 6.0
      },
      "Transform": {
        "position": [
          0.0,
          3.0,
          0.0
        ],
        "rotation": [
          0.5,
          -0.5,
          0.5,
          0.5
        ],
        "scale": [
          1.0,
          2.0,
          0.25
        ]
      },
      "id": 5,
      "parent": 0
    }
  ],
  "version": 2
})json";

}  // namespace kavo::test
