// The OpenGL and GLU entry points of korvane. The program does not link against OpenGL: every
// entry point is a process-wide function pointer in namespace ogl, bound by name at run time
// through the loaded libraries and the current context, and grouped by capability so that the
// render engines can ask what the driver offers.
//
// Drawing code says `using namespace ogl;` in its .cpp and never includes <GL/gl.h>: an
// unqualified call then reaches the bound pointer (tests put recording fakes there), and a file
// that sees both declarations fails to compile instead of calling the library behind our back.
#pragma once

#include "foundation/KorvaneException.h"

#include <cstdint>
#include <span>
#include <string>

// These aliases sit at global scope, outside namespace ogl, so signatures can use them without a
// using directive. Their widths have to match the binary interface of the driver: the functions
// are reached through addresses looked up by name, and neither compiler nor linker compares our
// parameter lists with the library's. A wrong width here would still build and then pass garbage
// at run time. They must also come before the entry-point table is expanded, because each
// declaration made from it spells its parameters with them.
typedef unsigned int GLenum;
// One byte, and a different type from C++ bool. glGetBooleanv writes GLboolean elements, so a bool
// array does not convert to its parameter. Some queries write several values: GL_COLOR_WRITEMASK
// fills four bytes, one per channel, and needs an array of at least four.
typedef unsigned char GLboolean;
// Holds flags joined with bitwise or, as in the masks of glClear, glPushAttrib and
// glBlitFramebuffer. It is the same C++ type as GLenum and GLuint, so the compiler accepts one in
// place of another. Swapping the target and the object name in glBindTexture, for example,
// compiles without a word and only shows up as a GL error.
typedef unsigned int GLbitfield;
// An alias of void, so const GLvoid* and the const void* used in the entry-point table are one
// type. Callers may write either without a cast.
typedef void GLvoid;
// The sign is spelled out because plain char is unsigned on some platforms. It is a distinct type
// from both GLubyte and GLchar, and holds -128 to 127. Arrays of it reach the GL as untyped
// pointers, with GL_BYTE as the type argument telling the driver how to read them.
typedef signed char GLbyte;
// The 16-bit element that GL_SHORT announces in the vertex array calls. The array pointer itself
// is untyped, so the type argument and the element type must be kept in step by hand. With a size
// of 3 and a stride of 0, consecutive vertices are 6 bytes apart.
typedef short GLshort;
// Signed, which matters for glGetUniformLocation: it answers -1 when the program has no active
// uniform of that name, and the glUniform calls silently ignore location -1. Storing the location
// in an unsigned variable would break tests such as "less than zero".
typedef int GLint;
// glGetString, gluGetString and gluErrorString return const GLubyte*, which does not convert to
// const char* by itself, so building a std::string from it takes a reinterpret_cast. glGetString
// answers null on an error, so the pointer has to be tested before that, since a std::string
// cannot be made from null.
typedef unsigned char GLubyte;
// Exactly the 16 bits of the glLineStipple pattern, used from the lowest bit up. With factor 1,
// pattern 0x00FF draws 8 fragments and skips 8; with factor 2 each bit counts twice, giving 16
// drawn and 16 skipped.
typedef unsigned short GLushort;
// The type of object names: textures, buffers, shaders, programs, lists and queries. Zero is
// special: glCreateShader, glCreateProgram and glGenLists return it on failure, and binding 0 as a
// buffer unbinds the current one. The names are plain integers with no owner, so whoever calls a
// glGen or glCreate function must make the matching delete call, with a context current that knows
// the name.
typedef unsigned int GLuint;
// Signed although it holds sizes and counts; the GL rejects a negative one with GL_INVALID_VALUE
// instead of reading it as a huge number. In the glUniform calls ending in v the count is in whole
// vectors or matrices, not in numbers: glUniform3fv with count 2 reads 6 floats, and
// glUniformMatrix4fv with count 1 reads 16.
typedef int GLsizei;
// The calls that take a pointer to GLfloat carry no length, so the array must be as long as the
// function expects: 2 values for glVertex2fv, 3 for glNormal3fv, 4 for glColor4fv, 16 for
// glLoadMatrixf and glMultMatrixf. The matrices are read column by column, so a translation stands
// in elements 12, 13 and 14.
typedef float GLfloat;
// The same type as GLfloat. The name only marks arguments meant to lie between 0 and 1, such as
// the reference value of glAlphaFunc; the compiler does not check the range.
typedef float GLclampf;
// Eight bytes, used by the calls that end in d and by most of the GLU camera functions. As with
// GLfloat the pointer forms carry no length: glClipPlane reads 4 values and glMultMatrixd 16,
// while glGetDoublev writes as many as the queried state has, 16 for a matrix. A float matrix
// cannot be passed to the double form, as the pointer types differ.
typedef double GLdouble;
// The double counterpart of GLclampf, used for depth by glClearDepth and glDepthRange. The type
// does not enforce the range from 0 to 1; glDepthRange also accepts its near value above its far
// value, which reverses the depth mapping.
typedef double GLclampd;
// Plain char, so string literals and std::string::c_str() fit names and shader sources without the
// cast that GLubyte needs. For the info log calls the buffer size includes the closing zero: a
// buffer of 1024 receives at most 1023 characters. When glShaderSource is given a null length
// array, each source string must end in a zero.
typedef char GLchar;
// As wide as a pointer where long is, as on 64-bit Linux, so a buffer can exceed the 2147483647
// bytes that a GLsizei could express there. The value counts bytes, not elements: 1000 vertices of
// three GLfloat each need 12000.
typedef long GLsizeiptr;
// A byte offset into a buffer object, as wide as GLsizeiptr so that every position in a large
// buffer can be reached. To replace vertices 100 to 149 of 12 bytes each, glBufferSubData takes
// offset 1200 and size 600. The two together must not run past the size given to glBufferData, or
// the call fails with GL_INVALID_VALUE.
typedef long GLintptr;
class GLUquadric;

