# Fails when EXE names a window, sound or font library among the shared
# libraries it needs: a headless program loads none of them (each one costs
# every start of the process its loading and symbol binding).
execute_process(COMMAND readelf -d "${EXE}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${EXE}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dyn}")
if(NOT needed)
  message(FATAL_ERROR "${EXE} lists no shared libraries: not a dynamic executable?")
endif()
foreach(n ${needed})
  if(n MATCHES "SDL|X11|xcb|wayland|freetype|harfbuzz|asound|pulse|GL")
    message(FATAL_ERROR "${EXE} needs ${n}")
  endif()
endforeach()
