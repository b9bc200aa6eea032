find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(glm REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
# Debian builds cpp-httplib with OpenSSL; code that calls OpenSSL itself links it.
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
find_package(Vulkan REQUIRED)
if(NOT TARGET SDL2::SDL2)
  find_package(SDL2 REQUIRED)
endif()
# stb_image (Debian libstb-dev): headers under stb/, one shared library.
if(NOT TARGET kavo::stb)
  find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
  find_library(STB_LIBRARY stb REQUIRED)
  add_library(kavo::stb UNKNOWN IMPORTED)
  set_target_properties(kavo::stb PROPERTIES IMPORTED_LOCATION ${STB_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${STB_INCLUDE_DIR})
endif()
# LuaJIT (Debian libluajit-5.1-dev): the scripting library links it privately.
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
# Crash reports: libunwind walks the stack of a crashed thread, libdw names
# its frames. Only libunwind's generic library is linked: the base library
# also exports the C++ unwinding interface (_Unwind_*), and as a direct
# dependency it would take exception handling over from the compiler's own
# (a C++ exception would then end the program). The generic library brings
# the base one in behind the compiler's runtime in the look-up order.
pkg_check_modules(LIBUNWIND REQUIRED libunwind)
find_library(KAVO_LIBUNWIND_GENERIC unwind-generic HINTS ${LIBUNWIND_LIBRARY_DIRS} REQUIRED)
if(NOT TARGET kavo::unwind)
  add_library(kavo::unwind INTERFACE IMPORTED)
  set_target_properties(kavo::unwind PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LIBUNWIND_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${KAVO_LIBUNWIND_GENERIC}")
endif()
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
