# Runs snes_run on the SA-1 fixture: the shared checks (type 7, the SA-1
# executed instructions), then the IRQ handler saw $2300 = $C5.
set(CART_TYPE 7)
set(COUNT_LINE "sa1 instructions")
include("${CMAKE_CURRENT_LIST_DIR}/../support/run_coprocessor_snes_run.cmake")
file(READ "${WRAM}" _irq OFFSET 800 LIMIT 4 HEX)
if(NOT _irq STREQUAL "c5010101")
  message(FATAL_ERROR "work RAM $0320-$0323 holds ${_irq}, expected c5010101")
endif()
