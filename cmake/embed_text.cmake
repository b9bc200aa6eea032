# kavo_embed_text(<target> <symbol> <file>): compiles the bytes of <file> into
# <target> as `const char <symbol>[]` (NUL-terminated) and
# `const std::size_t <symbol>Size`, in namespace kavo::tools. The file is read
# at configure time; editing it re-runs the configuration.
function(kavo_embed_text target symbol file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} _hex HEX)
  string(LENGTH "${_hex}" _hex_length)
  math(EXPR _size "${_hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  file(CONFIGURE OUTPUT ${_out} CONTENT "#include <cstddef>
namespace kavo::tools {
extern const char ${symbol}[];
extern const std::size_t ${symbol}Size;
const char ${symbol}[] = {${_bytes}'\\0'};
const std::size_t ${symbol}Size = ${_size};
}  // namespace kavo::tools
" @ONLY)
  target_sources(${target} PRIVATE ${_out})
endfunction()
