// Binding of lib3mf by soname.
#include "meshformats/Lib3MF.h"

#include <cstdio>

namespace {

// The results the library's calls give, as the component object model defines them.
const char* ResultReason(uint32_t resultCode) {
  // The codes have their top bit set and are negative as signed numbers, so callers convert them
  // to unsigned first: -2147467259 arrives as 0x80004005 and gives "the call failed".
  switch (resultCode) {
    case 0x80004001: return "not implemented";
    case 0x80004003: return "invalid pointer";
    case 0x80004005: return "the call failed";
    case 0x8007000E: return "out of memory";
    case 0x80070057: return "invalid argument";
    default: return "unknown result";
  }
}

// The library groups its own codes by their fourth hexadecimal digit; the codes from A000 on
// are the binding's and the reader's own.
const char* LibraryCodeGroup(uint32_t libraryCode) {
  // Dropping the low twelve bits leaves the fourth digit: 0x8005 gives 8, "error in the model",
  // and 0xA002 gives A. Digits without a case, such as 3 or B, end in the default.
  switch (libraryCode >> 12) {
    case 0x0: return "user interaction";
    case 0x1: return "general error";
    case 0x2: return "error of the core framework";
    case 0x8: return "error in the model";
    case 0x9: return "error in the XML";
    case 0xA: return "error of the library's use";
    default: return "unknown error";
  }
}

// Builds the whole message before the exception exists. Result 0x80004005 with library code 0xA002
// and text "x" gives "3mf error 0x80004005, the call failed: A002, error of the library's use
// (x)".
std::string ExceptionText(int32_t resultCode, int32_t libraryCode, const std::string& text) {
  const auto result = static_cast<uint32_t>(resultCode);
  const auto library = static_cast<uint32_t>(libraryCode);
  // Used twice, which works because the first piece is copied into the message before the second
  // is formatted. The longer piece needs 23 bytes with its terminating zero.
  char codes[48];
  std::snprintf(codes, sizeof codes, "3mf error 0x%08X, ", result);
  std::string message = codes;
  message += ResultReason(result);
  std::snprintf(codes, sizeof codes, ": %04X, ", library);
  message += codes;
  // A code wider than four digits, which includes a negative one seen as unsigned, belongs to no
  // group.
  message += library > 0xFFFF ? "unknown error" : LibraryCodeGroup(library);
  return message + " (" + text + ")";
}

template <class F>
void Bind(const TDynamicLibraryWrapper& library, F& entry, const char* name) {
  // The cast takes its type from the field, so a field and its export name must be kept in step by
  // hand.
  entry = reinterpret_cast<F>(library.GetFunction(name, true));
}

}  // namespace

// The base class is initialised before the members, so the text is made from the arguments. Both
// codes are also kept as numbers, letting a handler test them without parsing the message.
E3MFException::E3MFException(int32_t resultCode, int32_t libraryCode, const std::string& text)
    : EKorvane(ExceptionText(resultCode, libraryCode, text)),
      ResultCode(resultCode),
      LibraryCode(libraryCode) {}

