include_guard(GLOBAL)

# Turns moc on for a target. With Ninja, CMake 3.25 runs moc again only when a file it scanned
# the last time changes, so a source file added to the target later (a new Q_OBJECT class) is
# never scanned. The target's source list is remembered here; when it changes, moc's time stamp
# is dropped so that the next build scans again.
function(brisklyn_automoc target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set(_list_file ${_binary_dir}/${target}_sources.txt)
  string(JOIN "\n" _content ${_sources})
  set(_previous "")
  if(EXISTS ${_list_file})
    file(READ ${_list_file} _previous)
  endif()
  if(NOT _previous STREQUAL _content)
    file(WRITE ${_list_file} "${_content}")
    file(REMOVE ${_binary_dir}/${target}_autogen/timestamp)
  endif()
endfunction()
