# The tests that start threads, built once more with ThreadSanitizer (preset tsan): a data race
# corrupts a part or a file only now and then, which no ordinary run of the tests shows.
# The build's target thread_tests holds the core libraries and the test programs named here;
# ctest's label `threads` selects their suites, one entry per suite.

if(KORVANE_TSAN)
  add_custom_target(thread_tests)
  foreach(folder IN LISTS KORVANE_CORE_FOLDERS)
    add_dependencies(thread_tests korvane_${folder})
  endforeach()
endif()

# korvane_thread_suites(<test program> <suite>…): the program's test suites that start threads
# or run work on several cores. Outside the ThreadSanitizer build it does nothing: the ordinary
# registration of the program runs these tests already.
function(korvane_thread_suites target)
  if(NOT KORVANE_TSAN)
    return()
  endif()
  add_dependencies(thread_tests ${target})
  foreach(suite IN LISTS ARGN)
    # Plain, typed and parameterised suites.
    set(filter "${suite}.*:${suite}/*:*/${suite}.*:*/${suite}/*")
    add_test(NAME threads.${suite} COMMAND ${target} --gtest_filter=${filter})
    # A report fails the test even where the program's exit status would not show it; a suite
    # name that matches no test fails instead of passing empty.
    set_tests_properties(threads.${suite} PROPERTIES
      LABELS threads
      FAIL_REGULAR_EXPRESSION "ThreadSanitizer;\\[  PASSED  \\] 0 tests"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/ThreadSanitizer.supp second_deadlock_stack=1")
  endforeach()
endfunction()
