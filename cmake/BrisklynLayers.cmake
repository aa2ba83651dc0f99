# brisklyn_check_layer(<library target> <library folder>): the build checks that the sources of
# the folder include only headers of their own and lower layers (cmake/CheckLayers.cmake holds
# the layers). The check runs before the library compiles and again only when a file of the
# folder changes; a forbidden include fails the build with its file, line and header.
function(brisklyn_check_layer target dir)
  get_filename_component(_layer ${dir} NAME)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
  set(_stamp ${CMAKE_BINARY_DIR}/layers/${_layer}.checked)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/src -DLAYER=${_layer}
            -DSTAMP=${_stamp} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${_files} ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking the includes of src/${_layer} against the layering"
    VERBATIM)
  add_custom_target(${target}_layer_check DEPENDS ${_stamp})
  add_dependencies(${target} ${target}_layer_check)
endfunction()