// Resolves the entry points but calls none of them, so a library of another interface version
// still loads here. CheckInterfaceVersion is a separate step and belongs before other calls into
// the library.
TLib3MF::TLib3MF(const std::string& fileName) : TDynamicLibraryWrapper(fileName) {
  Bind(*this, getinterfaceversion, "lib3mf_getinterfaceversion");
  Bind(*this, createmodel, "lib3mf_createmodel");
  Bind(*this, release, "lib3mf_release");
  Bind(*this, getlasterror, "lib3mf_getlasterror");
  Bind(*this, model_queryreader, "lib3mf_model_queryreader");
  Bind(*this, reader_readfromfileutf8, "lib3mf_reader_readfromfileutf8");
  // Looked up with false where Bind passes true, as the one export the library may lack. The
  // result is stored untested, so a caller must check the field before calling through it.
  reader_setprogresscallback = reinterpret_cast<decltype(reader_setprogresscallback)>(
      GetFunction("lib3mf_reader_setprogresscallback", false));
  Bind(*this, model_getbuilditems, "lib3mf_model_getbuilditems");
  Bind(*this, model_getunit, "lib3mf_model_getunit");
  Bind(*this, builditemiterator_movenext, "lib3mf_builditemiterator_movenext");
  Bind(*this, builditemiterator_getcurrent, "lib3mf_builditemiterator_getcurrent");
  Bind(*this, builditem_getobjectresource, "lib3mf_builditem_getobjectresource");
  Bind(*this, builditem_getobjecttransform, "lib3mf_builditem_getobjecttransform");
  Bind(*this, object_iscomponentsobject, "lib3mf_object_iscomponentsobject");
  Bind(*this, object_ismeshobject, "lib3mf_object_ismeshobject");
  Bind(*this, componentsobject_getcomponentcount, "lib3mf_componentsobject_getcomponentcount");
  Bind(*this, componentsobject_getcomponent, "lib3mf_componentsobject_getcomponent");
  Bind(*this, component_getobjectresource, "lib3mf_component_getobjectresource");
  Bind(*this, component_gettransform, "lib3mf_component_gettransform");
  Bind(*this, meshobject_getvertexcount, "lib3mf_meshobject_getvertexcount");
  Bind(*this, meshobject_gettrianglecount, "lib3mf_meshobject_gettrianglecount");
  Bind(*this, meshobject_getvertices, "lib3mf_meshobject_getvertices");
  Bind(*this, meshobject_gettriangleindices, "lib3mf_meshobject_gettriangleindices");
  Bind(*this, meshobject_createpropertyhandler, "lib3mf_meshobject_createpropertyhandler");
  Bind(*this, propertyhandler_getpropertytype, "lib3mf_propertyhandler_getpropertytype");
  Bind(*this, propertyhandler_getcolor, "lib3mf_propertyhandler_getcolor");
  Bind(*this, propertyhandler_gettexture, "lib3mf_propertyhandler_gettexture");
  Bind(*this, model_gettexture2dbyid, "lib3mf_model_gettexture2dbyid");
  Bind(*this, texture2d_getstreamsize, "lib3mf_texture2d_getstreamsize");
  Bind(*this, texture2d_getcontenttype, "lib3mf_texture2d_getcontenttype");
  Bind(*this, texture2d_getpathutf8, "lib3mf_texture2d_getpathutf8");
  Bind(*this, texture2d_writetobuffer, "lib3mf_texture2d_writetobuffer");
  Bind(*this, model_addmeshobject, "lib3mf_model_addmeshobject");
  Bind(*this, object_setnameutf8, "lib3mf_object_setnameutf8");
  Bind(*this, meshobject_setgeometry, "lib3mf_meshobject_setgeometry");
  Bind(*this, propertyhandler_setgradientcolorarray, "lib3mf_propertyhandler_setgradientcolorarray");
  Bind(*this, propertyhandler_settexturearray, "lib3mf_propertyhandler_settexturearray");
  Bind(*this, object_createdefaultpropertyhandler, "lib3mf_object_createdefaultpropertyhandler");
  Bind(*this, defaultpropertyhandler_setcolorrgba, "lib3mf_defaultpropertyhandler_setcolorrgba");
  Bind(*this, defaultpropertyhandler_settexture, "lib3mf_defaultpropertyhandler_settexture");
  Bind(*this, model_addbuilditem, "lib3mf_model_addbuilditem");
  Bind(*this, model_addtexture2dutf8, "lib3mf_model_addtexture2dutf8");
  Bind(*this, texture2d_setcontenttype, "lib3mf_texture2d_setcontenttype");
  Bind(*this, texture2d_readfrombuffer, "lib3mf_texture2d_readfrombuffer");
  Bind(*this, resource_getresourceid, "lib3mf_resource_getresourceid");
  Bind(*this, model_querywriter, "lib3mf_model_querywriter");
  Bind(*this, writer_writetocallback, "lib3mf_writer_writetocallback");
}

void TLib3MF::CheckInterfaceVersion() const {
  uint32_t major = 0, minor = 0, micro = 0;
  // Minor and micro are fetched because the call takes all three, but a difference in them is
  // accepted.
  const T3MFResult result = getinterfaceversion(&major, &minor, &micro);
  // Tested before the version is compared, because a failed call may leave major at 0 and would
  // then be reported as a wrong version. There is no object handle yet to ask for details, so the
  // binding supplies its own code.
  if (result != 0) throw E3MFException(result, 0xA001, "could not get interface version");
  if (major != InterfaceMajorVersion) {
    // Large enough for the widest numbers: the fixed words take 39 characters and two ints at most
    // 11 each, 62 bytes with the terminating zero.
    char text[64];
    std::snprintf(text, sizeof text, "invalid interface version %d. should be %d.",
                  static_cast<int>(major), static_cast<int>(InterfaceMajorVersion));
    // The version call itself succeeded, so its result is 0 and cannot serve as the error; a
    // general failure stands in for it.
    throw E3MFException(GeneralFailure, 0xA002, text);
  }
}

// Meant to follow directly on a library call, with the handle that call was made on, since the
// details come from that object's last error.
void TLib3MF::CheckResult(T3MFResult result, T3MFHandle handle) const {
  // Success is exactly 0; a positive result is thrown as an error just like a negative one.
  if (result == 0) return;
  uint32_t code = 0;
  const char* message = nullptr;
  // The result of this call is not looked at. If it fills in nothing, the starting values remain
  // and the exception carries code 0 and "unknown error", which the message groups as "user
  // interaction".
  getlasterror(handle, &code, &message);
  // The library's text is copied into a string here, so the exception stays valid after the object
  // behind the handle is released. A null or empty text is replaced, which also keeps a null
  // pointer from reaching the string constructor.
  throw E3MFException(result, static_cast<int32_t>(code),
                      message != nullptr && *message != '\0' ? message : "unknown error");
}
