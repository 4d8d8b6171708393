# cmake -DFOLDER=story -DFOLDER_DIR=... -DUSES="story|platform/core" [-DEXCEPT="file=header|..."]
#       [-DSYSTEM=ON] [-DSTAMP=file] -P CheckIncludes.cmake
# Fails when a source or header of FOLDER includes a header of a folder outside USES (the folders
# of the libraries it links), or, for a system folder, a header of the libraries only the engine
# layer may see. It reads every file of the folder, listed or not.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" uses "${USES}")
string(REPLACE "|" ";" except "${EXCEPT}")
set(engine_only "SDL" "curl/" "boost/" "zip.h" "zipconf.h" "zlib.h")

file(GLOB files "${FOLDER_DIR}/*.hpp" "${FOLDER_DIR}/*.cpp")
list(SORT files)
set(faults "")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"(([a-z_]+/)*[a-z_]+)/[^\"/]+\"")
      set(folder "${CMAKE_MATCH_1}")
      string(REGEX REPLACE ".*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT folder IN_LIST uses AND NOT "${name}=${header}" IN_LIST except)
        list(APPEND faults "src/${FOLDER}/${name} includes ${header}")
      endif()
    elseif(SYSTEM AND line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      foreach(prefix IN LISTS engine_only)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          list(APPEND faults "src/${FOLDER}/${name} includes <${header}>, which only the engine layer sees")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" ", " allowed "${uses}")
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Folder dependency broken:\n  ${text}\n"
    "src/${FOLDER}/ may include headers of: ${allowed} (docs/architecture.md).")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
