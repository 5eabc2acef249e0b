// Binding of lib3ds by soname.
#include "meshformats/Lib3DS.h"

#include "foundation/Stream.h"
#include "meshformats/DynamicLibraryManager.h"

namespace {

// Binds lib3ds at run time and lets the library work on a TStream in place of a file name.
// GetLib3DS registers the class record on first use and then asks the library manager for the
// binding, whose constructor resolves the entry points before anyone can call them.
// NewLib3dsStreamIo passes the library a stream pointer and a set of callbacks, which cast that
// pointer back and turn exceptions into the failure values the library's C code understands.
std::unique_ptr<TDynamicLibraryWrapper> Create(const std::string& fileName) {
  return std::make_unique<TLib3DS>(fileName);
}

template <class F>
void Bind(const TDynamicLibraryWrapper& library, F& entry, const char* name) {
  // F is deduced from the field, so the signature comes from the lib3ds headers. Nothing compares
  // it with the name: a field paired with another function's name would still compile and then
  // call the wrong code.
  entry = reinterpret_cast<F>(library.GetFunction(name, true));
}

// Reports no error even after a callback has caught one; failures reach the library through the
// callbacks' own return values.
Lib3dsBool StreamError(void*) { return LIB3DS_FALSE; }

long StreamSeek(void* self, long offset, Lib3dsIoSeek origin) {
  // Indexed by the library's seek origin, so the order must stay start, current, end, matching its
  // values 0, 1 and 2.
  static constexpr TSeekOrigin Origins[] = {TSeekOrigin::soBeginning, TSeekOrigin::soCurrent,
                                             TSeekOrigin::soEnd};
  try {
    static_cast<TStream*>(self)->Seek(offset, Origins[origin]);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

long StreamTell(void* self) {
  try {
    return static_cast<long>(static_cast<TStream*>(self)->GetPosition());
  } catch (const std::exception&) {
    return -1;
  }
}

// A short read passes through as the smaller count. An exception counts as 0 bytes, even if the
// stream had moved before it was thrown.
size_t StreamRead(void* self, void* buffer, size_t size) {
  try {
    return static_cast<size_t>(static_cast<TStream*>(self)->Read(buffer, static_cast<int64_t>(size)));
  } catch (const std::exception&) {
    return 0;
  }
}

size_t StreamWrite(void* self, const void* buffer, size_t size) {
  try {
    return static_cast<size_t>(static_cast<TStream*>(self)->Write(buffer, static_cast<int64_t>(size)));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

const TDynamicLibraryClass TLib3DS::Class{LibraryID, false, Create, nullptr};

// The base class takes the file name first, since the lookups below need the library. If one of
// them throws, construction fails, so no half-bound object exists.
TLib3DS::TLib3DS(const std::string& fileName) : TDynamicLibraryWrapper(fileName) {
  Bind(*this, file_load, "lib3ds_file_load");
  Bind(*this, file_save, "lib3ds_file_save");
  Bind(*this, file_new, "lib3ds_file_new");
  Bind(*this, file_free, "lib3ds_file_free");
  Bind(*this, file_eval, "lib3ds_file_eval");
  Bind(*this, file_read, "lib3ds_file_read");
  Bind(*this, file_write, "lib3ds_file_write");
  Bind(*this, file_insert_material, "lib3ds_file_insert_material");
  Bind(*this, file_remove_material, "lib3ds_file_remove_material");
  Bind(*this, file_material_by_name, "lib3ds_file_material_by_name");
  Bind(*this, file_insert_mesh, "lib3ds_file_insert_mesh");
  Bind(*this, file_remove_mesh, "lib3ds_file_remove_mesh");
  Bind(*this, file_mesh_by_name, "lib3ds_file_mesh_by_name");
  Bind(*this, file_insert_camera, "lib3ds_file_insert_camera");
  Bind(*this, file_remove_camera, "lib3ds_file_remove_camera");
  Bind(*this, file_camera_by_name, "lib3ds_file_camera_by_name");
  Bind(*this, file_insert_light, "lib3ds_file_insert_light");
  Bind(*this, file_remove_light, "lib3ds_file_remove_light");
  Bind(*this, file_light_by_name, "lib3ds_file_light_by_name");
  Bind(*this, file_node_by_name, "lib3ds_file_node_by_name");
  Bind(*this, file_node_by_id, "lib3ds_file_node_by_id");
  Bind(*this, file_insert_node, "lib3ds_file_insert_node");
  Bind(*this, file_remove_node, "lib3ds_file_remove_node");
  Bind(*this, mesh_new, "lib3ds_mesh_new");
  Bind(*this, mesh_free, "lib3ds_mesh_free");
  Bind(*this, mesh_new_point_list, "lib3ds_mesh_new_point_list");
  Bind(*this, mesh_free_point_list, "lib3ds_mesh_free_point_list");
  Bind(*this, mesh_new_flag_list, "lib3ds_mesh_new_flag_list");
  Bind(*this, mesh_free_flag_list, "lib3ds_mesh_free_flag_list");
  Bind(*this, mesh_new_texel_list, "lib3ds_mesh_new_texel_list");
  Bind(*this, mesh_free_texel_list, "lib3ds_mesh_free_texel_list");
  Bind(*this, mesh_new_face_list, "lib3ds_mesh_new_face_list");
  Bind(*this, mesh_free_face_list, "lib3ds_mesh_free_face_list");
  Bind(*this, node_new_ambient, "lib3ds_node_new_ambient");
  Bind(*this, node_new_object, "lib3ds_node_new_object");
  Bind(*this, node_new_camera, "lib3ds_node_new_camera");
  Bind(*this, node_new_target, "lib3ds_node_new_target");
  Bind(*this, node_new_light, "lib3ds_node_new_light");
  Bind(*this, node_new_spot, "lib3ds_node_new_spot");
  Bind(*this, node_free, "lib3ds_node_free");
  Bind(*this, node_eval, "lib3ds_node_eval");
  Bind(*this, node_by_name, "lib3ds_node_by_name");
  Bind(*this, node_by_id, "lib3ds_node_by_id");
  Bind(*this, io_new, "lib3ds_io_new");
  Bind(*this, io_free, "lib3ds_io_free");
}

TLib3DS& GetLib3DS() {
  TDynamicLibraryManager& manager = DynamicLibraryManager();
  if (manager.FindEntry(TLib3DS::LibraryID) == nullptr) {
    manager.RegisterLibrary(TLib3DS::Class, TLib3DS::FileName);
  }
  // The downcast holds because the entry registered under this id builds its object through
  // Create, which makes a TLib3DS.
  return static_cast<TLib3DS&>(*manager.GetLibrary(TLib3DS::LibraryID));
}

TLib3dsIoPtr NewLib3dsStreamIo(TLib3DS& lib, TStream& stream) {
  // The stream is borrowed and must outlive the returned pointer. It is passed as a TStream*, the
  // exact type the callbacks cast back to; the deleter keeps the address of lib, so the binding
  // must outlive it too.
  return TLib3dsIoPtr(
      lib.io_new(&stream, StreamError, StreamSeek, StreamTell, StreamRead, StreamWrite), {&lib});
}
