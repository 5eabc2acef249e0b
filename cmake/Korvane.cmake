# Build rules shared by every folder of korvane.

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
  target_compile_options(korvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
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

# korvane_test_folder(<folder> [DEPS targets…]): one test program per folder of tests/,
# made of every *_test.cpp in it, registered with ctest test by test.
function(korvane_test_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  set(target ${folder}_tests)
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/tests/LeakSuppressions.cpp)
  target_link_libraries(${target} PRIVATE korvane_${folder} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE KORVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
