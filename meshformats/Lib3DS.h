// The run-time binding of lib3ds (library id 7), through which 3DS files are read and written.
// The library's own records (file, mesh, face, material, node) are used as its headers declare
// them; only the entry points come from the loaded library.
#pragma once

#include "meshformats/DynamicLibraryWrapper.h"

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <memory>
#include <string>

class TLib3DS : public TDynamicLibraryWrapper {
public:
  static constexpr int32_t LibraryID = 7;
  static constexpr const char* FileName = "lib3ds-1.so.3";
  static const TDynamicLibraryClass Class;

  // Loads the library and binds every export; a missing one raises "could not find function ".
  explicit TLib3DS(const std::string& fileName);

  decltype(&lib3ds_file_load) file_load;
  decltype(&lib3ds_file_save) file_save;
  decltype(&lib3ds_file_new) file_new;
  decltype(&lib3ds_file_free) file_free;
  decltype(&lib3ds_file_eval) file_eval;
  decltype(&lib3ds_file_read) file_read;
  decltype(&lib3ds_file_write) file_write;
  decltype(&lib3ds_file_insert_material) file_insert_material;
  decltype(&lib3ds_file_remove_material) file_remove_material;
  decltype(&lib3ds_file_material_by_name) file_material_by_name;
  decltype(&lib3ds_file_insert_mesh) file_insert_mesh;
  decltype(&lib3ds_file_remove_mesh) file_remove_mesh;
  decltype(&lib3ds_file_mesh_by_name) file_mesh_by_name;
  decltype(&lib3ds_file_insert_camera) file_insert_camera;
  decltype(&lib3ds_file_remove_camera) file_remove_camera;
  decltype(&lib3ds_file_camera_by_name) file_camera_by_name;
  decltype(&lib3ds_file_insert_light) file_insert_light;
  decltype(&lib3ds_file_remove_light) file_remove_light;
  decltype(&lib3ds_file_light_by_name) file_light_by_name;
  decltype(&lib3ds_file_node_by_name) file_node_by_name;
  decltype(&lib3ds_file_node_by_id) file_node_by_id;
  decltype(&lib3ds_file_insert_node) file_insert_node;
  decltype(&lib3ds_file_remove_node) file_remove_node;
  decltype(&lib3ds_mesh_new) mesh_new;
  decltype(&lib3ds_mesh_free) mesh_free;
  decltype(&lib3ds_mesh_new_point_list) mesh_new_point_list;
  decltype(&lib3ds_mesh_free_point_list) mesh_free_point_list;
  decltype(&lib3ds_mesh_new_flag_list) mesh_new_flag_list;
  decltype(&lib3ds_mesh_free_flag_list) mesh_free_flag_list;
  decltype(&lib3ds_mesh_new_texel_list) mesh_new_texel_list;
  decltype(&lib3ds_mesh_free_texel_list) mesh_free_texel_list;
  decltype(&lib3ds_mesh_new_face_list) mesh_new_face_list;
  decltype(&lib3ds_mesh_free_face_list) mesh_free_face_list;
  decltype(&lib3ds_node_new_ambient) node_new_ambient;
  decltype(&lib3ds_node_new_object) node_new_object;
  decltype(&lib3ds_node_new_camera) node_new_camera;
  decltype(&lib3ds_node_new_target) node_new_target;
  decltype(&lib3ds_node_new_light) node_new_light;
  decltype(&lib3ds_node_new_spot) node_new_spot;
  decltype(&lib3ds_node_free) node_free;
  decltype(&lib3ds_node_eval) node_eval;
  decltype(&lib3ds_node_by_name) node_by_name;
  decltype(&lib3ds_node_by_id) node_by_id;
  // Files are read from and written to streams through these, never through a file name.
  decltype(&lib3ds_io_new) io_new;
  decltype(&lib3ds_io_free) io_free;
};

// The binding held by the library manager; registers it on the first call and loads it.
TLib3DS& GetLib3DS();

// A library file object freed with lib3ds_file_free when it goes.
struct TLib3dsFileDeleter {
  TLib3DS* Lib;
  void operator()(Lib3dsFile* file) const { Lib->file_free(file); }
};
using TLib3dsFilePtr = std::unique_ptr<Lib3dsFile, TLib3dsFileDeleter>;

class TStream;

// A library stream over one of ours: reads, writes, seeks and tells go to the stream; an
// exception of the stream ends the transfer (no bytes) instead of crossing the library.
struct TLib3dsIoDeleter {
  TLib3DS* Lib;
  void operator()(Lib3dsIo* io) const { Lib->io_free(io); }
};
using TLib3dsIoPtr = std::unique_ptr<Lib3dsIo, TLib3dsIoDeleter>;
TLib3dsIoPtr NewLib3dsStreamIo(TLib3DS& lib, TStream& stream);
