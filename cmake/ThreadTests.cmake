# The tests that start threads, run once more in a ThreadSanitizer build (preset tsan): a data
# race corrupts a part or a file only now and then, which no ordinary run of the tests shows.
# Their suites carry the ctest label `threads` in every build; in the ThreadSanitizer build the
# target thread_tests builds the core libraries and the test programs that hold such suites.
#
# Run as a script (-DEXE=<program> -DSUITES=<suite>,…), as the test <program>.thread_suites_exist
# does, it fails when a named suite is not among the program's suites: a misspelt name would
# leave that suite's threads unchecked.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  execute_process(COMMAND ${EXE} --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${listing}${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(listed "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      list(APPEND listed "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  string(REPLACE "," ";" suites "${SUITES}")
  set(missing "")
  foreach(suite IN LISTS suites)
    if(NOT suite IN_LIST listed)
      list(APPEND missing "${suite}")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "${EXE} has no test suite named ${missing} (label threads)")
  endif()
  return()
endif()

if(KORVANE_TSAN)
  add_custom_target(thread_tests)
  foreach(folder IN LISTS KORVANE_CORE_FOLDERS)
    add_dependencies(thread_tests korvane_${folder})
  endforeach()
endif()

# korvane_thread_suites(<test program> <suite>…): the program's test suites that start threads
# or run work on several cores, as `--gtest_list_tests` names them.
function(korvane_thread_suites target)
  korvane_label_suites(${target} threads SUITES ${ARGN})
  list(JOIN ARGN "," suites)
  add_test(NAME ${target}.thread_suites_exist
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DSUITES=${suites}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set_tests_properties(${target}.thread_suites_exist PROPERTIES LABELS threads)
  if(KORVANE_TSAN)
    add_dependencies(thread_tests ${target})
  endif()
endfunction()
