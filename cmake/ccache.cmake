# ccache with the source root as base directory, so a fresh clone in another
# folder (as CI makes) hits the same cache entries. The sloppiness settings
# let precompiled headers be cached too. The inode cache keeps the hash of each
# header (the precompiled ones are 70 MB) from one compile to the next, so a
# hit does not hash them again.
find_program(KAVO_CCACHE ccache)
if(KAVO_CCACHE)
  set(_kavo_ccache_launcher
      ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=true
      CCACHE_INODECACHE=true
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${KAVO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_kavo_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_kavo_ccache_launcher})
endif()
