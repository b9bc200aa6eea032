// References inside an imported model checked before anything uses them.

#include "engine/scene/model_check.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavo::test {
namespace {

// References point at the last valid entry of their kind: material 1 of 2, vertex 2 of 3, bone 1
// of 2. Going one higher is enough to be out of range.
scene::ModelData Sound() {
    scene::ModelData model;
    model.materials.resize(2);
    model.meshes.resize(1);
    model.meshes[0].name = "Body";
    model.meshes[0].materialIndex = 1;
    model.meshes[0].mesh.vertices.resize(3);
    model.meshes[0].mesh.indices = {0, 1, 2};
    model.hasSkeleton = true;
    model.skeleton.boneCount = 2;
    model.meshes[0].mesh.vertices[0].boneIndices = {1, 0, 0, 0};
    model.meshes[0].mesh.vertices[0].boneWeights = {1, 0, 0, 0};
    return model;
}

TEST(ModelCheck, NamesTheFirstReferenceOutOfRange) {
    struct Case {
        const char* label;
        std::function<void(scene::ModelData&)> damage;
        const char* fault;  // null: none
    };
    // The last case clears the flag and leaves boneCount at 2, yet expects "of 0": without
    // hasSkeleton, the skeleton counts as having no bones.
    const Case cases[] = {
        {"sound", [](scene::ModelData&) {}, nullptr},
        {"material past the list", [](scene::ModelData& m) { m.meshes[0].materialIndex = 2; },
         "mesh 0 ('Body') names material 2 of 2"},
        {"index past the vertices", [](scene::ModelData& m) { m.meshes[0].mesh.indices[2] = 3; },
         "mesh 0 ('Body') names vertex 3 of 3"},
        {"weighted bone past the skeleton", [](scene::ModelData& m) { m.meshes[0].mesh.vertices[1].boneIndices[2] = 2;
                                                                       // The weight is what makes this slot count. Without
                                                                       // it the index would be accepted, as the next case
                                                                       // shows with 99.
                                                                       m.meshes[0].mesh.vertices[1].boneWeights[2] = 0.5f; },
         "mesh 0 ('Body') names bone 2 of 2"},
        {"an unweighted slot may hold anything", [](scene::ModelData& m) { m.meshes[0].mesh.vertices[2].boneIndices[3] = 99; },
         nullptr},
        {"weights without a skeleton", [](scene::ModelData& m) { m.hasSkeleton = false; },
         "mesh 0 ('Body') names bone 1 of 0"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so damage does not carry over.
        scene::ModelData model = Sound();
        c.damage(model);
        const std::optional<std::string> fault = scene::FindModelFault(model);
        // Has to be tested first, because comparing a string with a null pointer is undefined
        // behaviour.
        if (c.fault == nullptr) {
            EXPECT_FALSE(fault.has_value()) << c.label << ": " << fault.value_or("");
        } else {
            // value_or turns a missing fault into an empty string, so the check fails with a
            // readable message instead of reading an empty optional.
            EXPECT_EQ(fault.value_or(""), c.fault) << c.label;
        }
    }
}

}  // namespace
}  // namespace kavo::test
