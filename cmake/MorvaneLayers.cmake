# The folders a library's code may include headers of: its own and those of every library it
# links, directly or through a dependency's public links. Names map to folders of src/:
# morvane_story -> story, platform_ui -> platform/ui.
function(_morvane_folder_of target out)
  if(target MATCHES "^morvane_([a-z_]+)$")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(target MATCHES "^platform_([a-z_]+)$")
    set(${out} "platform/${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

function(_morvane_usable_folders target out)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(queue ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(queue ${target} LINK_LIBRARIES)
  endif()
  _morvane_folder_of(${target} own)
  set(folders ${own})
  set(seen "")
  while(queue)
    list(POP_FRONT queue dep)
    # Private links of a dependency show as $<LINK_ONLY:...> and are skipped: they are not ours.
    if(NOT dep MATCHES "^(morvane|platform)_[a-z_]+$" OR dep IN_LIST seen OR NOT TARGET ${dep})
      continue()
    endif()
    list(APPEND seen ${dep})
    _morvane_folder_of(${dep} folder)
    list(APPEND folders ${folder})
    get_target_property(more ${dep} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# morvane_check_includes(TARGET [EXCEPT file=header ...])
# Call after the target's links, in the folder's CMakeLists.txt: building the target then fails
# when a file of the folder includes a header it may not use (cmake/CheckIncludes.cmake). Each
# EXCEPT names one documented upward include.
function(morvane_check_includes target)
  cmake_parse_arguments(C "" "" "EXCEPT" ${ARGN})
  _morvane_folder_of(${target} folder)
  _morvane_usable_folders(${target} uses)
  set(system ON)
  if(folder MATCHES "^platform/")
    set(system OFF)
  endif()
  list(JOIN uses "|" uses_arg)
  list(JOIN C_EXCEPT "|" except_arg)
  # The check must see files the target does not list, so it follows the folder's contents.
  file(GLOB files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_includes.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DFOLDER_DIR=${CMAKE_CURRENT_SOURCE_DIR}
      "-DUSES=${uses_arg}" "-DEXCEPT=${except_arg}" -DSYSTEM=${system} -DSTAMP=${stamp}
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of src/${folder}/"
    VERBATIM)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    add_custom_target(${target}_includes ALL DEPENDS "${stamp}")
  else()
    target_sources(${target} PRIVATE "${stamp}")
  endif()
endfunction()
