// Binding of the GL and GLU entry points and their capability groups.
#include "render/OpenGL.h"

#include <dlfcn.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace ogl {
// Binds the GL and GLU functions at run time and records which groups of them are usable. One
// macro list produces both the function pointers in ogl and the EntryPoints table that describes
// them, so the two cannot drift apart. The loaders build on each other: LoadGLLibrary opens the
// libraries, LoadGLEntryPoints fills the pointers and clears those the context does not offer, and
// LoadGLExtensionEntryPoints then checks the groups. The second step reads the version from GL, so
// a context must be current by then. PointInPolygon2D stands apart and uses no GL.
#define KORVANE_GL_DEFINE_ENTRY_POINT(result, name, parameters, major, minor, extension) \
  result(*name) parameters = nullptr;
KORVANE_GL_ENTRY_POINTS(KORVANE_GL_DEFINE_ENTRY_POINT)
#undef KORVANE_GL_DEFINE_ENTRY_POINT
}  // namespace ogl

namespace {

// An entry is kept when the context has at least version Major.Minor or lists Extension, which may
// be null when there is no such alternative.
struct TEntryPoint {
  const char* Name;
  void* Pointer;  // the address of the function pointer
  int Major;
  int Minor;
  const char* Extension;
};

#define KORVANE_GL_TABLE_ROW(result, name, parameters, major, minor, extension) \
  {#name, &ogl::name, major, minor, extension},
const TEntryPoint EntryPoints[] = {KORVANE_GL_ENTRY_POINTS(KORVANE_GL_TABLE_ROW)};
#undef KORVANE_GL_TABLE_ROW

// The groups hold names, not pointers, and are matched by text against EntryPoints. A name without
// a row there counts as missing.
const char* const Group0[] = {
    "glCullFace",     "glLineWidth",  "glPointSize",    "glPolygonMode", "glTexParameteri",
    "glTexImage2D",   "glDrawBuffer", "glClear",        "glClearColor",  "glClearDepth",
    "glColorMask",    "glDepthMask",  "glDisable",      "glEnable",      "glFinish",
    "glFlush",        "glBlendFunc",  "glDepthFunc",    "glPixelStorei", "glReadBuffer",
    "glReadPixels",   "glGetBooleanv", "glGetDoublev",  "glGetError",    "glGetFloatv",
    "glGetIntegerv",  "glGetString",  "glIsEnabled",    "glViewport"};
const char* const Group1[] = {"glDrawArrays",  "glDrawElements",   "glPolygonOffset",
                              "glBindTexture", "glDeleteTextures", "glGenTextures"};
const char* const Group2[] = {"glActiveTexture"};
const char* const Group3[] = {"glBufferData", "glMapBuffer",     "glUnmapBuffer",
                              "glBindBuffer", "glDeleteBuffers", "glGenBuffers"};
// Shared by groups 4 and 5, so that both demand the same shader functions.
#define KORVANE_GL_SHADER_GROUP                                                               \
  "glDrawBuffers", "glAttachShader", "glCompileShader", "glCreateProgram", "glCreateShader",  \
      "glDeleteProgram", "glDeleteShader", "glDetachShader", "glIsProgram", "glIsShader",     \
      "glLinkProgram", "glShaderSource", "glUseProgram", "glGetShaderiv", "glGetShaderInfoLog", \
      "glGetProgramiv", "glGetProgramInfoLog", "glGetUniformLocation", "glUniform1f",         \
      "glUniform2f", "glUniform3f", "glUniform4f", "glUniform1i", "glUniform2i", "glUniform3i", \
      "glUniform4i", "glUniform1fv", "glUniform2fv", "glUniform3fv", "glUniform4fv",          \
      "glUniform1iv", "glUniform2iv", "glUniform3iv", "glUniform4iv"
const char* const Group4[] = {KORVANE_GL_SHADER_GROUP};
// Repeats names from groups 1 to 3 because each group is judged on its own.
const char* const Group5[] = {"glPolygonOffset", "glGenTextures", "glBindTexture",
                              "glActiveTexture", "glDeleteTextures", "glBufferData",
                              "glMapBuffer",     "glUnmapBuffer", "glBindBuffer",
                              "glDeleteBuffers", "glGenBuffers",  "glDrawElements",
                              KORVANE_GL_SHADER_GROUP,          "glBindFragDataLocation"};
#undef KORVANE_GL_SHADER_GROUP
const char* const Group6[] = {
    "glIsRenderbufferEXT",       "glBindRenderbufferEXT",       "glDeleteRenderbuffersEXT",
    "glGenRenderbuffersEXT",     "glRenderbufferStorageEXT",    "glGetRenderbufferParameterivEXT",
    "glIsFramebufferEXT",        "glBindFramebufferEXT",        "glDeleteFramebuffersEXT",
    "glGenFramebuffersEXT",      "glCheckFramebufferStatusEXT", "glFramebufferTexture1DEXT",
    "glFramebufferTexture2DEXT", "glFramebufferTexture3DEXT",   "glFramebufferRenderbufferEXT",
    "glGetFramebufferAttachmentParameterivEXT",                 "glGenerateMipmapEXT"};
const char* const Group7[] = {
    "glShadeModel",   "glAlphaFunc",      "glMatrixMode",        "glMaterialfv",
    "glLightfv",      "glLightModeli",    "glLoadIdentity",      "glOrtho",
    "glMultMatrixd",  "glMultMatrixf",    "glTranslated",        "glTranslatef",
    "glPopMatrix",    "glPushMatrix",     "glLoadMatrixf",       "glRotated",
    "glRotatef",      "glScaled",         "glScalef",            "glClipPlane",
    "glGenLists",     "glNewList",        "glBegin",             "glVertex2f",
    "glVertex2fv",    "glVertex3d",       "glVertex3dv",         "glVertex3f",
    "glVertex3fv",    "glEnd",            "glEndList",           "glColor4f",
    "glEnableClientState", "glDisableClientState", "glVertexPointer", "glNormalPointer",
    "glNormal3f",     "glNormal3fv",      "glTexEnvi",           "glTexCoord2f",
    "glTexCoord2fv",  "glLineStipple",    "glColor3f",           "glColor3fv",
    "glCallList",     "glCallLists",      "glPushAttrib",        "glPopAttrib",
    "glColorPointer", "glDeleteLists",    "glNormal3d",          "glNormal3dv",
    "glColorMaterial", "glTexCoordPointer"};
const char* const Group8[] = {"glBlendEquationEXT"};
const char* const Group9[] = {"gluErrorString", "gluGetString",     "gluOrtho2D",
                              "gluPerspective", "gluLookAt",        "gluNewQuadric",
                              "gluDeleteQuadric", "gluSphere",      "gluBuild2DMipmaps"};

// The position here is the group number callers pass to IsGLEntryPointGroupAvailable, and
// GroupRequired follows the same order.
const std::array<std::span<const char* const>, GLEntryPointGroupCount> Groups = {
    Group0, Group1, Group2, Group3, Group4, Group5, Group6, Group7, Group8, Group9};
// A gap in groups 0, 1, 7 or 9 raises an error; in the others it only marks the group as
// unavailable.
constexpr std::array<bool, GLEntryPointGroupCount> GroupRequired = {
    true, true, false, false, false, false, false, true, false, true};

// Both handles are set together once both libraries are open, so a non-null GLLibrary also vouches
// for GLULibrary.
void* GLLibrary = nullptr;
void* GLULibrary = nullptr;
TGLContextProcLookup ContextLookup = nullptr;
std::array<bool, GLEntryPointGroupCount> GroupAvailable{};

// The table keeps the addresses of differently typed function pointers as void*. Copying the bytes
// avoids reading them through a wrong pointer type; SetPointer does the same the other way.
void* GetPointer(const TEntryPoint& entry) {
  void* value;
  std::memcpy(&value, entry.Pointer, sizeof value);
  return value;
}

void SetPointer(const TEntryPoint& entry, void* value) {
  std::memcpy(entry.Pointer, &value, sizeof value);
}

const TEntryPoint* FindEntryPoint(std::string_view name) {
  for (const TEntryPoint& entry : EntryPoints)
    if (name == entry.Name) return &entry;
  return nullptr;
}

// glGetString is itself one of the bound pointers and may be null. A missing function and a null
// answer both give an empty string.
std::string ReadGLString(GLenum name) {
  if (ogl::glGetString == nullptr) return {};
  const GLubyte* text = ogl::glGetString(name);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Leading "major.minor" of a version string; 0.0 when it does not start so.
std::pair<int, int> ParseVersion(std::string_view text) {
  int major = 0;
  int minor = 0;
  const char* end = text.data() + text.size();
  // Parsing stops at the first character that is not a digit, which has to be the dot: "3.3.0"
  // gives 3 and 3, while text starting with a letter gives 0.0.
  auto [p, ec] = std::from_chars(text.data(), end, major);
  if (ec != std::errc() || p == end || *p != '.') return {0, 0};
  if (std::from_chars(p + 1, end, minor).ec != std::errc()) return {0, 0};
  return {major, minor};
}

// Whole-word match in the blank-separated extension list.
bool OffersExtension(std::string_view extensions, std::string_view name) {
  size_t pos = 0;
  // A hit inside a longer name is skipped and the search goes on behind it: "GL_EXT_blend" must
  // not match within "GL_EXT_blend_color".
  while ((pos = extensions.find(name, pos)) != std::string_view::npos) {
    size_t end = pos + name.size();
    bool startOk = pos == 0 || extensions[pos - 1] == ' ';
    bool endOk = end == extensions.size() || extensions[end] == ' ';
    if (startOk && endOk) return true;
    pos = end;
  }
  return false;
}

}  // namespace

// The lookup is consulted for names the library does not export, so set it before
// LoadGLEntryPoints; pointers already bound do not change.
void SetGLContextProcLookup(TGLContextProcLookup lookup) {
  ContextLookup = lookup;
}

void LoadGLLibrary() {
  // Repeated calls do nothing once the libraries are open.
  if (GLLibrary != nullptr) return;
  void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (gl == nullptr) throw EOpenGL("could not load GL Library");
  void* glu = dlopen("libGLU.so.1", RTLD_NOW | RTLD_LOCAL);
  if (glu == nullptr) {
    // Gives the GL handle back and leaves both globals null, so a later call can try again from
    // the start.
    dlclose(gl);
    throw EOpenGL("could not load GLU Library");
  }
  GLLibrary = gl;
  GLULibrary = glu;
  // Makes glViewport callable before LoadGLEntryPoints has run. The handles must be stored first,
  // because GetGLProcAddress searches GLLibrary.
  ogl::glViewport = reinterpret_cast<decltype(ogl::glViewport)>(GetGLProcAddress("glViewport"));
}

// Searches the given library, or GLLibrary when it is null, and then asks the context lookup. Null
// means that neither knows the name.
void* GetGLProcAddress(const char* name, void* library) {
  void* handle = library != nullptr ? library : GLLibrary;
  void* address = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (address == nullptr && ContextLookup != nullptr) address = ContextLookup(name);
  return address;
}

void LoadGLEntryPoints() {
  if (GLLibrary == nullptr) throw EOpenGL("could not load GL Library");
  for (const TEntryPoint& entry : EntryPoints) {
    bool glu = std::string_view(entry.Name).starts_with("glu");
    // GLU names are the GLU library's alone; the context knows none of them.
    void* address = glu ? dlsym(GLULibrary, entry.Name) : GetGLProcAddress(entry.Name);
    SetPointer(entry, address);
  }
  // Needs the pass above, which binds glGetString. Both strings are read before the filter below
  // starts clearing pointers.
  auto [major, minor] = ParseVersion(ReadGLString(GL_VERSION));
  std::string extensions = ReadGLString(GL_EXTENSIONS);
  for (const TEntryPoint& entry : EntryPoints) {
    // An entry from version 1.5 stays in a 3.3 context, since 3 is above 1; in a 1.4 context it
    // stays only if its extension is listed.
    bool byVersion = major > entry.Major || (major == entry.Major && minor >= entry.Minor);
    bool byExtension = entry.Extension != nullptr && OffersExtension(extensions, entry.Extension);
    // An address alone does not prove that the context supports the function, so unsupported
    // entries become null and a null check is enough for callers.
    if (!byVersion && !byExtension) SetPointer(entry, nullptr);
  }
}

void LoadGLExtensionEntryPoints() {
  // Clearing first means that after an exception the groups not yet reached read as unavailable.
  GroupAvailable.fill(false);
  for (int group = 0; group < GLEntryPointGroupCount; ++group) {
    GroupAvailable[group] = true;
    for (const char* name : Groups[group]) {
      const TEntryPoint* entry = FindEntryPoint(name);
      if (entry != nullptr && GetPointer(*entry) != nullptr) continue;
      GroupAvailable[group] = false;
      if (GroupRequired[group])
        throw EOpenGL(std::string("OpenGL function not available: ") + name);
    }
  }
}

bool IsGLEntryPointGroupAvailable(int group) {
  return group >= 0 && group < GLEntryPointGroupCount && GroupAvailable[group];
}

// Even-odd test: counts the edges crossed by a ray from the point towards larger x, and an odd
// number means inside. Empty or unequal coordinate lists give false.
bool PointInPolygon2D(std::span<const float> xs, std::span<const float> ys, float px, float py) {
  if (xs.size() != ys.size() || xs.empty()) return false;
  bool inside = false;
  // Starting j at the last vertex closes the polygon, so the first vertex need not be repeated.
  size_t j = xs.size() - 1;
  for (size_t i = 0; i < xs.size(); ++i) {
    // Each edge includes its lower end but not its upper one, so a vertex at the ray's height is
    // not counted twice. Horizontal edges meet neither condition, which keeps the divisor below
    // from being zero.
    if ((ys[i] <= py && py < ys[j]) || (ys[j] <= py && py < ys[i])) {
      // Where the edge meets the ray's height: from (0, 0) to (4, 2) with py = 1, x is 2, so a
      // point with px = 1 crosses it and one with px = 3 does not.
      float x = xs[i] + (xs[j] - xs[i]) * (py - ys[i]) / (ys[j] - ys[i]);
      if (px < x) inside = !inside;
    }
    j = i;
  }
  return inside;
}
