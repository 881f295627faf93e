# SPDX-License-Identifier: GPL-2.0-or-later
# The browser build (emscripten): one static folder, site/, holding the page, the script, the
# WebAssembly and the icon; it can be copied to any static web host as it is.

set(GULBORIN_WEB_DIR "${CMAKE_SOURCE_DIR}/src/console/web")
set(GULBORIN_SITE "${CMAKE_BINARY_DIR}/site")

# The page: the browser's front end, a layer like the window and the terminal.
gulborin_layer(gulborin_page FOLDERS console/web
  PUBLIC gulborin_real_time gulborin_audio gulborin_formats gulborin_machine)

# The entry session is the desktop's; src/main_web.cpp only chooses the browser's front end.
add_executable(gulborin_web src/main_web.cpp)
target_link_libraries(gulborin_web PRIVATE gulborin_entry gulborin_page)
target_compile_options(gulborin_web PRIVATE ${GULBORIN_WARNINGS})
target_compile_definitions(gulborin_web PRIVATE GULBORIN_VERSION="${PROJECT_VERSION}")
set_target_properties(gulborin_web PROPERTIES
  OUTPUT_NAME gulborin SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${GULBORIN_SITE}")
set(GULBORIN_WEB_LIBRARY "${GULBORIN_WEB_DIR}/library_gulborin.js")
# The game sleeps only in its own code (the front end's Sleep, the drive's mount and
# write-back, a save's fsync). Asyncify would instrument every function that makes an
# indirect call or a call that may throw, which is most of the C++ library's streams and
# locales: they never sleep, so they are left as they are, a fifth of the download less.
set(GULBORIN_NEVER_SLEEPS "std::*" "__cxxabiv1::*" __dynamic_cast "*printf*" vsscanf sscanf
  __floatscan fclose fflush fread fwrite __fwritex close_file __toread __uflow
  __fseeko_unlocked __ftello_unlocked pop_arg)
list(JOIN GULBORIN_NEVER_SLEEPS "," GULBORIN_NEVER_SLEEPS)
target_link_options(gulborin_web PRIVATE
  -sASYNCIFY -sASYNCIFY_IMPORTS=[gulborin_sleep,gulborin_drive_mount,gulborin_drive_flush]
  -sASYNCIFY_STACK_SIZE=65536 "-sASYNCIFY_REMOVE=[${GULBORIN_NEVER_SLEEPS}]"
  # The code is compiled for speed; the last pass over the whole program, for size.
  -Oz
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH -sEXIT_RUNTIME -sFORCE_FILESYSTEM
  -sEXPORTED_RUNTIME_METHODS=[FS,addRunDependency,removeRunDependency]
  -lidbfs.js "--js-library=${GULBORIN_WEB_LIBRARY}")
set_property(TARGET gulborin_web APPEND PROPERTY LINK_DEPENDS "${GULBORIN_WEB_LIBRARY}")

# The page's own files, as they are.
set(GULBORIN_PAGE_FILES index.html page.js page.css beeper_worklet.js sw.js manifest.webmanifest)
set(GULBORIN_PAGE_OUTPUTS "")
foreach(file ${GULBORIN_PAGE_FILES})
  add_custom_command(
    OUTPUT "${GULBORIN_SITE}/${file}"
    COMMAND ${CMAKE_COMMAND} -E copy "${GULBORIN_WEB_DIR}/${file}" "${GULBORIN_SITE}/${file}"
    DEPENDS "${GULBORIN_WEB_DIR}/${file}"
    VERBATIM)
  list(APPEND GULBORIN_PAGE_OUTPUTS "${GULBORIN_SITE}/${file}")
endforeach()

# The icon, drawn from the game's own invader glyph by the same tool as the desktop's, run
# under node.
add_executable(make_icon tools/make_icon.cpp)
target_link_libraries(make_icon PRIVATE gulborin_game gulborin_formats)
# Compiled at once from the file: node 20 cannot fetch a local .wasm.
target_link_options(make_icon PRIVATE -sNODERAWFS -sENVIRONMENT=node -sEXIT_RUNTIME
  -sWASM_ASYNC_COMPILATION=0)
find_program(GULBORIN_NODE NAMES node nodejs REQUIRED)
add_custom_command(
  OUTPUT "${GULBORIN_SITE}/icon.png"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${GULBORIN_SITE}"
  COMMAND "${GULBORIN_NODE}" "$<TARGET_FILE:make_icon>" 192 "${GULBORIN_SITE}/icon.png"
  DEPENDS make_icon
  COMMENT "Drawing the page's icon"
  VERBATIM)
add_custom_target(gulborin_site ALL DEPENDS ${GULBORIN_PAGE_OUTPUTS} "${GULBORIN_SITE}/icon.png")
add_dependencies(gulborin_site gulborin_web)
