# The models benchmark loads through the scene library and compares with
# Assimp itself; its model files come from the tests' glTF writer.
find_package(assimp REQUIRED)
target_sources(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/model_fixtures.cpp
                                ${CMAKE_SOURCE_DIR}/tests/common/gltf_writer.cpp
                                ${CMAKE_SOURCE_DIR}/tests/common/temp_dir.cpp)
target_link_libraries(${_name} PRIVATE kavo_scene assimp::assimp nlohmann_json::nlohmann_json)
