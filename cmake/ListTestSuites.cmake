# Writes the ctest entries of one test program: one entry per test suite, so that one process
# runs all the cases of a suite (a sanitizer-built process costs about half a second to start).
# Run after the program is built, with
#   -DPROGRAM=<name> -DEXE=<path> -DOUT=<file> [-DENVIRONMENT=a=b,c=d] [-DLABELS=suite:label,…]
#   [-DCOSTS=suite:seconds,…]
# A label of suite "*" goes to every suite of the program; a suite's seconds become its COST.
execute_process(COMMAND ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

string(REPLACE "," ";" environment "${ENVIRONMENT}")
string(REPLACE "," ";" labels "${LABELS}")
string(REPLACE "," ";" costs "${COSTS}")

# Suite lines start in the first column and end with a dot; case lines are indented.
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  set(name "${PROGRAM}.${suite}")
  set(suite_labels "${PROGRAM}")
  # if() evaluates parentheses before MATCHES: test the match captures in an if of their own.
  foreach(entry IN LISTS labels)
    if(entry MATCHES "^([^:]+):(.+)$")
      if(CMAKE_MATCH_1 STREQUAL "*" OR CMAKE_MATCH_1 STREQUAL suite)
        list(APPEND suite_labels "${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
  set(suite_cost "")
  foreach(entry IN LISTS costs)
    if(entry MATCHES "^([^:]+):(.+)$")
      if(CMAKE_MATCH_1 STREQUAL suite)
        set(suite_cost " COST ${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${suite_labels}]==]"
    " ENVIRONMENT [==[${environment}]==]${suite_cost})\n")
endforeach()
# A label given to a suite the program does not have gets an entry of that name which fails:
# it runs no test. A misspelt suite would otherwise drop out of its label without a word.
foreach(entry IN LISTS labels)
  if(entry MATCHES "^([^:]+):(.+)$" AND NOT CMAKE_MATCH_1 STREQUAL "*")
    list(FIND suites "${CMAKE_MATCH_1}" found)
    if(found EQUAL -1)
      set(name "${PROGRAM}.${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${CMAKE_MATCH_1}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${PROGRAM};${CMAKE_MATCH_2}]==]"
        " FAIL_REGULAR_EXPRESSION [==[PASSED  \\] 0 tests]==])\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
