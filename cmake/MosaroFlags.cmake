# Compiler settings shared by every target of the project.
add_library(mosaro_flags INTERFACE)
target_compile_options(mosaro_flags INTERFACE
  -Wall -Wextra -Wpedantic
  # Records are built with designated initialisers that leave defaults out on purpose.
  -Wno-missing-field-initializers
  # Exact numeric results are part of the behaviour: no FMA contraction, no fast-math.
  -ffp-contract=off)

# g++ 12 reports impossible overlaps for `"text" + std::string` (a known false
# positive of its -Wrestrict at -O2 and above); the warning finds nothing real here.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(mosaro_flags INTERFACE -Wno-restrict)
endif()

if(MOSARO_SANITIZE)
  string(REPLACE "," ";" _mosaro_sanitizers "${MOSARO_SANITIZE}")
  foreach(_s IN LISTS _mosaro_sanitizers)
    if(NOT _s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "Unknown sanitizer '${_s}' in MOSARO_SANITIZE")
    endif()
  endforeach()
  target_compile_options(mosaro_flags INTERFACE
    -fsanitize=${MOSARO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(mosaro_flags INTERFACE -fsanitize=${MOSARO_SANITIZE})
endif()
