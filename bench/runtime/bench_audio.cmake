# The audio layer, and through it OpenAL Soft and libsndfile, which the
# reference (decoding at every play) uses.
target_link_libraries(${_name} PRIVATE kavo_audio)
