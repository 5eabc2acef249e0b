# Build rules shared by every folder of korvane.

include(${CMAKE_CURRENT_LIST_DIR}/UnityGroups.cmake)

# Compile options for all of korvane's own targets.
add_library(korvane_options INTERFACE)
target_compile_options(korvane_options INTERFACE
  -Wall -Wextra -ffp-contract=off)
target_include_directories(korvane_options INTERFACE ${PROJECT_SOURCE_DIR})
if(KORVANE_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz targets add the fuzzer's main.
  target_compile_options(korvane_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
elseif(KORVANE_SANITIZE)
  # g++'s "undefined" leaves out float-to-integer conversions that overflow (a height or a count
  # typed by a user turned into an int); name them so that such a conversion fails the tests.
  target_compile_options(korvane_options INTERFACE
    -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow
    -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
  # The programs of this build link at a fixed address: as position-independent executables each
  # start had the dynamic loader apply some two million relocations (most of them the sanitizers'
  # records of every check site), which took half of a test process's start. The release build's
  # program stays position-independent.
  target_link_options(korvane_options INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
elseif(KORVANE_TSAN)
  target_compile_options(korvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=thread)
endif()

# korvane_library(<folder> [DEPS targets…]): one static library per source folder,
# made of every .cpp in that folder but main.cpp (subfolders have their own targets).
function(korvane_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # The program entry lives beside the shell's classes but belongs to the executable.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(target korvane_${folder})
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC korvane_options ${ARG_DEPS})
endfunction()

# korvane_test_suites(<target> [ENVIRONMENT var=value…]): registers a GoogleTest program with
# ctest suite by suite: one entry "<target>.<Suite>" per test suite, each a process that runs
# every case of the suite (starting a sanitizer-built process costs more than most suites).
# The suites are listed once the program is built. Each entry carries the label <target>;
# korvane_label_suites adds more.
function(korvane_test_suites target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  # No main window a test makes (nor a korvane a test starts) asks the version service at start.
  list(APPEND ARG_ENVIRONMENT KORVANE_NO_UPDATE_CHECK=1)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  list(JOIN ARG_ENVIRONMENT "," environment)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${target} -DEXE=$<TARGET_FILE:${target}>
            -DOUT=${suites_file} -DENVIRONMENT=${environment}
            "-DLABELS=$<JOIN:$<TARGET_PROPERTY:${target},KORVANE_SUITE_LABELS>,$<COMMA>>"
            "-DCOSTS=$<JOIN:$<TARGET_PROPERTY:${target},KORVANE_SUITE_COSTS>,$<COMMA>>"
            -P ${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake
    BYPRODUCTS ${suites_file}
    VERBATIM)
  # Until the program is built there is one entry that says so.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${suites_file}]==])\n"
    "  include([==[${suites_file}]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# korvane_label_suites(<target> <label> [SUITES suite…]): gives the entries of the named suites
# (all suites of the program without SUITES) one more ctest label, e.g. for `ctest -L`.
function(korvane_label_suites target label)
  cmake_parse_arguments(ARG "" "" "SUITES" ${ARGN})
  if(NOT ARG_SUITES)
    set(ARG_SUITES "*")
  endif()
  foreach(suite IN LISTS ARG_SUITES)
    set_property(TARGET ${target} APPEND PROPERTY KORVANE_SUITE_LABELS "${suite}:${label}")
  endforeach()
endfunction()

# korvane_suite_costs(<target> <suite>:<seconds>…): the seconds the named suites take, so that
# ctest starts them first. A fresh build has no timings of an earlier run, and a long suite that
# started last would leave one processor alone at it at the end of the run.
function(korvane_suite_costs target)
  set_property(TARGET ${target} APPEND PROPERTY KORVANE_SUITE_COSTS ${ARGN})
endfunction()

# korvane_test_folder(<folder> [DEPS targets…]): one test program per folder of tests/,
# made of every *_test.cpp in it, registered with ctest suite by suite.
function(korvane_test_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  set(target ${folder}_tests)
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/tests/LeakSuppressions.cpp)
  target_link_libraries(${target} PRIVATE korvane_${folder} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  korvane_test_suites(${target} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
