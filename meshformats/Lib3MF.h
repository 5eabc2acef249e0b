// The run-time binding of lib3mf 1.x (loaded by soname), the records it exchanges, its error
// translation and handles that go back to the library when they go. Each 3MF reader and writer
// makes its own binding.
#pragma once

#include "foundation/KorvaneException.h"
#include "meshformats/DynamicLibraryWrapper.h"

#include <cstdint>
#include <string>

// The library's result code and its own error code, each followed by what it means in words,
// and the library's text, as one message.
class E3MFException : public EKorvane {
public:
  E3MFException(int32_t resultCode, int32_t libraryCode, const std::string& text);
  int32_t GetResultCode() const { return ResultCode; }
  int32_t GetLibraryCode() const { return LibraryCode; }

private:
  int32_t ResultCode;
  int32_t LibraryCode;
};

// Records exchanged with the library, laid out as it lays them out.
struct T3MFVertex {
  float Position[3];
};
struct T3MFTriangle {
  uint32_t Indices[3];
};
struct T3MFTransform {
  float Fields[3][4];  // row, column; column 3 holds the translation
};
struct T3MFTriangleColours {
  uint8_t RGBA[3][4];
};
struct T3MFTriangleTexture {
  uint32_t TextureID;
  float U[3];
  float V[3];
};

using T3MFHandle = void*;
using T3MFResult = int32_t;

class TLib3MF : public TDynamicLibraryWrapper {
public:
  static constexpr const char* FileName = "lib3MF.so.1";
  static constexpr uint32_t InterfaceMajorVersion = 1;
  static constexpr int32_t GeneralFailure = static_cast<int32_t>(0x80004005);

  // Loads the library and binds the exports the reader and writer call.
  explicit TLib3MF(const std::string& fileName = FileName);

  // Raises 0xA001 "could not get interface version" when the library cannot say, and 0xA002
  // "invalid interface version <found>. should be 1." for another major version.
  void CheckInterfaceVersion() const;
  // Raises the library's error of the handle when result is not 0.
  void CheckResult(T3MFResult result, T3MFHandle handle) const;

