# The tests that start threads, run once more in a ThreadSanitizer build (preset tsan): a data
# race corrupts a part or a file only now and then, which no ordinary run of the tests shows.
# Their suites carry the ctest label `threads` in every build; in the ThreadSanitizer build the
# target thread_tests builds the core libraries and the test programs that hold such suites.
# There a test program is compiled from the files that define those suites and the helper files
# that define no test at all: the other test files would only cost compile time, as ctest runs
# nothing but the `threads` label in that build. A suite that this leaves out still shows: its
# entry runs no test and fails (cmake/ListTestSuites.cmake).

if(KORVANE_TSAN)
  add_custom_target(thread_tests)
  foreach(folder IN LISTS KORVANE_CORE_FOLDERS)
    add_dependencies(thread_tests korvane_${folder})
  endforeach()
endif()

# Keeps of <target>'s sources those that define no test or a test of one of its thread suites.
# Runs at the end of the directory, once every source of the program has been added.
function(_korvane_keep_thread_sources target)
  get_target_property(suites ${target} KORVANE_THREAD_SUITES)
  # A suite listed as "Prefix/Suite" (a parameterised instantiation) is written "Suite" in
  # the file that defines it.
  list(TRANSFORM suites REPLACE "^.*/" "")
  list(JOIN suites "|" alternatives)
  set(test_macro "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t]*")
  get_target_property(sources ${target} SOURCES)
  set(kept "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path MATCHES "\\.(cpp|cc|cxx)$")
      list(APPEND kept ${source})
      continue()
    endif()
    file(STRINGS ${path} tests REGEX "${test_macro}")
    if(NOT tests)
      list(APPEND kept ${source})
      continue()
    endif()
    foreach(line IN LISTS tests)
      if(line MATCHES "${test_macro}(${alternatives})[ \t]*,")
        list(APPEND kept ${source})
        break()
      endif()
    endforeach()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# korvane_thread_suites(<test program> <suite>…): the program's test suites that start threads
# or run work on several cores, as `--gtest_list_tests` names them.
function(korvane_thread_suites target)
  korvane_label_suites(${target} threads SUITES ${ARGN})
  if(KORVANE_TSAN)
    add_dependencies(thread_tests ${target})
    get_target_property(known ${target} KORVANE_THREAD_SUITES)
    if(NOT known)
      cmake_language(EVAL CODE
        "cmake_language(DEFER CALL _korvane_keep_thread_sources [[${target}]])")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY KORVANE_THREAD_SUITES ${ARGN})
  endif()
endfunction()
