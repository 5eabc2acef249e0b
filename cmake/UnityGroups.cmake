# Test programs compile their files in groups of up to eight, one compiler run a group: each file
# alone spent most of its time generating the same GoogleTest and standard-library code again. The
# ThreadSanitizer and fuzz builds compile the libraries' files in such groups as well (see
# korvane_unity_libraries below); the test build and the release build compile each library file
# alone.
#
# Files of one group share a translation unit, so what one file declares at namespace scope (its
# helpers in the anonymous namespace, its macros, its using-directives) is seen by the files after
# it. Two files that both define a helper `Near` would not compile together, or worse, a call of
# one file could quietly pick the other file's overload. So the groups are made here from what the
# files declare: files that declare a name in common, or where one declares a name that a test
# helper header the other includes declares, never share a group, and a file shares a group only
# with files that make the same file-scope using-directives. Declarations are read from the lines
# that start in column 1, as the project's format writes them; one that starts elsewhere is not
# seen, and if it clashes the group fails to compile, which names it. A member defined outside its
# class (`void TPart::Paint()`) declares no name of its own: it is found only through its class.
# A new file or a new helper only moves files to other groups.
#
# A group is a file of the build folder that includes its members by their path from the
# checkout's root (which is on every target's include path), so that its text, and the
# compiler cache's key, are the same in a clone in any other folder. A file that several programs
# share (tests/LeakSuppressions.cpp, the GL and widget helpers), or that carries compile settings
# of its own, is compiled alone.

set(_korvane_unity_group_size 8)