#include "render/OpenGLConstants.h"

// Every entry point: X(result, name, (parameters), major, minor, extension). The entry point is
// kept after binding when the context's GL_VERSION is at least major.minor or, where an
// extension is named, the context offers it (major 255: only through the extension). GLU names
// (major 0) come from the GLU library and are kept whenever they are found.
#define KORVANE_GL_ENTRY_POINTS(X)                                                                \
  X(void, glCullFace, (GLenum mode), 1, 0, nullptr)                                               \
  X(void, glLineWidth, (GLfloat width), 1, 0, nullptr)                                            \
  X(void, glPointSize, (GLfloat size), 1, 0, nullptr)                                             \
  X(void, glPolygonMode, (GLenum face, GLenum mode), 1, 0, nullptr)                               \
  X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), 1, 0, nullptr)             \
  X(void, glTexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei width,         \
    GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels), 1, 0, nullptr) \
  X(void, glDrawBuffer, (GLenum mode), 1, 0, nullptr)                                             \
  X(void, glClear, (GLbitfield mask), 1, 0, nullptr)                                              \
  X(void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha),            \
    1, 0, nullptr)                                                                                \
  X(void, glClearDepth, (GLclampd depth), 1, 0, nullptr)                                          \
  X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha),         \
    1, 0, nullptr)                                                                                \
  X(void, glDepthMask, (GLboolean flag), 1, 0, nullptr)                                           \
  X(void, glDisable, (GLenum cap), 1, 0, nullptr)                                                 \
  X(void, glEnable, (GLenum cap), 1, 0, nullptr)                                                  \
  X(void, glFinish, (void), 1, 0, nullptr)                                                        \
  X(void, glFlush, (void), 1, 0, nullptr)                                                         \
  X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), 1, 0, nullptr)                           \
  X(void, glDepthFunc, (GLenum func), 1, 0, nullptr)                                              \
  X(void, glPixelStorei, (GLenum pname, GLint param), 1, 0, nullptr)                              \
  X(void, glReadBuffer, (GLenum mode), 1, 0, nullptr)                                             \
  X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,          \
    GLenum type, void* pixels), 1, 0, nullptr)                                                    \
  X(void, glGetBooleanv, (GLenum pname, GLboolean* params), 1, 0, nullptr)                        \
  X(void, glGetDoublev, (GLenum pname, GLdouble* params), 1, 0, nullptr)                          \
  X(GLenum, glGetError, (void), 1, 0, nullptr)                                                    \
  X(void, glGetFloatv, (GLenum pname, GLfloat* params), 1, 0, nullptr)                            \
  X(void, glGetIntegerv, (GLenum pname, GLint* params), 1, 0, nullptr)                            \
  X(const GLubyte*, glGetString, (GLenum name), 1, 0, nullptr)                                    \
  X(GLboolean, glIsEnabled, (GLenum cap), 1, 0, nullptr)                                          \
  X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), 1, 0, nullptr)           \
  X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), 1, 0, nullptr)                 \
  X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),         \
    1, 0, nullptr)                                                                                \
  X(void, glPolygonOffset, (GLfloat factor, GLfloat units), 1, 0, nullptr)                        \
  X(void, glBindTexture, (GLenum target, GLuint texture), 1, 0, nullptr)                          \
  X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), 1, 0, nullptr)                   \
  X(void, glGenTextures, (GLsizei n, GLuint* textures), 1, 0, nullptr)                            \
  X(void, glActiveTexture, (GLenum texture), 1, 3, nullptr)                                       \
  X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),         \
    1, 5, nullptr)                                                                                \
  X(void*, glMapBuffer, (GLenum target, GLenum access), 1, 5, nullptr)                            \
  X(GLboolean, glUnmapBuffer, (GLenum target), 1, 5, nullptr)                                     \
  X(void, glBindBuffer, (GLenum target, GLuint buffer), 1, 5, nullptr)                            \
  X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers), 1, 5, nullptr)                     \
  X(void, glGenBuffers, (GLsizei n, GLuint* buffers), 1, 5, nullptr)                              \
  X(void, glDrawBuffers, (GLsizei n, const GLenum* bufs), 2, 0, nullptr)                          \
  X(void, glAttachShader, (GLuint program, GLuint shader), 2, 0, nullptr)                         \
  X(void, glCompileShader, (GLuint shader), 2, 0, nullptr)                                        \
  X(GLuint, glCreateProgram, (void), 2, 0, nullptr)                                               \
  X(GLuint, glCreateShader, (GLenum type), 2, 0, nullptr)                                         \
  X(void, glDeleteProgram, (GLuint program), 2, 0, nullptr)                                       \
  X(void, glDeleteShader, (GLuint shader), 2, 0, nullptr)                                         \
  X(void, glDetachShader, (GLuint program, GLuint shader), 2, 0, nullptr)                         \
  X(GLboolean, glIsProgram, (GLuint program), 2, 0, nullptr)                                      \
  X(GLboolean, glIsShader, (GLuint shader), 2, 0, nullptr)                                        \
  X(void, glLinkProgram, (GLuint program), 2, 0, nullptr)                                         \
  X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string,             \
    const GLint* length), 2, 0, nullptr)                                                          \
  X(void, glUseProgram, (GLuint program), 2, 0, nullptr)                                          \
  X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params), 2, 0, nullptr)             \
  X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog), \
    2, 0, nullptr)                                                                                \
  X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params), 2, 0, nullptr)           \
  X(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog),\
    2, 0, nullptr)                                                                                \
  X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name), 2, 0, nullptr)             \
  X(void, glUniform1f, (GLint location, GLfloat v0), 2, 0, nullptr)                               \
  X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1), 2, 0, nullptr)                   \
  X(void, glUniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2), 2, 0, nullptr)       \
  X(void, glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3),          \
    2, 0, nullptr)                                                                                \
  X(void, glUniform1i, (GLint location, GLint v0), 2, 0, nullptr)                                 \
  X(void, glUniform2i, (GLint location, GLint v0, GLint v1), 2, 0, nullptr)                       \
  X(void, glUniform3i, (GLint location, GLint v0, GLint v1, GLint v2), 2, 0, nullptr)             \
  X(void, glUniform4i, (GLint location, GLint v0, GLint v1, GLint v2, GLint v3), 2, 0, nullptr)   \
  X(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value), 2, 0, nullptr)     \
  X(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* value), 2, 0, nullptr)     \
  X(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* value), 2, 0, nullptr)     \
  X(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value), 2, 0, nullptr)     \
  X(void, glUniform1iv, (GLint location, GLsizei count, const GLint* value), 2, 0, nullptr)       \
  X(void, glUniform2iv, (GLint location, GLsizei count, const GLint* value), 2, 0, nullptr)       \
  X(void, glUniform3iv, (GLint location, GLsizei count, const GLint* value), 2, 0, nullptr)       \
  X(void, glUniform4iv, (GLint location, GLsizei count, const GLint* value), 2, 0, nullptr)       \
  X(void, glBindFragDataLocation, (GLuint program, GLuint color, const GLchar* name),             \
    3, 0, nullptr)                                                                                \
  X(GLboolean, glIsRenderbufferEXT, (GLuint renderbuffer), 255, 0, "GL_EXT_framebuffer_object")   \
  X(void, glBindRenderbufferEXT, (GLenum target, GLuint renderbuffer),                            \
    255, 0, "GL_EXT_framebuffer_object")                                                          \
  X(void, glDeleteRenderbuffersEXT, (GLsizei n, const GLuint* renderbuffers),                     \
    255, 0, "GL_EXT_framebuffer_object")                                                          \
  X(void, glGenRenderbuffersEXT, (GLsizei n, GLuint* renderbuffers),                              \
    255, 0, "GL_EXT_framebuffer_object")                                                          \
  X(void, glRenderbufferStorageEXT, (GLenum target, GLenum internalformat, GLsizei width,         \
    GLsizei height), 255, 0, "GL_EXT_framebuffer_object")                                         \
  X(void, glGetRenderbufferParameterivEXT, (GLenum target, GLenum pname, GLint* params),          \
    255, 0, "GL_EXT_framebuffer_object")                                                          \
  X(GLboolean, glIsFramebufferEXT, (GLuint framebuffer), 255, 0, "GL_EXT_framebuffer_object")     \
  X(void, glBindFramebufferEXT, (GLenum target, GLuint framebuffer),                              \
    255, 0, "GL_EXT_framebuffer_object")                                                          \
  X(void, glDeleteFramebuffersEXT, (GLsizei n, const GLuint* framebuffers),                       \
    255, 0, "GL_EXT_framebuffer_object")                                                          \
  X(void, glGenFramebuffersEXT, (GLsizei n, GLuint* framebuffers),                                \
    255, 0, "GL_EXT_framebuffer_object")                                                          \
  X(GLenum, glCheckFramebufferStatusEXT, (GLenum target), 255, 0, "GL_EXT_framebuffer_object")    \
  X(void, glFramebufferTexture1DEXT, (GLenum target, GLenum attachment, GLenum textarget,         \
    GLuint texture, GLint level), 255, 0, "GL_EXT_framebuffer_object")                            \
  X(void, glFramebufferTexture2DEXT, (GLenum target, GLenum attachment, GLenum textarget,         \
    GLuint texture, GLint level), 255, 0, "GL_EXT_framebuffer_object")                            \
  X(void, glFramebufferTexture3DEXT, (GLenum target, GLenum attachment, GLenum textarget,         \
    GLuint texture, GLint level, GLint zoffset), 255, 0, "GL_EXT_framebuffer_object")             \
  X(void, glFramebufferRenderbufferEXT, (GLenum target, GLenum attachment,                        \
    GLenum renderbuffertarget, GLuint renderbuffer), 255, 0, "GL_EXT_framebuffer_object")         \
  X(void, glGetFramebufferAttachmentParameterivEXT, (GLenum target, GLenum attachment,            \
    GLenum pname, GLint* params), 255, 0, "GL_EXT_framebuffer_object")                            \
  X(void, glGenerateMipmapEXT, (GLenum target), 255, 0, "GL_EXT_framebuffer_object")              \
  X(void, glShadeModel, (GLenum mode), 1, 0, nullptr)                                             \
  X(void, glAlphaFunc, (GLenum func, GLclampf ref), 1, 0, nullptr)                                \
  X(void, glMatrixMode, (GLenum mode), 1, 0, nullptr)                                             \
  X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), 1, 0, nullptr)        \
  X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), 1, 0, nullptr)          \
  X(void, glLightModeli, (GLenum pname, GLint param), 1, 0, nullptr)                              \
  X(void, glLoadIdentity, (void), 1, 0, nullptr)                                                  \
  X(void, glOrtho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top,                 \
    GLdouble near_val, GLdouble far_val), 1, 0, nullptr)                                          \
  X(void, glMultMatrixd, (const GLdouble* m), 1, 0, nullptr)                                      \
  X(void, glMultMatrixf, (const GLfloat* m), 1, 0, nullptr)                                       \
  X(void, glTranslated, (GLdouble x, GLdouble y, GLdouble z), 1, 0, nullptr)                      \
  X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), 1, 0, nullptr)                         \
  X(void, glPopMatrix, (void), 1, 0, nullptr)                                                     \
  X(void, glPushMatrix, (void), 1, 0, nullptr)                                                    \
  X(void, glLoadMatrixf, (const GLfloat* m), 1, 0, nullptr)                                       \
  X(void, glRotated, (GLdouble angle, GLdouble x, GLdouble y, GLdouble z), 1, 0, nullptr)         \
  X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), 1, 0, nullptr)             \
  X(void, glScaled, (GLdouble x, GLdouble y, GLdouble z), 1, 0, nullptr)                          \
  X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), 1, 0, nullptr)                             \
  X(void, glClipPlane, (GLenum plane, const GLdouble* equation), 1, 0, nullptr)                   \
  X(GLuint, glGenLists, (GLsizei range), 1, 0, nullptr)                                           \
  X(void, glNewList, (GLuint list, GLenum mode), 1, 0, nullptr)                                   \
  X(void, glBegin, (GLenum mode), 1, 0, nullptr)                                                  \
  X(void, glVertex2f, (GLfloat x, GLfloat y), 1, 0, nullptr)                                      \
  X(void, glVertex2fv, (const GLfloat* v), 1, 0, nullptr)                                         \
  X(void, glVertex3d, (GLdouble x, GLdouble y, GLdouble z), 1, 0, nullptr)                        \
  X(void, glVertex3dv, (const GLdouble* v), 1, 0, nullptr)                                        \
  X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), 1, 0, nullptr)                           \
  X(void, glVertex3fv, (const GLfloat* v), 1, 0, nullptr)                                         \
  X(void, glEnd, (void), 1, 0, nullptr)                                                           \
  X(void, glEndList, (void), 1, 0, nullptr)                                                       \
  X(void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), 1, 0, nullptr)    \
  X(void, glEnableClientState, (GLenum cap), 1, 0, nullptr)                                       \
  X(void, glDisableClientState, (GLenum cap), 1, 0, nullptr)                                      \
  X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void* ptr),            \
    1, 0, nullptr)                                                                                \
  X(void, glNormalPointer, (GLenum type, GLsizei stride, const void* ptr), 1, 0, nullptr)         \
  X(void, glNormal3f, (GLfloat nx, GLfloat ny, GLfloat nz), 1, 0, nullptr)                        \
  X(void, glNormal3fv, (const GLfloat* v), 1, 0, nullptr)                                         \
  X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param), 1, 0, nullptr)                   \
  X(void, glTexCoord2f, (GLfloat s, GLfloat t), 1, 0, nullptr)                                    \
  X(void, glTexCoord2fv, (const GLfloat* v), 1, 0, nullptr)                                       \
  X(void, glLineStipple, (GLint factor, GLushort pattern), 1, 0, nullptr)                         \
  X(void, glColor3f, (GLfloat red, GLfloat green, GLfloat blue), 1, 0, nullptr)                   \
  X(void, glColor3fv, (const GLfloat* v), 1, 0, nullptr)                                          \
  X(void, glCallList, (GLuint list), 1, 0, nullptr)                                               \
  X(void, glCallLists, (GLsizei n, GLenum type, const void* lists), 1, 0, nullptr)                \
  X(void, glPushAttrib, (GLbitfield mask), 1, 0, nullptr)                                         \
  X(void, glPopAttrib, (void), 1, 0, nullptr)                                                     \
  X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void* ptr),             \
    1, 0, nullptr)                                                                                \
  X(void, glDeleteLists, (GLuint list, GLsizei range), 1, 0, nullptr)                             \
  X(void, glNormal3d, (GLdouble nx, GLdouble ny, GLdouble nz), 1, 0, nullptr)                     \
  X(void, glNormal3dv, (const GLdouble* v), 1, 0, nullptr)                                        \
  X(void, glColorMaterial, (GLenum face, GLenum mode), 1, 0, nullptr)                             \
  X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* ptr),          \
    1, 0, nullptr)                                                                                \
  X(void, glBlendEquationEXT, (GLenum mode), 255, 0, "GL_EXT_blend_minmax")                       \
  X(const GLubyte*, gluErrorString, (GLenum error), 0, 0, nullptr)                                \
  X(const GLubyte*, gluGetString, (GLenum name), 0, 0, nullptr)                                   \
  X(void, gluOrtho2D, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top),             \
    0, 0, nullptr)                                                                                \
  X(void, gluPerspective, (GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar),        \
    0, 0, nullptr)                                                                                \
  X(void, gluLookAt, (GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX,              \
    GLdouble centerY, GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ), 0, 0, nullptr) \
  X(GLUquadric*, gluNewQuadric, (void), 0, 0, nullptr)                                            \
  X(void, gluDeleteQuadric, (GLUquadric* quad), 0, 0, nullptr)                                    \
  X(void, gluSphere, (GLUquadric* quad, GLdouble radius, GLint slices, GLint stacks),             \
    0, 0, nullptr)                                                                                \
  X(GLint, gluBuild2DMipmaps, (GLenum target, GLint internalFormat, GLsizei width,                \
    GLsizei height, GLenum format, GLenum type, const void* data), 0, 0, nullptr)                 \
  X(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint* params), 1, 0, nullptr)       \
  X(void, glGetTexParameterfv, (GLenum target, GLenum pname, GLfloat* params), 1, 0, nullptr)     \
  X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params),    \
    1, 0, nullptr)                                                                                \
  X(void, glGetTexLevelParameterfv, (GLenum target, GLint level, GLenum pname, GLfloat* params),  \
    1, 0, nullptr)                                                                                \
  X(void, glDepthRange, (GLclampd near_val, GLclampd far_val), 1, 0, nullptr)                     \
  X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), 1, 0, nullptr)                    \
  X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), 1, 0, nullptr)                  \
  X(GLboolean, glIsBuffer, (GLuint buffer), 1, 5, nullptr)                                        \
  X(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data),   \
    1, 5, nullptr)                                                                                \
  X(void, glBeginQuery, (GLenum target, GLuint id), 1, 5, nullptr)                                \
  X(void, glEndQuery, (GLenum target), 1, 5, nullptr)                                             \
  X(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name), 2, 0, nullptr)\
  X(void, glValidateProgram, (GLuint program), 2, 0, nullptr)                                     \
  X(void, glUniform1ui, (GLint location, GLuint v0), 3, 0, nullptr)                               \
  X(void, glUniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose,                \
    const GLfloat* value), 2, 0, nullptr)                                                         \
  X(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose,                \
    const GLfloat* value), 2, 0, nullptr)                                                         \
  X(void, glVertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized,    \
    GLsizei stride, const void* pointer), 2, 0, nullptr)                                          \
  X(void, glVertexAttribIPointer, (GLuint index, GLint size, GLenum type, GLsizei stride,         \
    const void* pointer), 3, 0, nullptr)                                                          \
  X(void, glEnableVertexAttribArray, (GLuint index), 2, 0, nullptr)                               \
  X(void, glDisableVertexAttribArray, (GLuint index), 2, 0, nullptr)                              \
  X(void, glGetQueryObjectuiv, (GLuint id, GLenum pname, GLuint* params), 1, 5, nullptr)          \
  X(void, glDeleteQueries, (GLsizei n, const GLuint* ids), 1, 5, nullptr)                         \
  X(void, glBlendEquation, (GLenum mode), 1, 4, nullptr)                                          \
  X(void, glClearBufferiv, (GLenum buffer, GLint drawbuffer, const GLint* value), 3, 0, nullptr)  \
  X(void, glClearBufferuiv, (GLenum buffer, GLint drawbuffer, const GLuint* value), 3, 0, nullptr)\
  X(void, glClearBufferfv, (GLenum buffer, GLint drawbuffer, const GLfloat* value), 3, 0, nullptr)\
  X(void, glClearBufferfi, (GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil),       \
    3, 0, nullptr)                                                                                \
  X(GLint, glGetSubroutineUniformLocation, (GLuint program, GLenum shadertype, const GLchar* name),\
    4, 0, "GL_ARB_shader_subroutine")                                                             \
  X(GLuint, glGetSubroutineIndex, (GLuint program, GLenum shadertype, const GLchar* name),        \
    4, 0, "GL_ARB_shader_subroutine")                                                             \
  X(void, glGetActiveSubroutineUniformiv, (GLuint program, GLenum shadertype, GLuint index,       \
    GLenum pname, GLint* values), 4, 0, "GL_ARB_shader_subroutine")                               \
  X(void, glGetActiveSubroutineUniformName, (GLuint program, GLenum shadertype, GLuint index,     \
    GLsizei bufSize, GLsizei* length, GLchar* name), 4, 0, "GL_ARB_shader_subroutine")            \
  X(void, glGetActiveSubroutineName, (GLuint program, GLenum shadertype, GLuint index,            \
    GLsizei bufSize, GLsizei* length, GLchar* name), 4, 0, "GL_ARB_shader_subroutine")            \
  X(void, glUniformSubroutinesuiv, (GLenum shadertype, GLsizei count, const GLuint* indices),     \
    4, 0, "GL_ARB_shader_subroutine")                                                             \
  X(void, glGetUniformSubroutineuiv, (GLenum shadertype, GLint location, GLuint* params),         \
    4, 0, "GL_ARB_shader_subroutine")                                                             \
  X(void, glGetProgramStageiv, (GLuint program, GLenum shadertype, GLenum pname, GLint* values),  \
    4, 0, "GL_ARB_shader_subroutine")                                                             \
  X(GLboolean, glIsRenderbuffer, (GLuint renderbuffer), 3, 0, "GL_ARB_framebuffer_object")        \
  X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer),                               \
    3, 0, "GL_ARB_framebuffer_object")                                                            \
  X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers),                        \
    3, 0, "GL_ARB_framebuffer_object")                                                            \
  X(void, glGenRenderbuffers, (GLsizei n, GLuint* renderbuffers),                                 \
    3, 0, "GL_ARB_framebuffer_object")                                                            \
  X(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width,            \
    GLsizei height), 3, 0, "GL_ARB_framebuffer_object")                                           \
  X(void, glGetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint* params),             \
    3, 0, "GL_ARB_framebuffer_object")                                                            \
  X(GLboolean, glIsFramebuffer, (GLuint framebuffer), 3, 0, "GL_ARB_framebuffer_object")          \
  X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer),                                 \
    3, 0, "GL_ARB_framebuffer_object")                                                            \
  X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers),                          \
    3, 0, "GL_ARB_framebuffer_object")                                                            \
  X(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers), 3, 0, "GL_ARB_framebuffer_object")\
  X(GLenum, glCheckFramebufferStatus, (GLenum target), 3, 0, "GL_ARB_framebuffer_object")         \
  X(void, glFramebufferTexture1D, (GLenum target, GLenum attachment, GLenum textarget,            \
    GLuint texture, GLint level), 3, 0, "GL_ARB_framebuffer_object")                              \
  X(void, glFramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget,            \
    GLuint texture, GLint level), 3, 0, "GL_ARB_framebuffer_object")                              \
  X(void, glFramebufferTexture3D, (GLenum target, GLenum attachment, GLenum textarget,            \
    GLuint texture, GLint level, GLint zoffset), 3, 0, "GL_ARB_framebuffer_object")               \
  X(void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment,                           \
    GLenum renderbuffertarget, GLuint renderbuffer), 3, 0, "GL_ARB_framebuffer_object")           \
  X(void, glGetFramebufferAttachmentParameteriv, (GLenum target, GLenum attachment,               \
    GLenum pname, GLint* params), 3, 0, "GL_ARB_framebuffer_object")                              \
  X(void, glGenerateMipmap, (GLenum target), 3, 0, "GL_ARB_framebuffer_object")                   \
  X(void, glBlitFramebuffer, (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,    \
    GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter),                       \
    3, 0, "GL_ARB_framebuffer_object")                                                            \
  X(void, glRenderbufferStorageMultisample, (GLenum target, GLsizei samples,                      \
    GLenum internalformat, GLsizei width, GLsizei height), 3, 0, "GL_ARB_framebuffer_object")     \
  X(void, glFramebufferTextureLayer, (GLenum target, GLenum attachment, GLuint texture,           \
    GLint level, GLint layer), 3, 0, "GL_ARB_framebuffer_object")                                 \
  X(void, glColor4fv, (const GLfloat* v), 1, 0, nullptr)                                          \

