# The tests that start threads, run once more in a ThreadSanitizer build (preset tsan): a data
# race corrupts a part or a file only now and then, which no ordinary run of the tests shows.
# Their suites carry the ctest label `threads` in every build; in the ThreadSanitizer build the
# target thread_tests builds the core libraries and the test programs that hold such suites.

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
  if(KORVANE_TSAN)
    add_dependencies(thread_tests ${target})
  endif()
endfunction()
