# Runs snes_run on the Super FX fixture: the shared checks (type 3, the GSU
# ran jobs), then the work RAM (the GSU's ALU results) and the picture (the
# GSU's colour bands).
set(CART_TYPE 3)
set(COUNT_LINE "superfx jobs")
include("${CMAKE_CURRENT_LIST_DIR}/../support/run_coprocessor_snes_run.cmake")
# $0100: 1234 + 567 = $0709, $0102: 12 x 12 = $0090.
file(READ "${WRAM}" _alu OFFSET 256 LIMIT 4 HEX)
if(NOT _alu STREQUAL "09079000")
  message(FATAL_ERROR "work RAM $0100-$0103 holds ${_alu}, expected 09079000")
endif()
# The PPM header is "P6\n256 224\n255\n" (15 bytes); pixels are RGB.
foreach(_probe "10;10;ff0000" "70;10;00ff00" "130;30;0000ff" "200;62;ffffff" "10;100;000000")
  list(GET _probe 0 _x)
  list(GET _probe 1 _y)
  list(GET _probe 2 _want)
  math(EXPR _at "15 + (${_y} * 256 + ${_x}) * 3")
  file(READ "${PPM}" _rgb OFFSET ${_at} LIMIT 3 HEX)
  if(NOT _rgb STREQUAL _want)
    message(FATAL_ERROR "picture pixel (${_x}, ${_y}) is ${_rgb}, expected ${_want}")
  endif()
endforeach()
# The frame lines alone, for comparing two runs.
string(REGEX MATCHALL "frame [^\n]*\n" _frames "${_text}")
string(REPLACE ";" "" _frames "${_frames}")
file(WRITE "${OUT}.frames" "${_frames}")
