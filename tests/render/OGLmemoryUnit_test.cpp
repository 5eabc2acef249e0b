/*
 * Checks the version test and the two kinds of memory that hold vertex data: buffer objects in GL
 * and plain client blocks. Both kinds are made through a class object, either by Allocate with
 * data to copy or by CreateUnit with a size alone, and are then used through the same unit
 * interface. The test GL records calls, buffers and deletions and hands out queued errors, so the
 * tests can follow each unit from creation to release.
 */
#include "render/OGLmemoryUnit.h"

#include "ModelTestGL.h"

#include "foundation/NumberText.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The last number says how many version parts are compared. With 1 just the major number counts,
// so "3" satisfies 3.0; with 2 the text must supply both parts, so "3" fails even against 1.1.
TEST(OGLVersionAtLeast, ReadsTheFirstTwoTokensOfTheVersionText) {
  struct Case {
    const char* version;
    int32_t major, minor, tokens;
    bool expected;
  };
  const Case cases[] = {
      {"2.1 Mesa 22.3.6", 1, 5, 2, true},
      {"1.4", 1, 5, 2, false},
      {"1.5.0 vendor", 1, 5, 2, true},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", 3, 0, 1, true},
      {"3", 3, 0, 1, true},
      {"3", 1, 1, 2, false},  // one token where two are needed
      {"", 1, 1, 1, false},
      {"2.9", 3, 0, 1, false},
  };
  for (const Case& c : cases) {
    // The version text is fixed when the test GL is built, so each case needs its own.
    TModelTestGL gl(c.version);
    EXPECT_EQ(OGLVersionAtLeast(c.major, c.minor, c.tokens), c.expected) << c.version;
  }
}

TEST(OGLVersionAtLeast, AVersionThatIsNoNumberRaises) {
  TModelTestGL gl("OpenGL ES 3.2");
  EXPECT_EQ(RaisedMessageOf<EConvertError>([&] { OGLVersionAtLeast(1, 1); }),
            "\"OpenGL\" is an invalid integer");
}

// Buffer objects need both a version of at least 1.5 and the loaded entry points; clearing a
// single pointer is enough to lose them. Client arrays remain usable under 1.4.
TEST(OGLmemoryUnitClasses, SupportFollowsEntryPointsAndVersion) {
  {
    TModelTestGL gl("1.4");
    EXPECT_FALSE(TOGLvboUnit::Class().IsSupported());
    EXPECT_TRUE(TOGLarrayUnit::Class().IsSupported());
  }
  {
    TModelTestGL gl("2.1");
    EXPECT_TRUE(TOGLvboUnit::Class().IsSupported());
    ogl::glMapBuffer = nullptr;
    EXPECT_FALSE(TOGLvboUnit::Class().EntryPointsLoaded());
    EXPECT_FALSE(TOGLvboUnit::Class().IsSupported());
  }
}