# What <path> declares at file scope (on lines that start in column 1), outside named namespaces:
# the names it defines into <out_names>; the names it only brings in (using-declarations,
# namespace aliases) into <out_brought>, which clash with a definition but not with each other;
# its using-directives into <out_key>. Names inside a named namespace are seen elsewhere only
# through a using-directive, and files with other using-directives never share a group.
function(_korvane_file_scope_names path out_names out_brought out_key)
  file(STRINGS ${path} lines REGEX "^[A-Za-z_#}]")
  set(names "")
  set(brought "")
  set(key "")
  set(depth 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^namespace ([A-Za-z_][A-Za-z0-9_]*) *=")
      list(APPEND brought ${CMAKE_MATCH_1})
    elseif(line MATCHES "^namespace [A-Za-z_][A-Za-z0-9_:]* *{")
      if(NOT line MATCHES "}")
        math(EXPR depth "${depth} + 1")
      endif()
    elseif(line MATCHES "^} *// *namespace [A-Za-z_]")
      if(depth GREATER 0)
        math(EXPR depth "${depth} - 1")
      endif()
    elseif(depth GREATER 0)
      # Inside a named namespace.
    elseif(line MATCHES "^using namespace ([A-Za-z0-9_:]+)")
      list(APPEND key ${CMAKE_MATCH_1})
    elseif(line MATCHES "^using [A-Za-z0-9_:]*::([A-Za-z_][A-Za-z0-9_]*) *;")
      list(APPEND brought ${CMAKE_MATCH_1})
    elseif(line MATCHES "^#define ([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^(MATCHER[A-Z0-9_]*|ACTION[A-Z0-9_]*)\\(([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_2})
    elseif(line MATCHES "^(#|}|TEST|TYPED_TEST|INSTANTIATE_|REGISTER_|GTEST_|namespace|template|public|private|protected|static_assert|extern \"C\" {)")
      # Includes and conditions, test cases (their names are unique in the program already),
      # the anonymous namespace, template heads (the declaration follows on a line of its own).
    elseif(line MATCHES "^(struct|class|union|enum class|enum struct|enum) ([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_2})
    elseif(line MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) *=")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[^(=;{[]*::~?[A-Za-z_][A-Za-z0-9_]* *\\(")
      # A member defined outside its class, or a constructor.
    elseif(line MATCHES "([A-Za-z_][A-Za-z0-9_]*) *(\\(|=|;|{|\\[)")
      # A function, variable or constant: the first name followed by what opens its parameters
      # or its value ("operator" for an operator, which makes such files part ways as well).
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(REMOVE_DUPLICATES brought)
  list(SORT key)
  list(JOIN key "," key)
  set(${out_names} ${names} PARENT_SCOPE)
  set(${out_brought} ${brought} PARENT_SCOPE)
  set(${out_key} "${key}" PARENT_SCOPE)
endfunction()

# The names that the test helper headers <path> includes declare (those headers under tests/,
# and what they include of tests/ in turn), into <out>: a file that declares one of them itself
# must not share a group with a file that sees the header's.
function(_korvane_seen_names path out)
  get_property(known GLOBAL PROPERTY "_korvane_seen ${path}" SET)
  if(known)
    get_property(seen GLOBAL PROPERTY "_korvane_seen ${path}")
    set(${out} ${seen} PARENT_SCOPE)
    return()
  endif()
  # A header that includes itself, directly or not, is seen once.
  set_property(GLOBAL PROPERTY "_korvane_seen ${path}" "")
  get_filename_component(dir ${path} DIRECTORY)
  file(STRINGS ${path} includes REGEX "^#include \"")
  set(seen "")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^#include \"([^\"]+)\"")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    if(header MATCHES "^tests/")
      set(header ${PROJECT_SOURCE_DIR}/${header})
    elseif(EXISTS ${dir}/${header} AND dir MATCHES "/tests(/|$)")
      set(header ${dir}/${header})
    else()
      continue()
    endif()
    if(NOT EXISTS ${header})
      continue()
    endif()
    _korvane_file_scope_names(${header} names brought key)
    _korvane_seen_names(${header} deeper)
    list(APPEND seen ${names} ${brought} ${deeper})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set_property(GLOBAL PROPERTY "_korvane_seen ${path}" "${seen}")
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The names of <names> that match the alternatives <regex> (empty when it is), into <out>.
function(_korvane_common_names names regex out)
  set(common "")
  if(NOT regex STREQUAL "")
    set(common ${names})
    list(FILTER common INCLUDE REGEX "^(${regex})$")
  endif()
  set(${out} "${common}" PARENT_SCOPE)
endfunction()

# korvane_unity_groups(<target>): compiles the target's .cpp files in groups as above, once
# every file of the target is known: it defers itself to the end of the directory, after the
# ThreadSanitizer build's choice of files (cmake/ThreadTests.cmake). Call korvane_unity_shared
# first.
function(korvane_unity_groups target)
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _korvane_unity_groups_now [[${target}]])")
endfunction()

function(_korvane_unity_groups_now target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_property(shared GLOBAL PROPERTY _korvane_unity_shared)
  set(group_count 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" at)
    if(path IN_LIST shared OR NOT at EQUAL 0)
      continue()
    endif()
    set(own_settings FALSE)
    foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                     SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED)
      get_property(value SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY ${property})
      if(value)
        set(own_settings TRUE)
      endif()
    endforeach()
    if(own_settings)
      continue()
    endif()
    _korvane_file_scope_names(${path} names brought key)
    _korvane_seen_names(${path} seen)
    list(APPEND seen ${brought})
    list(JOIN names "|" names_regex)
    # The first group of the same using-directives with room where no file declares a name that
    # another declares or sees.
    set(chosen "")
    set(group 0)
    while(group LESS group_count)
      math(EXPR group "${group} + 1")
      if(NOT "${_key_${group}}" STREQUAL "${key}")
        continue()
      endif()
      list(LENGTH _files_${group} size)
      if(size GREATER_EQUAL _korvane_unity_group_size)
        continue()
      endif()
      _korvane_common_names("${names};${seen}" "${_names_regex_${group}}" common)
      _korvane_common_names("${_seen_${group}}" "${names_regex}" common_seen)
      if("${common}${common_seen}" STREQUAL "")
        set(chosen ${group})
        break()
      endif()
    endwhile()
    if(chosen STREQUAL "")
      math(EXPR group_count "${group_count} + 1")
      set(chosen ${group_count})
      set(_key_${chosen} "${key}")
      set(_files_${chosen} "")
      set(_names_regex_${chosen} "")
      set(_seen_${chosen} "")
    endif()
    list(APPEND _files_${chosen} ${path})
    list(APPEND _seen_${chosen} ${seen})
    if(_names_regex_${chosen} STREQUAL "")
      set(_names_regex_${chosen} "${names_regex}")
    elseif(NOT names_regex STREQUAL "")
      string(APPEND _names_regex_${chosen} "|${names_regex}")
    endif()
  endforeach()
  # A group of one file stays that file.
  set(group 0)
  while(group LESS group_count)
    math(EXPR group "${group} + 1")
    list(LENGTH _files_${group} size)
    if(size LESS 2)
      continue()
    endif()
    set(content "// Files of ${target} compiled together (cmake/UnityGroups.cmake).\n")
    foreach(path IN LISTS _files_${group})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    set(unity_file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${group}.cpp)
    # Written only when it changes, so that a new configure rebuilds only the groups it changed.
    file(CONFIGURE OUTPUT ${unity_file} CONTENT "${content}")
    set_property(SOURCE ${_files_${group}} TARGET_DIRECTORY ${target} PROPERTY HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${unity_file})
  endwhile()
  # g++ takes the grouped files for headers and warns of every type in the anonymous namespace
  # that a type with linkage uses (a test fixture there that a test case derives from, which is
  # how such a file is meant to be written).
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# korvane_unity_shared(<target>…): notes the files that more than one of the test programs
# <target>… compile, which are then compiled alone in each.
function(korvane_unity_shared)
  set(seen "")
  set(shared "")
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(own "")
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND own ${path})
    endforeach()
    list(REMOVE_DUPLICATES own)
    foreach(path IN LISTS own)
      if(path IN_LIST seen)
        list(APPEND shared ${path})
      else()
        list(APPEND seen ${path})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES shared)
  set_property(GLOBAL PROPERTY _korvane_unity_shared "${shared}")
endfunction()

# korvane_unity_libraries(): the libraries' files in groups as well, in the builds that only run
# tests over them (ThreadSanitizer, fuzzing). The test build keeps compiling every library file
# alone, as the release build does, so a file that misses an include of its own still fails there.
function(korvane_unity_libraries)
  foreach(folder IN LISTS KORVANE_LAYERS)
    foreach(target korvane_${folder} korvane_${folder}_ui)
      if(TARGET ${target})
        korvane_unity_groups(${target})
      endif()
    endforeach()
  endforeach()
endfunction()
