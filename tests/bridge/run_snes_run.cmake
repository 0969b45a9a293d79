# Runs snes_run and keeps its standard output in OUT; fails when it fails.
get_filename_component(_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
execute_process(COMMAND "${EXE}" "${ROM}" --frames ${FRAMES} --wram "${WRAM}"
  OUTPUT_FILE "${OUT}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "snes_run exited with ${_rc}")
endif()
file(SIZE "${WRAM}" _size)
if(NOT _size EQUAL 131072)
  message(FATAL_ERROR "work RAM dump has ${_size} bytes")
endif()