TEST(OGLvboUnit, AllocateRejectsIllegalArguments) {
  TModelTestGL gl;
  const TOGLmemoryUnitClass& vbo = TOGLvboUnit::Class();
  const uint8_t data[4] = {};
  struct Case {
    GLenum target;
    int64_t size;
    GLenum usage;
    const char* message;
  };
  const Case cases[] = {
      {GL_TEXTURE_2D, 4, GL_STATIC_DRAW, "Illegal vertex buffer object target."},
      {GL_ARRAY_BUFFER, 0, GL_STATIC_DRAW, "Illegal vertex data size."},
      {GL_ELEMENT_ARRAY_BUFFER, -4, GL_STATIC_DRAW, "Illegal vertex data size."},
      {GL_ARRAY_BUFFER, 4, GL_STREAM_DRAW, "Illegal vertex buffer object usage."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExceptionMessage([&] { vbo.Allocate(c.target, c.size, data, c.usage); }), c.message);
  // The arguments are checked before a buffer is generated, so a rejected call leaves nothing to
  // free.
  EXPECT_TRUE(gl.Buffers.empty());
}

TEST(OGLvboUnit, AllocateUploadsAndUnbinds) {
  TModelTestGL gl;
  const float data[3] = {1, 2, 3};
  auto unit = TOGLvboUnit::Class().Allocate(GL_ARRAY_BUFFER, sizeof data, data, GL_DYNAMIC_DRAW);
  const GLuint name = unit->GetBufferName();
  ASSERT_NE(name, 0u);
  EXPECT_EQ(gl.Buffer(name).Usage, static_cast<uint32_t>(GL_DYNAMIC_DRAW));
  EXPECT_EQ(std::memcmp(gl.Buffer(name).Data.data(), data, sizeof data), 0);
  const std::vector<std::string> binds = gl.CallsStartingWith("glBindBuffer");
  ASSERT_EQ(binds.size(), 2u);
  // 34962 is GL_ARRAY_BUFFER. The final bind to 0 matters because client array pointers would
  // otherwise be read as offsets into the buffer still bound.
  EXPECT_EQ(binds.back(), "glBindBuffer(34962, 0)");
  unit.reset();
  EXPECT_EQ(gl.Buffer(name).Deletions, 1);
}

TEST(OGLvboUnit, GLErrorsAreReportedWithCodeAndText) {
  TModelTestGL gl;
  const float data[3] = {};
  // The first read clears an old error; the second is the error of the upload.
  gl.PendingErrors = {0x502, 0x505};
  EXPECT_EQ(ExceptionMessage([&] {
              TOGLvboUnit::Class().Allocate(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
            }),
            "OpenGL error 0x505 occured while generating vertex buffer objects: out of memory");
  // The buffer had already been generated when the upload failed, so it has to be deleted before
  // the exception leaves Allocate.
  EXPECT_EQ(gl.LiveBufferCount(), 0);

  auto unit = TOGLvboUnit::Class().CreateUnit(GL_ARRAY_BUFFER, 12, GL_STATIC_DRAW);
  // The leading 0 answers the read that clears old errors, so the second value is taken as the
  // error of the mapping itself. The text is the same for each code here, so the number tells the
  // cases apart.
  gl.PendingErrors = {0, 0x500};
  EXPECT_EQ(ExceptionMessage([&] { unit->Map(GL_ARRAY_BUFFER, GL_WRITE_ONLY); }),
            "OpenGL error 0x500 occured while mapping buffer: out of memory");
  gl.PendingErrors = {0, 0x501};
  EXPECT_EQ(ExceptionMessage([&] { unit->Unmap(GL_ARRAY_BUFFER); }),
            "OpenGL error 0x501 occured while unmapping buffer: out of memory");
  EXPECT_EQ(ExceptionMessage([&] { unit->Map(GL_TEXTURE_2D, GL_WRITE_ONLY); }),
            "Illegal vertex buffer object target.");
  // Marking the buffer as deleted makes its name invalid, which Map must notice. The mark is taken
  // back below so that the unit can delete its buffer normally when it goes out of scope.
  gl.Buffer(unit->GetBufferName()).Deletions = 1;
  EXPECT_EQ(ExceptionMessage([&] { unit->Map(GL_ARRAY_BUFFER, GL_WRITE_ONLY); }),
            "Illegal buffer object.");
  gl.Buffer(unit->GetBufferName()).Deletions = 0;
}

// A block made by size alone starts out as zeros, and one made from data holds its own copy. An
// empty size and null data raise the same message, and no GL buffer is bound at any point.
TEST(OGLarrayUnit, ClientBlocksAreZeroedOrCopied) {
  TModelTestGL gl;
  const TOGLmemoryUnitClass& array = TOGLarrayUnit::Class();
  auto empty = array.CreateUnit(GL_ARRAY_BUFFER, 8, GL_STATIC_DRAW);
  const auto* bytes = static_cast<const uint8_t*>(empty->Map(GL_ARRAY_BUFFER, GL_READ_ONLY));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
  const int32_t data[2] = {7, -7};
  auto copy = array.Allocate(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
  EXPECT_EQ(std::memcmp(copy->GetPointer(), data, sizeof data), 0);
  EXPECT_EQ(ExceptionMessage([&] { array.CreateUnit(GL_ARRAY_BUFFER, 0, GL_STATIC_DRAW); }),
            "Illegal vertex data.");
  EXPECT_EQ(ExceptionMessage([&] { array.Allocate(GL_ARRAY_BUFFER, 8, nullptr, GL_STATIC_DRAW); }),
            "Illegal vertex data.");
  EXPECT_TRUE(gl.CallsStartingWith("glBindBuffer").empty());
}

TEST(OGLmemoryUnit, TheLastReleaseFreesTheUnit) {
  TModelTestGL gl;
  TOGLmemoryUnit* unit =
      TOGLvboUnit::Class().CreateUnit(GL_ARRAY_BUFFER, 12, GL_STATIC_DRAW).release();
  // The name is kept aside because the unit must not be touched after its last Release.
  const GLuint name = unit->GetBufferName();
  unit->AddRef();
  unit->AddRef();
  unit->Release();
  EXPECT_EQ(gl.Buffer(name).Deletions, 0);
  unit->Release();
  EXPECT_EQ(gl.Buffer(name).Deletions, 1);
}

}  // namespace