namespace ogl {
// Turns one table row into one pointer declaration: the row of glClear becomes "extern
// void(*glClear) (GLbitfield mask);". Each parameter list keeps its parentheses, which makes its
// commas part of a single macro argument and lets it follow the pointer name unchanged. The
// version and extension columns are dropped here; they are in the table for expansions that need
// them. Because of extern this only declares, so including the header in many files creates no
// duplicate objects; each pointer needs exactly one definition with the same type.
#define KORVANE_GL_DECLARE_ENTRY_POINT(result, name, parameters, major, minor, extension) \
  extern result(*name) parameters;
// Expands the table inside the namespace, so a new row is enough to declare a new pointer. No
// semicolon follows, because each expanded row brings its own. The results are ordinary writable
// variables shared by the whole program: assigning one changes the call for every user, whichever
// context is current. Calling one that is still nil is a call through a null pointer, so names
// outside the required groups need a check first. Only the helper macro is undefined afterwards;
// the table stays usable for other expansions.
KORVANE_GL_ENTRY_POINTS(KORVANE_GL_DECLARE_ENTRY_POINT)
#undef KORVANE_GL_DECLARE_ENTRY_POINT
}  // namespace ogl

// Failures of loading: "could not load GL Library", "could not load GLU Library",
// "OpenGL function not available: " followed by the name.
class EOpenGL : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Entry-point groups; 0, 1, 7 and 9 are required.
enum : int {
  // The enumerators are plain ints that index the groups, which is why they start at 0 and leave
  // no gaps. The enum is unscoped, so they convert to the int parameter of
  // IsGLEntryPointGroupAvailable without a cast. Since this group is required, a missing member
  // raises EOpenGL during loading, and drawing code that runs after a successful load need not ask
  // for it.
  GLGroupBasic = 0,
  // Required like the basic group, so it too is settled at load time. No row of the table gives
  // 1.1 as its version: calls such as glBindTexture, glDrawArrays and glPolygonOffset are listed
  // under 1.0, so the version test does not sort them out and their presence depends on the name
  // being found.
  GLGroupVersion11 = 1,
  // Optional, so ask before using it. glActiveTexture is the one row listed under 1.3, and it
  // names no extension: on a 1.2 context it stays nil whatever extensions are offered. The other
  // texture calls keep working there on the default unit.
  GLGroupMultitexture = 2,
  // Optional. The buffer rows ask for 1.5, so a 1.4 context leaves them nil and vertex data has to
  // come from client memory. Where they exist, the binding changes what a pointer argument means:
  // with a buffer bound to GL_ARRAY_BUFFER, the last argument of glVertexPointer is a byte offset,
  // so 12 means byte 12 of the buffer. Code that passes real addresses must bind buffer 0 first.
  GLGroupBufferObjects = 3,
  // Optional. Most shader and uniform rows ask for 2.0, but glBindFragDataLocation, glUniform1ui
  // and glVertexAttribIPointer ask for 3.0 and name no extension. A 2.1 context therefore has
  // glCreateShader and glUseProgram bound while those three stay nil.
  GLGroupShaders = 4,
  // Has an index of its own, so a true answer for GLGroupShaders says nothing about this group;
  // code that needs both has to ask for both.
  GLGroupShaderEngine = 5,
  // Optional. The table holds the framebuffer calls in two spellings with separate pointers. The
  // plain names need 3.0 or GL_ARB_framebuffer_object; the names ending in EXT come only through
  // GL_EXT_framebuffer_object. A 2.1 context that offers just the EXT extension thus has
  // glBindFramebufferEXT bound and glBindFramebuffer nil. glBlitFramebuffer,
  // glRenderbufferStorageMultisample and glFramebufferTextureLayer appear in the plain spelling
  // only.
  GLGroupFramebufferObjects = 6,
  // Required, so a driver without these names cannot be used at all. The version test asks for "at
  // least", so the 1.0 rows pass on a 3.3 or 4.x context as well. A bound pointer shows that the
  // name was found, not that the context accepts the call: core-profile contexts have dropped
  // immediate mode and the matrix stack, and answer such calls with GL_INVALID_OPERATION.
  GLGroupFixedFunction = 7,
  // Optional. Again two spellings exist: glBlendEquation needs 1.4, while glBlendEquationEXT is
  // kept only where GL_EXT_blend_minmax is offered, even on newer versions. A 1.3 context with
  // that extension has the EXT pointer and not the other.
  GLGroupBlendEquation = 8,
  // Required, although GLU is a library of its own, so a system without it fails to load. GLU
  // calls the real OpenGL directly and not through the pointers in ogl: a recording fake for
  // glBegin sees nothing of what the real gluSphere draws, and a test has to replace gluSphere
  // itself. A quadric from gluNewQuadric belongs to the caller until it is passed to
  // gluDeleteQuadric.
  GLGroupGLU = 9,
};
// One more than the last index, so valid groups run from 0 to 9 and 10 is the first value outside.
// It is not derived from the enum: adding a group means raising this number too, or loops and
// arrays sized by it would miss the new one.
inline constexpr int GLEntryPointGroupCount = 10;

