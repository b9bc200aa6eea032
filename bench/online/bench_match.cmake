# The match benchmark plays the game's rules on the arena the game ships.
target_link_libraries(${_name} PRIVATE orlith_game)
target_compile_definitions(${_name} PRIVATE KAVO_ARENA_PATH="${CMAKE_SOURCE_DIR}/projects/OrlithHold/Data/arena.json")
