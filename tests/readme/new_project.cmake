# Run by CTest (cmake -P): the README's application as a new project makes
# it, mosaro added with add_subdirectory and nothing else set, configured
# with the compiler of this build and the options of the README's configure
# line. The project must configure, hold no target beyond mosaro's libraries
# and the application, compile everything with optimisation, and compile the
# application without mosaro's own warning and numeric flags. Building the
# libraries again would take minutes on a small machine; the build this test
# belongs to links the same program against them (readme_app).
#
# In: SOURCE (mosaro's source folder), WORK (a folder of its own), CXX and C
# (the compilers).
include("${CMAKE_CURRENT_LIST_DIR}/readme_project.cmake")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
mosaro_readme_project("${SOURCE}/README.md" "${WORK}")
mosaro_readme_configure_options("${SOURCE}/README.md" _options)
file(CREATE_LINK "${SOURCE}" "${WORK}/mosaro" SYMBOLIC)

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _status
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${_status}):\n${_out}")
  endif()
  set(out "${_out}" PARENT_SCOPE)
endfunction()

run("Configuring the new project" "${CMAKE_COMMAND}" -S "${WORK}" -B "${WORK}/build" -G Ninja
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_C_COMPILER=${C}" ${_options})

# Every object, mosaro's and the application's, is compiled with optimisation.
run("Listing its compile commands" "${CMAKE_COMMAND}" --build "${WORK}/build" -- -t commands all)
string(REGEX MATCHALL "[^\n]* -c [^\n]*" _compiles "${out}")
if(NOT _compiles)
  message(FATAL_ERROR "The new project compiles nothing:\n${out}")
endif()
foreach(_compile IN LISTS _compiles)
  if(NOT _compile MATCHES " -O[1-3s]( |$)")
    message(FATAL_ERROR "Configured as the README says, the new project compiles without optimisation:\n${_compile}")
  endif()
endforeach()

run("Listing its targets" "${CMAKE_COMMAND}" --build "${WORK}/build" -- -t targets all)
string(REGEX MATCHALL "(^|\n)[^:\n]+: (CXX_EXECUTABLE|CXX_STATIC_LIBRARY|CXX_SHARED_LIBRARY)_LINKER[^\n]*" _linked "${out}")
set(_products "")
foreach(_line IN LISTS _linked)
  string(REGEX REPLACE "^\n?([^:]+):.*" "\\1" _product "${_line}")
  get_filename_component(_name "${_product}" NAME_WE)
  list(APPEND _products "${_name}")
endforeach()
set(_others ${_products})
list(REMOVE_ITEM _others libmosaro libmosaro_core)
list(LENGTH _products _count)
list(LENGTH _others _count_others)
if(NOT _count EQUAL 3 OR NOT _count_others EQUAL 1)
  message(FATAL_ERROR "The new project builds ${_products}, not just mosaro's two libraries and the application")
endif()

string(REGEX MATCH "(^|\n)(CMakeFiles/[^/\n]+\\.dir/main\\.cpp\\.o):" _object "${out}")
if(NOT _object)
  message(FATAL_ERROR "The new project has no object for main.cpp:\n${out}")
endif()
string(REGEX REPLACE "^\n?([^:]+):$" "\\1" _object "${_object}")
# mosaro's own warnings and numeric flags stay with its own targets.
run("Listing the application's compile command" "${CMAKE_COMMAND}" --build "${WORK}/build" -- -t commands "${_object}")
string(REGEX MATCH "[^\n]*main\\.cpp[^\n]*" _compile "${out}")
foreach(_flag -Wpedantic -ffp-contract=off)
  string(FIND "${_compile}" "${_flag}" _at)
  if(NOT _at EQUAL -1)
    message(FATAL_ERROR "The application is compiled with mosaro's own ${_flag}:\n${_compile}")
  endif()
endforeach()
run("Compiling the application" "${CMAKE_COMMAND}" --build "${WORK}/build" --target "${_object}")
message(STATUS "The README's application configures and compiles as a new project")
