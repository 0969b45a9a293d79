# One static library per source folder; every .cpp/.c directly inside the
# folder belongs to it, so adding a file needs no CMake change.
function(vornak_add_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  if(NOT _srcs)
    # Folders whose code has not landed yet still get a target so that
    # dependents can name them.
    set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
    file(WRITE "${_stub}" "// ${name}: no sources yet\n")
    set(_srcs "${_stub}")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
endfunction()
