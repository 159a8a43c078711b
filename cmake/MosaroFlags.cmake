# Compiler settings for every target mosaro builds. They are set on mosaro's
# folders, not passed on through its libraries: a project that adds mosaro with
# add_subdirectory compiles its own code with its own flags.
add_compile_options(
  -Wall -Wextra -Wpedantic
  # Records are built with designated initialisers that leave defaults out on purpose.
  -Wno-missing-field-initializers
  # Exact numeric results are part of the behaviour: no FMA contraction, no fast-math.
  -ffp-contract=off)

# g++ 12 reports impossible overlaps for `"text" + std::string` (a known false
# positive of its -Wrestrict at -O2 and above); the warning finds nothing real here.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(MOSARO_SANITIZE)
  string(REPLACE "," ";" _mosaro_sanitizers "${MOSARO_SANITIZE}")
  foreach(_s IN LISTS _mosaro_sanitizers)
    if(NOT _s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "Unknown sanitizer '${_s}' in MOSARO_SANITIZE")
    endif()
  endforeach()
  add_compile_options(-fsanitize=${MOSARO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${MOSARO_SANITIZE})
endif()
