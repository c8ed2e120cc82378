# The browser version: the game compiled to WebAssembly with emscripten, against the libraries
# scripts/web-deps.sh builds from Debian's source packages (KEYFALL_WEB_PREFIX). Built by
# scripts/build-web.sh into build-web/; the page is build-web/site/.
if(NOT KEYFALL_WEB_PREFIX OR NOT EXISTS "${KEYFALL_WEB_PREFIX}/.complete")
  message(FATAL_ERROR "The browser build needs -DKEYFALL_WEB_PREFIX=<the folder scripts/web-deps.sh prints>")
endif()
set(P "${KEYFALL_WEB_PREFIX}")

set(KEYFALL_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# Coroutines need guaranteed tail calls (symmetric transfer); the game's JSON reading catches
# the parser's exceptions. Only the calls that must be tail calls are: this compiler's optional
# tail calls free the caller's frame while a structure passed by value still lives there.
add_compile_options(-mtail-call -fno-optimize-sibling-calls -fexceptions)
add_link_options(-mtail-call -fexceptions)

add_library(keyfall_web_deps INTERFACE)
target_include_directories(keyfall_web_deps INTERFACE "${P}/include" "${P}/include/SDL2")
target_compile_definitions(keyfall_web_deps INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY
  SPDLOG_NO_THREAD_ID)
foreach(lib SDL2_ttf SDL2_image freetype SDL2 vorbisenc vorbisfile vorbis ogg samplerate crypto)
  target_link_libraries(keyfall_web_deps INTERFACE "${P}/lib/lib${lib}.a")
endforeach()

# Resources are found at the page's virtual file system root.
set(KEYFALL_SOURCE_RESOURCES "/resources")
set(KEYFALL_GENERATED_RESOURCES "/resources-generated")

# The same libraries as the desktop build (src/CMakeLists.txt), in the same layers.
function(keyfall_web_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 sub "" "" "EXCLUDE")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/src/platform/(sdl|web)/")
  foreach(pattern ${sub_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${KEYFALL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${sub_UNPARSED_ARGUMENTS})
endfunction()

keyfall_web_library(keyfall_platform platform keyfall_web_deps)
target_compile_definitions(keyfall_platform PUBLIC
  KEYFALL_SOURCE_RESOURCES="${KEYFALL_SOURCE_RESOURCES}"
  KEYFALL_GENERATED_RESOURCES="${KEYFALL_GENERATED_RESOURCES}")
keyfall_web_library(keyfall_core core keyfall_platform)
keyfall_web_library(keyfall_data data keyfall_core)
keyfall_web_library(keyfall_levels levels keyfall_data)
keyfall_web_library(keyfall_progression progression keyfall_data)
keyfall_web_library(keyfall_achievements achievements keyfall_progression)
keyfall_web_library(keyfall_gameplay gameplay keyfall_levels keyfall_achievements)
keyfall_web_library(keyfall_screens screens keyfall_gameplay EXCLUDE "/ScreenDriver\\.cpp$" "/RunSimulation\\.cpp$")
add_library(keyfall_game INTERFACE)
target_link_libraries(keyfall_game INTERFACE keyfall_screens)

file(GLOB sdl_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/sdl/*.cpp" "${CMAKE_SOURCE_DIR}/src/platform/web/*.cpp")
add_library(keyfall_platform_sdl STATIC ${sdl_sources})
target_include_directories(keyfall_platform_sdl PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_compile_options(keyfall_platform_sdl PRIVATE ${KEYFALL_WARNINGS})
target_link_libraries(keyfall_platform_sdl PUBLIC keyfall_platform)

# The data bundle: the shipped resources and the Latin fonts. The CJK collection is a file of its
# own beside the page, fetched the first time a language needs it.
set(site "${CMAKE_BINARY_DIR}/site")
set(bundle "${CMAKE_BINARY_DIR}/bundle")
set(noto_dirs /usr/share/fonts/truetype/noto /usr/share/fonts/noto)
set(noto_cjk_dirs /usr/share/fonts/opentype/noto /usr/share/fonts/noto-cjk)
find_file(KEYFALL_FONT_LATIN NotoSans-Regular.ttf HINTS ${noto_dirs} NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
find_file(KEYFALL_FONT_LATIN_BOLD NotoSans-Bold.ttf HINTS ${noto_dirs} NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
find_file(KEYFALL_FONT_CJK NotoSansCJK-Regular.ttc HINTS ${noto_cjk_dirs} NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
foreach(f KEYFALL_FONT_LATIN KEYFALL_FONT_LATIN_BOLD KEYFALL_FONT_CJK)
  if(NOT ${f})
    message(FATAL_ERROR "The browser build needs the Noto fonts: install fonts-noto-core and fonts-noto-cjk")
  endif()
endforeach()
file(MAKE_DIRECTORY "${bundle}/resources-generated/Fonts" "${site}")
configure_file("${KEYFALL_FONT_LATIN}" "${bundle}/resources-generated/Fonts/fontLatin.ttf" COPYONLY)
configure_file("${KEYFALL_FONT_LATIN_BOLD}" "${bundle}/resources-generated/Fonts/fontLatinBold.ttf" COPYONLY)
file(WRITE "${bundle}/resources-generated/Fonts/faces.json" "{\"fontJapanese\": 0, \"fontKorean\": 1}\n")
configure_file("${KEYFALL_FONT_CJK}" "${site}/fonts/NotoSansCJK-Regular.ttc" COPYONLY)
foreach(page index.html keyfall-page.js)
  configure_file("${CMAKE_SOURCE_DIR}/web/${page}" "${site}/${page}" COPYONLY)
endforeach()

# These frames must stay in place while the page runs the frame callback (it never returns to
# them), so no exception landing pad may unwind them.
set_source_files_properties("${CMAKE_SOURCE_DIR}/app/main.cpp" "${CMAKE_SOURCE_DIR}/src/platform/sdl/SdlPlatform.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/web/WebPlatform.cpp" PROPERTIES COMPILE_OPTIONS -fignore-exceptions)
# SDL's browser audio needs these two library functions (their names start with a dollar sign,
# which the build tool would escape on the command line, hence the file).
file(WRITE "${CMAKE_BINARY_DIR}/library-funcs.json" "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
file(GLOB_RECURSE bundled_resources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/*")
add_executable(keyfall "${CMAKE_SOURCE_DIR}/app/main.cpp")
set_target_properties(keyfall PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${site}")
target_compile_options(keyfall PRIVATE ${KEYFALL_WARNINGS})
target_link_libraries(keyfall PRIVATE keyfall_platform_sdl keyfall_game)
target_link_options(keyfall PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=1048576
  -sENVIRONMENT=web -sFETCH=1 -sFORCE_FILESYSTEM=1 -lidbfs.js -sEXIT_RUNTIME=0
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/library-funcs.json"
  "-sEXPORTED_RUNTIME_METHODS=FS,IDBFS,addRunDependency,removeRunDependency,ccall"
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/src/platform/web/keyfall-pre.js"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/resources@/resources"
  "SHELL:--preload-file ${bundle}/resources-generated@/resources-generated")
# The same bytes as the desktop build: the tile tool and a profile writer, run by node on the
# real file system (tests/web/browser_test.sh compares their files with the desktop's).
foreach(pair "keyfall-tiles|${CMAKE_SOURCE_DIR}/tools/tiles.cpp" "keyfall-profile-bytes|${CMAKE_SOURCE_DIR}/tests/web/profile_bytes.cpp")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 tool)
  list(GET pair 1 source)
  add_executable(${tool} "${source}")
  set_target_properties(${tool} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/node")
  target_link_libraries(${tool} PRIVATE keyfall_game)
  target_link_options(${tool} PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sFETCH=1 -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
endforeach()

set_property(TARGET keyfall APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/web/keyfall-pre.js" ${bundled_resources})
