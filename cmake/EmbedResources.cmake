# korvane_embed_resources(<target> <folder>): compiles every file under <folder> into <target>
# as a named resource. A file <folder>/<kind>/<name>.<extension> becomes the resource <name> of
# kind <KIND>. The small generator EmbedResources is built first and writes the byte arrays.
function(korvane_embed_resources target folder)
  if(NOT TARGET korvane_embed_resources_tool)
    add_executable(korvane_embed_resources_tool ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cpp)
  endif()
  file(GLOB files LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*/*)
  list(SORT files)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedResources.cpp)
  list(TRANSFORM files PREPEND ${folder}/ OUTPUT_VARIABLE inputs)
  add_custom_command(
    OUTPUT ${output}
    COMMAND korvane_embed_resources_tool ${output} ${folder} ${files}
    DEPENDS korvane_embed_resources_tool ${inputs}
    COMMENT "Embedding the resources of ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
