# Fails when a file includes a header of a folder above its own in the layer order (LAYERS,
# lowest first). The tests of a folder (tests/<folder>/) are held to the same bound, for the
# library headers and the test helpers of other folders alike. A folder's ui/ subfolder holds
# the folder's GUI side, which sits with the workspace modules above every layer; the program's
# entry (main.cpp) sits above everything too.
set(offenders "")
list(LENGTH LAYERS layer_count)
foreach(folder IN LISTS LAYERS)
  list(FIND LAYERS ${folder} level)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp
                          ${ROOT}/tests/${folder}/*.h ${ROOT}/tests/${folder}/*.cpp)
  foreach(f IN LISTS files)
    if(f MATCHES "^${ROOT}/${folder}/(.*/)?ui/" OR f MATCHES "/main\\.cpp$")
      continue()
    endif()
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "include[ \t]*\"(tests/)?([A-Za-z0-9_]+)/")
        continue()
      endif()
      list(FIND LAYERS ${CMAKE_MATCH_2} target_level)
      if(target_level GREATER level)
        string(REPLACE "${ROOT}/" "" shown ${f})
        string(STRIP "${line}" line)
        list(APPEND offenders "${shown} (${folder}) ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "includes of a higher layer:\n  ${text}")
endif()
message(STATUS "every folder includes only lower layers (${LAYERS})")
