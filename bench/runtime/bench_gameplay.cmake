# The gameplay systems and the visual-script runtime; the references are
# plain functions in the benchmark itself.
target_link_libraries(${_name} PRIVATE kavo_gameplay kavo_editor)
