// Recording fakes for every GL entry point.
#include "FakeGL.h"

#include "render/OpenGL.h"

#include <map>
#include <sstream>
#include <type_traits>

namespace {

// Target of RecordGLCall. It is null outside the lifetime of a TFakeGL, and calls made then are
// dropped without a record.
TFakeGL* Live = nullptr;
std::string FakeVersion;
std::string FakeExtensions;
std::string FakeVendor;

// Keyed by the address of the ogl:: pointer variable, not of the function it holds, so an entry
// keeps its name when a test swaps the function.
std::map<const void*, const char*>& Names() {
  static std::map<const void*, const char*> names;
  return names;
}

template <class T>
void AppendArgument(std::ostringstream& out, T value) {
  // Addresses change from run to run, so a pointer is recorded only as "null" or "*", which keeps
  // expected texts stable. Byte types are widened to int because a stream would print them as
  // characters: a GLboolean 1 has to read "1".
  if constexpr (std::is_pointer_v<T>)
    out << (value == nullptr ? "null" : "*");
  else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>)
    out << static_cast<int>(value);
  else
    out << value;
}

// Instantiated on the address of the entry point variable, so two entry points with the same
// signature still get separate Call functions and record their own names.
template <auto P>
struct TFake;

template <class R, class... A, R (**P)(A...)>
struct TFake<P> {
  static R Call(A... arguments) {
    std::ostringstream out;
    out << Names().at(static_cast<const void*>(P)) << "(";
    // The comma fold runs left to right, and the index leaves out the separator before the first
    // argument only: (4, 0, 3) becomes "4, 0, 3".
    int index = 0;
    ((out << (index++ == 0 ? "" : ", "), AppendArgument(out, arguments)), ...);
    out << ")";
    RecordGLCall(out.str());
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

const GLubyte* FakeGetString(GLenum name) {
  RecordGLCall("glGetString(" + std::to_string(name) + ")");
  // Every name but GL_VERSION and GL_VENDOR gets the extension text. The pointer refers to the
  // string's own storage, so a later SetFakeGLStrings can invalidate it.
  const std::string& text = name == GL_VERSION  ? FakeVersion
                           : name == GL_VENDOR ? FakeVendor
                                               : FakeExtensions;
  return reinterpret_cast<const GLubyte*>(text.c_str());
}

}  // namespace

TFakeGL::TFakeGL() {
  Live = this;
  FakeVersion = "2.1 Mesa";
  FakeExtensions.clear();
  FakeVendor = "Mesa/X.org";
#define KORVANE_FAKE_INSTALL(result, name, parameters, major, minor, extension) \
  Names()[static_cast<const void*>(&ogl::name)] = #name;                         \
  ogl::name = &TFake<&ogl::name>::Call;
  // Each name is registered before its fake can run, since Call looks it up with at(). glGetString
  // is replaced after the expansion, as the generic fake would return null.
  KORVANE_GL_ENTRY_POINTS(KORVANE_FAKE_INSTALL)
#undef KORVANE_FAKE_INSTALL
  ogl::glGetString = &FakeGetString;
}

TFakeGL::~TFakeGL() {
#define KORVANE_FAKE_CLEAR(result, name, parameters, major, minor, extension) ogl::name = nullptr;
  KORVANE_GL_ENTRY_POINTS(KORVANE_FAKE_CLEAR)
#undef KORVANE_FAKE_CLEAR
  Live = nullptr;
}

std::vector<std::string> TFakeGL::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> result;
  for (const std::string& call : Calls)
    if (call.starts_with(prefix)) result.push_back(call);
  return result;
}

std::vector<std::string> TFakeGL::CallsOf(const std::vector<std::string>& names) const {
  std::vector<std::string> result;
  for (const std::string& call : Calls) {
    // Compares the whole name up to the bracket, so "glDrawArrays" does not match a longer name
    // that merely begins with it, unlike CallsStartingWith.
    std::string name = call.substr(0, call.find('('));
    for (const std::string& n : names)
      if (n == name) result.push_back(call);
  }
  return result;
}

bool TFakeGL::Called(const std::string& call) const {
  for (const std::string& c : Calls)
    if (c == call) return true;
  return false;
}

void RecordGLCall(const std::string& call) {
  if (Live != nullptr) Live->Calls.push_back(call);
}

void SetFakeGLStrings(const std::string& version, const std::string& extensions,
                      const std::string& vendor) {
  FakeVersion = version;
  FakeExtensions = extensions;
  FakeVendor = vendor;
}

bool ClearGLEntryPoint(const std::string& name) {
#define KORVANE_FAKE_CLEAR_NAMED(result, entry, parameters, major, minor, extension) \
  if (name == #entry) {                                                             \
    ogl::entry = nullptr;                                                           \
    return true;                                                                    \
  }
  KORVANE_GL_ENTRY_POINTS(KORVANE_FAKE_CLEAR_NAMED)
#undef KORVANE_FAKE_CLEAR_NAMED
  return false;
}
