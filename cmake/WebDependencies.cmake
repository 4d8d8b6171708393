# The web reader's libraries: built for WebAssembly from Debian's source packages by
# tools/web/build-deps.sh into MORVANE_WEB_DEPS, and given here the target names the desktop
# build finds, so that the folders' CMake files link them unchanged. Header-only libraries come
# from the machine's Debian packages (their headers only, never its system headers).
set(MORVANE_WEB_DEPS "${PROJECT_SOURCE_DIR}/build/web-deps/prefix" CACHE PATH
  "Prefix of the WebAssembly libraries (tools/web/build-deps.sh)")
if(NOT EXISTS "${MORVANE_WEB_DEPS}/lib/libSDL2.a")
  message(FATAL_ERROR "No WebAssembly libraries in ${MORVANE_WEB_DEPS}: run tools/web/build-deps.sh "
    "(make web does)")
endif()

function(morvane_web_library target)
  cmake_parse_arguments(L "" "" "LIBS;INCLUDES" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(libs "")
  foreach(lib ${L_LIBS})
    list(APPEND libs "${MORVANE_WEB_DEPS}/lib/${lib}")
  endforeach()
  set(includes "")
  foreach(dir ${L_INCLUDES})
    list(APPEND includes "${MORVANE_WEB_DEPS}/include/${dir}")
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${libs}"
    INTERFACE_INCLUDE_DIRECTORIES "${includes}")
endfunction()

add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)  # the web reader runs no thread
morvane_web_library(ZLIB::ZLIB LIBS libz.a INCLUDES .)
morvane_web_library(pugixml::static LIBS libpugixml.a INCLUDES .)
morvane_web_library(pugixml::pugixml LIBS libpugixml.a INCLUDES .)
morvane_web_library(PkgConfig::LIBZIP LIBS libzip.a libz.a INCLUDES .)
morvane_web_library(SDL2::SDL2 LIBS libSDL2.a INCLUDES SDL2)
morvane_web_library(PkgConfig::SDL2_IMAGE LIBS libSDL2_image.a libSDL2.a INCLUDES SDL2)
morvane_web_library(PkgConfig::SDL2_TTF LIBS libSDL2_ttf.a libfreetype.a libz.a libSDL2.a
  INCLUDES SDL2)
morvane_web_library(PkgConfig::SDL2_MIXER LIBS libSDL2_mixer.a libSDL2.a INCLUDES SDL2)
morvane_web_library(nlohmann_json::nlohmann_json INCLUDES header-only)
morvane_web_library(CLI11::CLI11 INCLUDES header-only)
morvane_web_library(Boost::headers INCLUDES header-only)

include_directories(SYSTEM ${CMAKE_CURRENT_LIST_DIR}/web-include)
# The coroutine names above come from std::experimental, which clang 14 warns about.
add_compile_options(-Wno-deprecated-experimental-coroutine)

# C++ exceptions carry parse failures to platform::Guarded, as on the desktop.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

set(MORVANE_FONT_REGULAR "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
set(MORVANE_FONT_BOLD "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")