  T3MFResult (*getinterfaceversion)(uint32_t* major, uint32_t* minor, uint32_t* micro);
  T3MFResult (*createmodel)(T3MFHandle* model);
  T3MFResult (*release)(T3MFHandle instance);
  T3MFResult (*getlasterror)(T3MFHandle instance, uint32_t* code, const char** message);
  T3MFResult (*model_queryreader)(T3MFHandle model, const char* kind, T3MFHandle* reader);
  T3MFResult (*reader_readfromfileutf8)(T3MFHandle reader, const char* fileName);
  // The callback gets the reading's percent (-1 when it only asks whether to go on) and what
  // the library is doing; it returns true to go on. Bound when the library has it (from 1.8),
  // nullptr otherwise.
  using TProgressCallback = bool (*)(int32_t percent, int32_t stage, void* user);
  T3MFResult (*reader_setprogresscallback)(T3MFHandle reader, TProgressCallback callback,
                                           void* user);
  T3MFResult (*model_getbuilditems)(T3MFHandle model, T3MFHandle* iterator);
  T3MFResult (*model_getunit)(T3MFHandle model, uint32_t* unit);
  T3MFResult (*builditemiterator_movenext)(T3MFHandle iterator, int32_t* hasNext);
  T3MFResult (*builditemiterator_getcurrent)(T3MFHandle iterator, T3MFHandle* item);
  T3MFResult (*builditem_getobjectresource)(T3MFHandle item, T3MFHandle* object);
  T3MFResult (*builditem_getobjecttransform)(T3MFHandle item, T3MFTransform* transform);
  T3MFResult (*object_iscomponentsobject)(T3MFHandle object, int32_t* flag);
  T3MFResult (*object_ismeshobject)(T3MFHandle object, int32_t* flag);
  T3MFResult (*componentsobject_getcomponentcount)(T3MFHandle object, uint32_t* count);
  T3MFResult (*componentsobject_getcomponent)(T3MFHandle object, uint32_t index,
                                               T3MFHandle* component);
  T3MFResult (*component_getobjectresource)(T3MFHandle component, T3MFHandle* object);
  T3MFResult (*component_gettransform)(T3MFHandle component, T3MFTransform* transform);
  T3MFResult (*meshobject_getvertexcount)(T3MFHandle object, uint32_t* count);
  T3MFResult (*meshobject_gettrianglecount)(T3MFHandle object, uint32_t* count);
  T3MFResult (*meshobject_getvertices)(T3MFHandle object, T3MFVertex* vertices, uint32_t size,
                                       uint32_t* needed);
  T3MFResult (*meshobject_gettriangleindices)(T3MFHandle object, T3MFTriangle* triangles,
                                              uint32_t size, uint32_t* needed);
  T3MFResult (*meshobject_createpropertyhandler)(T3MFHandle object, T3MFHandle* handler);
  T3MFResult (*propertyhandler_getpropertytype)(T3MFHandle handler, uint32_t index, int32_t* type);
  T3MFResult (*propertyhandler_getcolor)(T3MFHandle handler, uint32_t index,
                                         T3MFTriangleColours* colours);
  T3MFResult (*propertyhandler_gettexture)(T3MFHandle handler, uint32_t index,
                                           T3MFTriangleTexture* texture);
  T3MFResult (*model_gettexture2dbyid)(T3MFHandle model, uint32_t id, T3MFHandle* texture);
  T3MFResult (*texture2d_getstreamsize)(T3MFHandle texture, uint64_t* size);
  T3MFResult (*texture2d_getcontenttype)(T3MFHandle texture, int32_t* type);
  T3MFResult (*texture2d_getpathutf8)(T3MFHandle texture, char* buffer, uint32_t size,
                                      uint32_t* needed);
  T3MFResult (*texture2d_writetobuffer)(T3MFHandle texture, uint8_t* buffer, uint64_t size);
  // Writing.
  using TWriteCallback = uint32_t (*)(const uint8_t* data, uint32_t count, void* user);
  using TSeekCallback = uint32_t (*)(uint64_t position, void* user);
  T3MFResult (*model_addmeshobject)(T3MFHandle model, T3MFHandle* object);
  T3MFResult (*object_setnameutf8)(T3MFHandle object, const char* name);
  T3MFResult (*meshobject_setgeometry)(T3MFHandle object, const T3MFVertex* vertices,
                                       uint32_t vertexCount, const T3MFTriangle* triangles,
                                       uint32_t triangleCount);
  T3MFResult (*propertyhandler_setgradientcolorarray)(T3MFHandle handler,
                                                      const T3MFTriangleColours* colours);
  T3MFResult (*propertyhandler_settexturearray)(T3MFHandle handler,
                                                const T3MFTriangleTexture* textures);
  T3MFResult (*object_createdefaultpropertyhandler)(T3MFHandle object, T3MFHandle* handler);
  T3MFResult (*defaultpropertyhandler_setcolorrgba)(T3MFHandle handler, uint8_t red,
                                                    uint8_t green, uint8_t blue, uint8_t alpha);
  T3MFResult (*defaultpropertyhandler_settexture)(T3MFHandle handler, uint32_t id, float u,
                                                  float v);
  T3MFResult (*model_addbuilditem)(T3MFHandle model, T3MFHandle object,
                                   const T3MFTransform* transform, T3MFHandle* item);
  T3MFResult (*model_addtexture2dutf8)(T3MFHandle model, const char* path, T3MFHandle* texture);
  T3MFResult (*texture2d_setcontenttype)(T3MFHandle texture, int32_t type);
  T3MFResult (*texture2d_readfrombuffer)(T3MFHandle texture, const uint8_t* buffer,
                                         uint64_t size);
  T3MFResult (*resource_getresourceid)(T3MFHandle resource, uint32_t* id);
  T3MFResult (*model_querywriter)(T3MFHandle model, const char* kind, T3MFHandle* writer);
  T3MFResult (*writer_writetocallback)(T3MFHandle writer, TWriteCallback write, TSeekCallback seek,
                                       void* user);
};

// A library handle released when it goes; the release's result is ignored.
class T3MFHandleGuard {
public:
  explicit T3MFHandleGuard(const TLib3MF& lib) : Lib(lib) {}
  ~T3MFHandleGuard() {
    if (Handle != nullptr) Lib.release(Handle);
  }
  T3MFHandleGuard(const T3MFHandleGuard&) = delete;
  T3MFHandleGuard& operator=(const T3MFHandleGuard&) = delete;
  T3MFHandle* operator&() { return &Handle; }
  T3MFHandle get() const { return Handle; }

private:
  const TLib3MF& Lib;
  T3MFHandle Handle = nullptr;
};
