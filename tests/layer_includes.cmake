# SPDX-License-Identifier: GPL-2.0-or-later
# Includes tried with the including layer's own include flags, as the build gives them: one
# across the layers must not find its header, one the layers allow must build. Run by CTest:
#   cmake -DCOMPILER=c++ -DFLAGS_DIR=<build>/layer_flags -DSOURCE_DIR=<top> -DWORK_DIR=<dir>
#     -P tests/layer_includes.cmake
set(cases
  # layer            header                                  outcome
  "gulborin_game     console/window/window_host.h           fails"   # the game, a front end
  "gulborin_game     console/real_time/live_core.h          fails"
  "gulborin_game     console/input/input_script.h           fails"
  "gulborin_window   console/terminal/terminal_host.h       fails"   # one front end, another
  "gulborin_terminal console/web/web_keys.h                 fails"
  "gulborin_terminal console/window/window_geometry.h       fails"
  "gulborin_real_time console/window/window_host.h           fails"   # the core, its front ends
  "gulborin_machine  console/real_time/live_core.h          fails"   # the machine, a host
  "gulborin_machine  console/headless/headless_host.h       fails"
  "gulborin_headless console/real_time/live_core.h          fails"
  "gulborin_support  console/machine/console.h              fails"   # the helpers, the machine
  "gulborin_entry    console/window/window_host.h           fails"   # the session, a front end
  "gulborin_entry    console/terminal/terminal_host.h       fails"
  "gulborin_game     console/machine/console.h              builds"
  "gulborin_window   console/real_time/live_core.h          builds"
  "gulborin_terminal console/input/key_bindings.h           builds"
  "gulborin_headless console/formats/picture.h              builds"
  "gulborin_entry    console/input/input_record.h           builds"  # the session, the game
  "gulborin_entry    shell/start_up.h                       builds"
)

foreach(variable COMPILER FLAGS_DIR SOURCE_DIR WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "layer_includes.cmake needs -D${variable}=...")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
set(wrong 0)
foreach(case IN LISTS cases)
  string(REGEX REPLACE " +" ";" fields "${case}")
  list(GET fields 0 layer)
  list(GET fields 1 header)
  list(GET fields 2 outcome)
  # A header that is not there would fail to be found by any layer: the case would say nothing.
  if(NOT EXISTS "${SOURCE_DIR}/src/${header}")
    message(SEND_ERROR "${layer} -> ${header}: there is no src/${header}")
    math(EXPR wrong "${wrong} + 1")
    continue()
  endif()
  file(STRINGS "${FLAGS_DIR}/${layer}.txt" directories)
  set(flags "")
  foreach(directory IN LISTS directories)
    list(APPEND flags "-I${directory}")
  endforeach()
  # Outside the source tree, so that no include is found beside the file itself.
  set(probe "${WORK_DIR}/probe_${layer}.cpp")
  file(WRITE "${probe}" "#include \"${header}\"\n")
  execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only ${flags} "${probe}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REPLACE "." "\\." pattern "${header}")
  # GCC: "x.h: No such file or directory"; clang: "'x.h' file not found". Another error (a
  # header found that cannot build) is no proof of the layers.
  if(output MATCHES "${pattern}'?:? (No such file|file not found)")
    set(got fails)
  elseif(result EQUAL 0)
    set(got builds)
  else()
    set(got "fails for another reason")
  endif()
  if(NOT got STREQUAL outcome)
    message(SEND_ERROR "${layer} -> ${header}: ${got}, should be: ${outcome}\n${output}")
    math(EXPR wrong "${wrong} + 1")
  else()
    message(STATUS "${layer} -> ${header}: ${got}")
  endif()
endforeach()
if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} include(s) of the table went otherwise")
endif()
