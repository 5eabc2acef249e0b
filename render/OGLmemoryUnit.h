// Reference-counted blocks of vertex data that drawables share: a vertex buffer object on the
// GPU, or a block of client memory for drivers without buffer objects. Each kind has a class
// descriptor that tells whether the driver supports it and creates its units.
#pragma once

#include "foundation/KorvaneException.h"
#include "render/OpenGL.h"

#include <cstdint>
#include <memory>

class EOGLmemoryUnit : public EKorvane {
public:
  using EKorvane::EKorvane;
};

class EOGLvboUnit : public EOGLmemoryUnit {
public:
  using EOGLmemoryUnit::EOGLmemoryUnit;
};

class EOGLarrayUnit : public EOGLmemoryUnit {
public:
  using EOGLmemoryUnit::EOGLmemoryUnit;
};

// The context's GL_VERSION is at least major.minor. The version text is split at blanks and
// dots; with fewer than tokensNeeded tokens (1 or 2) the answer is false, and a token read as a
// number that is not one raises EConvertError. With one token needed the minor is not read.
bool OGLVersionAtLeast(int32_t major, int32_t minor, int32_t tokensNeeded = 2);

// A unit starts with reference count 0; every holder adds one reference and the last Release
// frees it.
class TOGLmemoryUnit {
public:
  virtual ~TOGLmemoryUnit() = default;
  TOGLmemoryUnit(const TOGLmemoryUnit&) = delete;
  TOGLmemoryUnit& operator=(const TOGLmemoryUnit&) = delete;

  virtual void* Map(GLenum target, GLenum access) = 0;
  virtual void Unmap(GLenum target) = 0;
  // The GL buffer name for a buffer object, 0 for client memory.
  virtual GLuint GetBufferName() const = 0;
  // The block for client memory, nil for a buffer object.
  virtual void* GetPointer() const = 0;

  void AddRef() { ++RefCount; }
  void Release();
  int32_t GetRefCount() const { return RefCount; }

protected:
  TOGLmemoryUnit() = default;

private:
  int32_t RefCount = 0;
};

// What a kind of memory unit answers without an instance, and its constructors.
class TOGLmemoryUnitClass {
public:
  virtual ~TOGLmemoryUnitClass() = default;
  virtual bool IsSupported() const = 0;
  virtual bool EntryPointsLoaded() const = 0;
  // A unit of size bytes whose contents are undefined (buffer objects) or zero (client memory).
  virtual std::unique_ptr<TOGLmemoryUnit> CreateUnit(GLenum target, int64_t size,
                                                     GLenum usage) const = 0;
  // A unit holding a copy of size bytes of data.
  virtual std::unique_ptr<TOGLmemoryUnit> Allocate(GLenum target, int64_t size, const void* data,
                                                   GLenum usage) const = 0;
};

// A vertex buffer object; destroying the unit deletes the buffer.
class TOGLvboUnit : public TOGLmemoryUnit {
public:
  static const TOGLmemoryUnitClass& Class();

  explicit TOGLvboUnit(GLuint name) : Name(name) {}
  ~TOGLvboUnit() override;

  void* Map(GLenum target, GLenum access) override;
  void Unmap(GLenum target) override;
  GLuint GetBufferName() const override { return Name; }
  void* GetPointer() const override { return nullptr; }

private:
  GLuint Name;
};

// A block of client memory.
class TOGLarrayUnit : public TOGLmemoryUnit {
public:
  static const TOGLmemoryUnitClass& Class();

  // A zero-filled block.
  explicit TOGLarrayUnit(int64_t size);

  void* Map(GLenum target, GLenum access) override;
  void Unmap(GLenum target) override;
  GLuint GetBufferName() const override { return 0; }
  void* GetPointer() const override { return Block.get(); }

private:
  std::unique_ptr<uint8_t[]> Block;
};
