# Guest fixtures: our own 65C816 sources assembled with ca65/ld65 at build
# time. Never commit the resulting images.
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)

set(VORNAK_ROM_CONFIG_DIR "${PROJECT_SOURCE_DIR}/tests/roms")
add_custom_target(vornak_roms ALL)

# vornak_add_rom(<name> <source.s> [LOROM|HIROM] [INCLUDES dir...])
# produces ${VORNAK_ROM_DIR}/<name>.sfc
function(vornak_add_rom name source)
  cmake_parse_arguments(R "LOROM;HIROM" "CONFIG" "INCLUDES" ${ARGN})
  if(R_CONFIG)
    set(_cfg "${R_CONFIG}")
  elseif(R_HIROM)
    set(_cfg "${VORNAK_ROM_CONFIG_DIR}/hirom.cfg")
  else()
    set(_cfg "${VORNAK_ROM_CONFIG_DIR}/lorom.cfg")
  endif()
  get_filename_component(_src "${source}" ABSOLUTE)
  get_filename_component(_srcdir "${_src}" DIRECTORY)
  set(_obj "${VORNAK_ROM_DIR}/${name}.o")
  set(_out "${VORNAK_ROM_DIR}/${name}.sfc")
  set(_inc -I "${_srcdir}" -I "${VORNAK_ROM_CONFIG_DIR}")
  foreach(d ${R_INCLUDES})
    list(APPEND _inc -I "${d}")
  endforeach()
  file(GLOB _incs CONFIGURE_DEPENDS "${_srcdir}/*.inc" "${VORNAK_ROM_CONFIG_DIR}/*.inc")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VORNAK_ROM_DIR}"
    COMMAND ${CA65} --cpu 65816 ${_inc} -o "${_obj}" "${_src}"
    COMMAND ${LD65} -C "${_cfg}" -o "${_out}" "${_obj}"
    DEPENDS "${_src}" "${_cfg}" ${_incs}
    COMMENT "Assembling fixture ROM ${name}.sfc"
    VERBATIM)
  add_custom_target(rom_${name} DEPENDS "${_out}")
  add_dependencies(vornak_roms rom_${name})
endfunction()

# Assemble every tests/roms/*.s (LoROM unless the file name ends in _hirom.s).
function(vornak_add_roms_in dir)
  file(GLOB _files CONFIGURE_DEPENDS "${dir}/*.s")
  foreach(f ${_files})
    get_filename_component(n "${f}" NAME_WE)
    if(n MATCHES "_hirom$")
      vornak_add_rom(${n} "${f}" HIROM)
    else()
      vornak_add_rom(${n} "${f}" LOROM)
    endif()
  endforeach()
endfunction()
