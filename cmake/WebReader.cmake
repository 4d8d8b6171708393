# The web reader's page: morvane.js, .wasm and .data (res/ and the fonts at their desktop paths)
# into MORVANE_WEB_DIR, with the page and its icon beside them.
set(MORVANE_WEB_DIR "${PROJECT_BINARY_DIR}/web" CACHE PATH "Where make web puts the page")
set_target_properties(morvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${MORVANE_WEB_DIR}" SUFFIX ".js")
target_link_options(morvane PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1 -sENVIRONMENT=web
  "SHELL:-s EXPORTED_FUNCTIONS=[_main,_malloc,_free]"
  # What emscripten adds for its own SDL port (SDL's web audio resumes after the first touch);
  # from a file, since a "$" does not pass the build tool's shell.
  "SHELL:-s DEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${PROJECT_SOURCE_DIR}/tools/web/library_funcs.json"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=[FS,UTF8ToString,allocateUTF8,callMain]"
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/res@/res"
  "SHELL:--preload-file ${MORVANE_FONT_REGULAR}@${MORVANE_FONT_REGULAR}"
  "SHELL:--preload-file ${MORVANE_FONT_BOLD}@${MORVANE_FONT_BOLD}")
set_property(TARGET morvane APPEND PROPERTY LINK_DEPENDS
  "${PROJECT_SOURCE_DIR}/src/platform/core/data_dir_web.js")
foreach(file morvane.html icon.svg service_worker.js)
  configure_file("${PROJECT_SOURCE_DIR}/tools/web/${file}" "${MORVANE_WEB_DIR}/${file}" COPYONLY)
endforeach()