// The context's own lookup of entry points by name (the role glXGetProcAddress plays); such a
// lookup may answer for names the driver cannot serve, which is why binding also reads the
// version and extension strings.
using TGLContextProcLookup = void* (*)(const char* name);
// Install the lookup before LoadGLEntryPoints, since it is consulted while names are being
// resolved, for those the library does not export. The full order is lookup, LoadGLLibrary, a
// current context, LoadGLEntryPoints, then LoadGLExtensionEntryPoints. The parameter is a plain
// function pointer, so a lambda with captures does not fit. glXGetProcAddress itself has another
// signature, taking const GLubyte*, and needs a small wrapper.
void SetGLContextProcLookup(TGLContextProcLookup lookup);

// Opens the GL and GLU libraries once ("libGL.so.1", "libGLU.so.1").
void LoadGLLibrary();
// Binds every entry point (the context must be current); names the library, the context or the
// context's version and extensions cannot serve stay nil. Raises "could not load GL Library"
// before LoadGLLibrary.
void LoadGLEntryPoints();
// Decides the group flags from the bound pointers; raises "OpenGL function not available: " and
// the first missing name of a required group.
void LoadGLExtensionEntryPoints();
// Reads the flags set by LoadGLExtensionEntryPoints, so ask only after that call; the answer
// describes the pointers as they were then, not a fake or nil assigned later. Pass one of the
// GLGroup values, that is 0 to GLEntryPointGroupCount - 1, as the int parameter lets the compiler
// accept any number. The question is useful for the optional groups: for a required one, loading
// has already raised if a name was missing.
bool IsGLEntryPointGroupAvailable(int group);

// The address of the named export of the library (the GL library when none is given); when it
// has none, the context's lookup; nil when neither knows the name.
void* GetGLProcAddress(const char* name, void* library = nullptr);

// Even-odd test of the point against the polygon of the corner coordinates; false when the two
// arrays differ in length. A point on a lower horizontal edge is inside, on an upper one outside.
bool PointInPolygon2D(std::span<const float> xs, std::span<const float> ys, float px, float py);
