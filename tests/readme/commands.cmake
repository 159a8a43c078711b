# Run by CTest (cmake -P): what the README says of this build's files and
# tests holds.
# - A ctest line of the README commented "every test of tests/<area>"
#   selects that area's tests and no other's (ctest's -R is a regular
#   expression matched anywhere in a test's name).
# - Every path the Layout section names (a word with a slash) exists as
#   written: a folder where it ends in "/", a file or a folder otherwise;
#   relative to the repository, to src/mosaro/ or to the folder at the head
#   of its line.
#
# In: SOURCE (mosaro's source folder), BUILD (this build's folder).

# The README's lines as a list: its own semicolons and brackets kept out of
# the list's syntax.
file(READ "${SOURCE}/README.md" _text)
string(REPLACE ";" "," _text "${_text}")
string(REPLACE "[" "(" _text "${_text}")
string(REPLACE "]" ")" _text "${_text}")
string(REPLACE "\n" ";" _lines "${_text}")
set(_failures "")

# --- ctest lines
set(_checked 0)
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "(^|&& )ctest .*-R +'?([^' ]+)'? .*# every test of tests/([a-z_]+)")
    continue()
  endif()
  set(_pattern "${CMAKE_MATCH_2}")
  set(_area "${CMAKE_MATCH_3}")
  math(EXPR _checked "${_checked} + 1")
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BUILD}" -N -R "${_pattern}"
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "ctest -N -R ${_pattern} failed (${_status}):\n${_out}")
  endif()
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" _tests "${_out}")
  if(NOT _tests)
    list(APPEND _failures "'${_line}' selects no test")
  endif()
  foreach(_test IN LISTS _tests)
    string(REGEX REPLACE "^Test +#[0-9]+: " "" _name "${_test}")
    string(FIND "${_name}" "${_area}." _at)
    if(NOT _at EQUAL 0)
      list(APPEND _failures "'${_line}' selects ${_name}, not a test of tests/${_area}")
      break()
    endif()
  endforeach()
endforeach()
if(_checked EQUAL 0)
  list(APPEND _failures "the README has no ctest line for the tests of one folder")
endif()

# --- the Layout section's paths
set(_in_layout OFF)
set(_in_block OFF)
foreach(_line IN LISTS _lines)
  if(_line STREQUAL "## Layout")
    set(_in_layout ON)
    continue()
  endif()
  if(NOT _in_layout)
    continue()
  endif()
  if(_line MATCHES "^```")
    if(_in_block)
      break()
    endif()
    set(_in_block ON)
    continue()
  endif()
  if(NOT _in_block)
    continue()
  endif()
  if(_line MATCHES "^([^ ]+/)")
    set(_head "${CMAKE_MATCH_1}")
  endif()
  string(REGEX MATCHALL "[A-Za-z0-9_.*-]*/[A-Za-z0-9_./-]*" _paths "${_line}")
  foreach(_path IN LISTS _paths)
    set(_found OFF)
    foreach(_base "${SOURCE}" "${SOURCE}/src/mosaro" "${SOURCE}/${_head}")
      if(_path MATCHES "/$")
        if(IS_DIRECTORY "${_base}/${_path}")
          set(_found ON)
        endif()
      elseif(EXISTS "${_base}/${_path}")
        set(_found ON)
      endif()
    endforeach()
    if(NOT _found)
      list(APPEND _failures "the Layout section names ${_path} (line '${_line}'), which is not there")
    endif()
  endforeach()
endforeach()

if(_failures)
  list(JOIN _failures "\n  " _text)
  message(FATAL_ERROR "The README says what is not so:\n  ${_text}")
endif()
message(STATUS "The README's test commands and paths hold")
