# Compiles every GLSL source of a folder and its subfolders to SPIR-V with
# glslc, checks each module with spirv-val and embeds the words in the target,
# looked up by file name alone through kavo::rhi::vulkan::FindEmbeddedShader,
# so no two sources may share a file name. An include names its file relative
# to the including one. New shaders only need to be dropped into the tree (the
# glob is re-checked at build time). Every compute shader is also written as
# <name>.spv into the folder "shaders" beside the built executables.
# Everything the build writes stays in the build tree.
find_program(KAVO_GLSLC glslc REQUIRED)
find_program(KAVO_SPIRV_VAL spirv-val REQUIRED)
set(KAVO_EMBED_SPIRV_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_spirv.cmake)

function(kavo_embed_shaders target dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
    ${dir}/*.vert ${dir}/*.frag ${dir}/*.comp ${dir}/*.mesh ${dir}/*.task ${dir}/*.geom
    ${dir}/*.tesc ${dir}/*.tese ${dir}/*.rgen ${dir}/*.rmiss ${dir}/*.rchit ${dir}/*.rahit
    ${dir}/*.rint ${dir}/*.rcall)
  set(_outdir ${CMAKE_CURRENT_BINARY_DIR}/spirv)
  file(MAKE_DIRECTORY ${_outdir})
  if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(_rundir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/shaders)
  else()
    set(_rundir ${CMAKE_BINARY_DIR}/shaders)
  endif()
  file(MAKE_DIRECTORY ${_rundir})
  set(_spvs)
  set(_names)
  set(_copies)
  foreach(_src IN LISTS _sources)
    get_filename_component(_name ${_src} NAME)
    if(_name IN_LIST _names)
      message(FATAL_ERROR "${_src}: another shader under ${dir} is already named ${_name}")
    endif()
    set(_spv ${_outdir}/${_name}.spv)
    add_custom_command(
      OUTPUT ${_spv}
      COMMAND ${KAVO_GLSLC} --target-env=vulkan1.3 -O -MD -MF ${_spv}.d -MT ${_spv} -o ${_spv}.tmp ${_src}
      COMMAND ${KAVO_SPIRV_VAL} --target-env vulkan1.3 ${_spv}.tmp
      COMMAND ${CMAKE_COMMAND} -E rename ${_spv}.tmp ${_spv}
      DEPENDS ${_src}
      DEPFILE ${_spv}.d
      COMMENT "GLSL ${_name}"
      VERBATIM)
    list(APPEND _spvs ${_spv})
    list(APPEND _names ${_name})
    # Compute kernels are also read at run time as files, from the folder
    # beside the executable, so each checked module is copied there.
    if(_name MATCHES "\\.comp$")
      set(_copy ${_rundir}/${_name}.spv)
      add_custom_command(
        OUTPUT ${_copy}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_spv} ${_copy}
        DEPENDS ${_spv}
        COMMENT "SPIR-V file ${_name}.spv"
        VERBATIM)
      list(APPEND _copies ${_copy})
    endif()
  endforeach()
  add_custom_target(${target}_shader_files ALL DEPENDS ${_copies})
  add_dependencies(${target} ${target}_shader_files)
  set(_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded_shaders.cpp)
  add_custom_command(
    OUTPUT ${_cpp}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${_cpp}" "-DSPIRV_FILES=${_spvs}" "-DNAMES=${_names}"
            -P ${KAVO_EMBED_SPIRV_SCRIPT}
    DEPENDS ${_spvs} ${KAVO_EMBED_SPIRV_SCRIPT}
    COMMENT "Embedding SPIR-V of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_cpp})
endfunction()
