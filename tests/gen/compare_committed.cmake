# Regenerates the translated sources from the demo cartridge through the
# launcher's entry script and compares them with the committed src/gen files.
# -DSOURCE_DIR=<project root> -DROM=<demo.sfc> -DOUT=<scratch directory>
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(
  COMMAND python3 "${SOURCE_DIR}/vornak/vornak_cli.py" generate --project-root "${SOURCE_DIR}"
          --rom "${ROM}" --cfg-dir recomp --out-dir "${OUT}" --funcs-h "${OUT}/funcs.h"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generator failed (${rc}):\n${out}\n${err}")
endif()
set(_bad "")
foreach(f bank00_v2.cpp bank03_v2.cpp bank0d_v2.cpp bank11_v2.cpp bank20_v2.cpp
          dispatch_v2.cpp module_v2.cpp gen_stubs.cpp rom_identity.h)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${f}" "${SOURCE_DIR}/src/gen/${f}"
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND _bad "src/gen/${f}")
  endif()
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/funcs.h" "${SOURCE_DIR}/recomp/funcs.h"
                RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  list(APPEND _bad "recomp/funcs.h")
endif()
if(_bad)
  message(FATAL_ERROR "committed generated files differ from a fresh generation: ${_bad}")
endif()
message(STATUS "committed generated sources match the generator's output")
