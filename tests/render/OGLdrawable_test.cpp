/*
 * Checks the drawable, which holds vertex data in memory units and issues the GL calls that draw
 * it, in its shader form (TOGLdrawableEnhanced) and its fixed-function form
 * (TOGLdrawableFallback). Data goes in through the Upload and Allocate methods; the tests then
 * look at the bytes in the fake buffers or at the text of the recorded calls. The setting
 * usevertexbufferobjects and the GL version decide between buffer objects and client memory, so
 * both are set up before a drawable is created. Units are shared between copies, which is why many
 * tests count live buffers and deletions.
 */
#include "render/OGLdrawable.h"

#include "ModelTestGL.h"

#include "render/OGLconfig.h"
#include "render/OGLmemoryUnit.h"
#include "render/OpenGL.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const float Triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const float Normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
// Alpha is the top byte. In little-endian memory the bytes of a colour are red, green, blue,
// alpha, so the first one is opaque red.
const uint32_t Colors[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
const float TexCoords[6] = {0, 0, 1, 0, 0, 1};
const int32_t Ids[3] = {7, 7, 7};

// Switches the shared setting for one scope. The destructor puts the old value back even when an
// ASSERT leaves the test early, so later tests are not affected.
class TVboSetting {
public:
  explicit TVboSetting(bool on) : Saved(GetOGLConfig().usevertexbufferobjects) {
    GetOGLConfig().usevertexbufferobjects = on;
  }
  ~TVboSetting() { GetOGLConfig().usevertexbufferobjects = Saved; }

private:
  bool Saved;
};

// Fills six buffers, all but the indices. The back colours are allocated without data, so in a
// buffer object they hold the fake's filler bytes until a test writes them.
std::unique_ptr<TOGLdrawable> FullTriangle(const TOGLdrawableClass& drawableClass) {
  auto d = drawableClass.Create(GL_TRIANGLES, 3);
  d->UploadPositions(Triangle, GL_STATIC_DRAW);
  d->UploadNormals(Normals, GL_STATIC_DRAW);
  d->UploadColors(Colors, GL_DYNAMIC_DRAW);
  d->UploadTexCoords(TexCoords, GL_STATIC_DRAW);
  d->UploadSecondaryColors(Ids, GL_STATIC_DRAW);
  d->AllocateBackColors(GL_DYNAMIC_DRAW);
  return d;
}

const uint8_t* ColorBytes(TModelTestGL& gl, const TOGLdrawable& d) {
  TOGLmemoryUnit* unit = d.GetUnit(TOGLdrawable::BufferColors);
  // A buffer name of 0 marks a unit in client memory, whose bytes are read through its own
  // pointer.
  if (unit->GetBufferName() != 0) return gl.Buffer(unit->GetBufferName()).Data.data();
  return static_cast<const uint8_t*>(unit->GetPointer());
}

TEST(OGLdrawable, MemoryUnitsFollowTheSettingAndTheDriver) {
  struct Case {
    bool vboSetting;
    const char* version;
    const TOGLmemoryUnitClass* primary;
    const TOGLmemoryUnitClass* fallback;
  };
  // Buffer objects need both the setting and a GL version that has them, which 1.4 does not.
  // Client memory is the fallback only where it is not already the first choice, hence the null
  // entries.
  const Case cases[] = {
      {true, "2.1", &TOGLvboUnit::Class(), &TOGLarrayUnit::Class()},
      {true, "1.4", &TOGLarrayUnit::Class(), nullptr},
      {false, "2.1", &TOGLarrayUnit::Class(), nullptr},
  };
  for (const Case& c : cases) {
    TModelTestGL gl(c.version);
    TVboSetting setting(c.vboSetting);
    auto d = TOGLdrawableFallback::Class().Create(GL_TRIANGLES, 3);
    EXPECT_EQ(d->GetPrimaryUnitClass(), c.primary) << c.version;
    EXPECT_EQ(d->GetFallbackUnitClass(), c.fallback) << c.version;
  }
  // With an empty version text neither kind of unit is accepted, so creation raises instead of
  // returning a drawable without storage.
  TModelTestGL gl("");
  EXPECT_EQ(ExceptionMessage([] { TOGLdrawableEnhanced::Class().Create(GL_LINES, 2); }),
            "No valid memory unit found.");
}

TEST(OGLdrawable, DefaultsAndPolygonOffsetByPrimitiveKind) {
  TModelTestGL gl;
  auto lines = TOGLdrawableFallback::Class().Create(GL_LINES, 2);
  EXPECT_TRUE(lines->Visible);
  EXPECT_EQ(lines->ElementCount, 2);
  EXPECT_EQ(lines->GetColor(), (TOGLcolor4f{1, 1, 1, 1}));
  EXPECT_EQ(lines->GetBackColor(), (TOGLcolor3f{0.5f, 0, 0}));
  EXPECT_FLOAT_EQ(lines->GetReflectivity(), 0.1f);
  EXPECT_EQ(lines->LocalMatrix, OGLIdentityMatrix());
  // Polygon offset applies to filled primitives. On lines both setters are ignored, so the flag
  // stays false and the factor 0.
  lines->SetPolygonOffsetEnabled(true);
  lines->SetPolygonOffset(2, 3);
  EXPECT_FALSE(lines->GetPolygonOffsetEnabled());
  EXPECT_EQ(lines->GetPolygonOffsetFactor(), 0);

  // Eight vertices and twelve indices: the element count follows the indices when there are some,
  // and the vertices otherwise.
  auto sized = TOGLdrawableFallback::Class().CreateSized(GL_QUADS, 8, 12);
  EXPECT_EQ(sized->ElementCount, 12);
  EXPECT_EQ(sized->GetIndexCount(), 12);
  sized->SetPolygonOffsetEnabled(true);
  sized->SetPolygonOffset(2, 3);
  EXPECT_TRUE(sized->GetPolygonOffsetEnabled());
  EXPECT_EQ(sized->GetPolygonOffsetUnits(), 3);
}

TEST(OGLdrawable, UseFlagsNeedTheirBuffers) {
  TModelTestGL gl;
  auto d = TOGLdrawableFallback::Class().Create(GL_TRIANGLES, 3);
  d->UploadPositions(Triangle, GL_STATIC_DRAW);
  // A flag whose buffer is absent reads back as false, so Draw does not point GL at missing data.
  // Two-sidedness depends on no buffer and is kept.
  d->SetLightingEnabled(true);
  d->SetUseVertexColors(true);
  d->SetUseTexture(true);
  d->SetTwoSided(true);
  EXPECT_FALSE(d->GetLightingEnabled());
  EXPECT_FALSE(d->GetUseVertexColors());
  EXPECT_FALSE(d->GetUseTexture());
  EXPECT_TRUE(d->GetTwoSided());
  d->Draw();
  EXPECT_TRUE(gl.CallsStartingWith("glNormalPointer").empty());
  EXPECT_TRUE(gl.CallsStartingWith("glColorPointer").empty());
}

TEST(OGLdrawable, SetAlphaWritesTheAlphaByteOfEveryVertexColour) {
  for (bool vbo : {true, false}) {
    TModelTestGL gl;
    TVboSetting setting(vbo);
    auto d = FullTriangle(TOGLdrawableFallback::Class());
    d->SetAlpha(0.5f);
    EXPECT_EQ(d->GetColor()[3], 0.5f);
    const uint8_t* bytes = ColorBytes(gl, *d);
    for (int v = 0; v < 3; ++v) {
      // 0.5 * 255 is 127.5, which is rounded up to 128.
      EXPECT_EQ(bytes[4 * v + 3], 128) << v;
      uint32_t rgb = 0;
      // Copies only the three colour bytes; the top byte of rgb stays 0, which is why alpha is
      // masked out of the expected value.
      std::memcpy(&rgb, bytes + 4 * v, 3);
      EXPECT_EQ(rgb, Colors[v] & 0xFFFFFFu);
    }
    // Every map needs its unmap. In client memory both counts are 0.
    EXPECT_EQ(gl.CallsStartingWith("glMapBuffer").size(), gl.CallsStartingWith("glUnmapBuffer").size());
  }
}

TEST(OGLdrawable, FillOperationsWriteRunsAndStayInsideTheBuffer) {
  TModelTestGL gl;
  auto d = FullTriangle(TOGLdrawableEnhanced::Class());
  d->FillColors(1, 5, 0x11223344u);  // runs past the end: only vertices 1 and 2
  const uint8_t* bytes = ColorBytes(gl, *d);
  uint32_t values[3];
  std::memcpy(values, bytes, sizeof values);
  EXPECT_EQ(values[0], Colors[0]);
  EXPECT_EQ(values[1], 0x11223344u);
  EXPECT_EQ(values[2], 0x11223344u);
  const int32_t firsts[] = {2, -1};
  d->SetBackColorsAt(firsts, 1, 0xFF030201u);
  const auto& back = gl.BufferOf(*d, TOGLdrawable::BufferBackColors).Data;
  // Back colours take three bytes per vertex, so three vertices need 9 and vertex 2 begins at byte
  // 6. Of 0xFF030201 the low bytes 1, 2, 3 are stored and the top one is dropped.
  ASSERT_EQ(back.size(), 9u);
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 6, back.end()), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(OGLdrawable, AWriteThatRaisesStillUnmaps) {
  TModelTestGL gl;
  auto d = FullTriangle(TOGLdrawableEnhanced::Class());
  EXPECT_EQ(RaisedMessageOf<std::runtime_error>([&] {
              // The callback throws while the buffer is mapped. The exception has to reach the
              // caller, but only after the unmap, since GL cannot draw from a buffer that is still
              // mapped.
              d->WriteBuffer(TOGLdrawable::BufferColors,
                             [](uint8_t*) { throw std::runtime_error("write failed"); });
            }),
            "write failed");
  EXPECT_EQ(gl.CallsStartingWith("glMapBuffer").size(), 1u);
  EXPECT_EQ(gl.CallsStartingWith("glUnmapBuffer").size(), 1u);
}

TEST(OGLdrawable, AFailedBufferObjectGoesToClientMemory) {
  TModelTestGL gl;
  auto d = TOGLdrawableFallback::Class().Create(GL_TRIANGLES, 3);
  // The first error check passes and the second reports 0x505, out of memory, so the upload fails
  // part of the way through.
  gl.PendingErrors = {0, 0x505};
  d->UploadPositions(Triangle, GL_STATIC_DRAW);
  TOGLmemoryUnit* unit = d->GetUnit(TOGLdrawable::BufferPositions);
  ASSERT_NE(unit, nullptr);
  // The data has moved to client memory, and no buffer object from the failed attempt may stay
  // alive.
  EXPECT_EQ(unit->GetBufferName(), 0u);
  EXPECT_EQ(std::memcmp(unit->GetPointer(), Triangle, sizeof Triangle), 0);
  EXPECT_EQ(gl.LiveBufferCount(), 0);

  // Without a fallback a buffer that cannot be made stays absent.
  TVboSetting off(false);
  // Zero vertices leave nothing to allocate, and with the setting off there is no second unit
  // class to try.
  auto empty = TOGLdrawableFallback::Class().Create(GL_TRIANGLES, 0);
  empty->UploadPositions(Triangle, GL_STATIC_DRAW);
  EXPECT_FALSE(empty->HasPositions());
}

TEST(OGLdrawable, ReplacingABufferReleasesTheOldUnit) {
  TModelTestGL gl;
  auto d = TOGLdrawableEnhanced::Class().Create(GL_TRIANGLES, 3);
  d->UploadPositions(Triangle, GL_STATIC_DRAW);
  // The name is kept because the unit that owns it is gone after the next call.
  const GLuint first = d->GetUnit(TOGLdrawable::BufferPositions)->GetBufferName();
  d->AllocatePositions(GL_DYNAMIC_DRAW);
  EXPECT_EQ(gl.Buffer(first).Deletions, 1);
  EXPECT_EQ(gl.LiveBufferCount(), 1);
  d.reset();
  EXPECT_EQ(gl.LiveBufferCount(), 0);
}

TEST(OGLdrawable, CopiesShareUnitsAndEachBufferIsDeletedOnce) {
  // Runs both orders of destruction, since either the source or the copy may be the last owner.
  for (bool sourceFirst : {true, false}) {
    TModelTestGL gl;
    auto source = FullTriangle(TOGLdrawableEnhanced::Class());
    // The copy is of the other class than its source: units can be shared between the shader and
    // the fixed-function form.
    auto copy = TOGLdrawableFallback::Class().CreateCopy(*source);
    for (int b = 0; b < TOGLdrawable::BufferCount; ++b)
      EXPECT_EQ(copy->GetUnit(TOGLdrawable::TBuffer(b)),
                source->GetUnit(TOGLdrawable::TBuffer(b)));
    EXPECT_EQ(gl.LiveBufferCount(), 6);
    (sourceFirst ? source : copy).reset();
    // The first owner to go must not delete anything, because the other one still draws from the
    // same six buffers.
    EXPECT_EQ(gl.LiveBufferCount(), 6);
    (sourceFirst ? copy : source).reset();
    for (const auto& [name, buffer] : gl.Buffers) EXPECT_EQ(buffer.Deletions, 1) << name;
  }
}

TEST(OGLdrawable, TextureUsesAreCountedInTheTextureManager) {
  TModelTestGL gl;
  TOGLtextTextureParams params;
  TOGLtextureManager::CreateTextTexture("label", params);
  const uint32_t id = TOGLtextureManager::GetTextureId("label");
  ASSERT_NE(id, 0u);
  auto d = TOGLdrawableFallback::Class().Create(GL_QUADS, 4);
  d->SetTexture("label");
  EXPECT_EQ(d->GetTextureId(), id);
  // The copy counts as a use of its own, so the texture outlives the drawable it was copied from.
  auto copy = TOGLdrawableFallback::Class().CreateCopy(*d);
  d.reset();
  EXPECT_EQ(TOGLtextureManager::GetTextureId("label"), id);
  // An unknown name gives the id 0 and still releases the texture held before.
  copy->SetTexture("unknown");
  EXPECT_EQ(copy->GetTextureId(), 0u);
  EXPECT_EQ(TOGLtextureManager::GetTextureId("label"), 0u);  // the last use went
}

TEST(OGLdrawableEnhanced, DrawBindsTheSelectedAttributesInOrder) {
  TModelTestGL gl;
  auto d = FullTriangle(TOGLdrawableEnhanced::Class());
  d->SetTwoSided(true);
  d->SetUseTexture(true);
  d->SetUseVertexColors(true);
  d->SetLightingEnabled(true);
  d->SetDepthRangeEnabled(true);
  d->SetDepthRange(0, 0.5);
  d->SetPolygonOffsetEnabled(true);
  d->SetPolygonOffset(1, 2);
  // Drops the calls made by the uploads, so that only those of Draw are compared.
  gl.Calls.clear();
  d->Draw();
  // Draw first disables all six attributes, so none stays on from an earlier drawable, then sets
  // depth range and polygon offset. Attributes are enabled from 4 down to 0: back colours, texture
  // coordinates, colours, normals, positions. Attribute 5, the pick ids, stays off although its
  // buffer exists. The pointers are null because each is an offset into the bound buffer object.
  // Afterwards the attributes, the offset and the depth range are put back for the next drawable.
  const std::vector<std::string> expected = {
      "glDisableVertexAttribArray(5)", "glDisableVertexAttribArray(4)",
      "glDisableVertexAttribArray(3)", "glDisableVertexAttribArray(2)",
      "glDisableVertexAttribArray(1)", "glDisableVertexAttribArray(0)",
      "glDepthRange(0, 0.5)",          "glPolygonOffset(1, 2)",
      "glEnable(32823)",               "glVertexAttribPointer(4, 3, 5121, 0, 0, null)",
      "glEnableVertexAttribArray(4)",  "glVertexAttribPointer(3, 2, 5126, 0, 0, null)",
      "glEnableVertexAttribArray(3)",  "glVertexAttribPointer(2, 4, 5121, 0, 0, null)",
      "glEnableVertexAttribArray(2)",  "glVertexAttribPointer(1, 3, 5126, 0, 0, null)",
      "glEnableVertexAttribArray(1)",  "glVertexAttribPointer(0, 3, 5126, 0, 0, null)",
      "glEnableVertexAttribArray(0)",  "glDrawArrays(4, 0, 3)",
      "glDisableVertexAttribArray(0)", "glDisableVertexAttribArray(1)",
      "glDisableVertexAttribArray(2)", "glDisableVertexAttribArray(3)",
      "glDisableVertexAttribArray(4)", "glDisableVertexAttribArray(5)",
      "glDisable(32823)",              "glDepthRange(0, 1)"};
  std::vector<std::string> calls;
  // Binds are left out because their buffer names come from a counter that runs on across tests.
  for (const std::string& call : gl.Calls)
    if (!call.starts_with("glBindBuffer")) calls.push_back(call);
  EXPECT_EQ(calls, expected);
}

TEST(OGLdrawableEnhanced, ClientMemoryIsDescribedByItsAddress) {
  TModelTestGL gl;
  TVboSetting off(false);
  auto d = TOGLdrawableEnhanced::Class().Create(GL_TRIANGLES, 3);
  d->UploadPositions(Triangle, GL_STATIC_DRAW);
  d->Draw();
  // The "*" stands for a real address, where a buffer object would give the offset null.
  EXPECT_TRUE(gl.Called("glVertexAttribPointer(0, 3, 5126, 0, 0, *)"));
  EXPECT_TRUE(gl.CallsStartingWith("glBindBuffer").empty());
}

TEST(OGLdrawableEnhanced, DrawPrimitivesNeedsPickIds) {
  TModelTestGL gl;
  auto d = TOGLdrawableEnhanced::Class().Create(GL_TRIANGLES, 3);
  d->UploadPositions(Triangle, GL_STATIC_DRAW);
  // Without ids there would be nothing to tell the primitives apart by, so no draw call is made.
  d->DrawPrimitives();
  EXPECT_TRUE(gl.CallsStartingWith("glDraw").empty());
  d->UploadSecondaryColors(Ids, GL_STATIC_DRAW);
  d->UploadNormals(Normals, GL_STATIC_DRAW);
  d->SetLightingEnabled(true);
  gl.Calls.clear();
  d->DrawPrimitives();
  // The ids go through the integer variant, which passes them to the shader without conversion to
  // float. Normals are left out even though lighting is on, as picking needs only positions and
  // ids.
  EXPECT_EQ(gl.CallsOf({"glVertexAttribIPointer", "glVertexAttribPointer", "glDrawArrays"}),
            (std::vector<std::string>{"glVertexAttribIPointer(5, 1, 5124, 0, null)",
                                      "glVertexAttribPointer(0, 3, 5126, 0, 0, null)",
                                      "glDrawArrays(4, 0, 3)"}));
}

// The indices glDrawElements was last given.
const void* DrawnIndices = nullptr;

// Stands in for the generic fake, which keeps no address. It writes the same text as that one for
// a pointer that is not null and remembers the pointer itself.
void RecordDrawnIndices(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  RecordGLCall("glDrawElements(" + std::to_string(mode) + ", " + std::to_string(count) + ", " +
               std::to_string(type) + ", *)");
  DrawnIndices = indices;
}

TEST(OGLdrawable, IndicesAndTheDrawRange) {
  // The draw range starts at the fourth index: 12 bytes into the index buffer object, or into
  // the indices in client memory.
  const uint32_t indices[6] = {0, 1, 2, 2, 1, 0};
  for (const bool vbo : {true, false}) {
    SCOPED_TRACE(vbo);
    TVboSetting setting(vbo);
    TModelTestGL gl;
    // Has to come after gl is made, because its constructor puts the generic fakes in place; gl is
    // new in each pass, so this is repeated.
    ogl::glDrawElements = &RecordDrawnIndices;
    auto indexed = TOGLdrawableEnhanced::Class().CreateSized(GL_TRIANGLES, 3, 6);
    indexed->UploadPositions(Triangle, GL_STATIC_DRAW);
    indexed->UploadIndices(indices, GL_STATIC_DRAW);
    indexed->FirstElement = 3;
    indexed->ElementCount = 3;
    DrawnIndices = nullptr;
    gl.Calls.clear();
    indexed->Draw();
    EXPECT_EQ(gl.CallsStartingWith("glDrawElements"),
              (std::vector<std::string>{"glDrawElements(4, 3, 5125, *)"}));
    const TOGLmemoryUnit* unit = indexed->GetUnit(TOGLdrawable::BufferIndices);
    if (vbo) {
      ASSERT_NE(unit->GetBufferName(), 0u);
      // Three indices of four bytes each are skipped: 3 * 4 = 12, given as an offset in the form
      // of a pointer.
      EXPECT_EQ(DrawnIndices, reinterpret_cast<const void*>(uintptr_t{12}));
      // The index buffer is bound for the draw only.
      std::vector<std::string> around;
      for (const std::string& call : gl.CallsOf({"glBindBuffer", "glDrawElements"}))
        if (!call.starts_with("glBindBuffer(") || call.starts_with("glBindBuffer(34963,"))
          around.push_back(call);
      EXPECT_EQ(around, (std::vector<std::string>{
                            "glBindBuffer(34963, " + std::to_string(unit->GetBufferName()) + ")",
                            "glDrawElements(4, 3, 5125, *)", "glBindBuffer(34963, 0)"}));
    } else {
      ASSERT_NE(unit->GetPointer(), nullptr);
      EXPECT_EQ(DrawnIndices, static_cast<const uint8_t*>(unit->GetPointer()) + 12);
    }
  }

  TModelTestGL gl;
  auto plain = TOGLdrawableFallback::Class().Create(GL_TRIANGLES, 3);
  plain->UploadPositions(Triangle, GL_STATIC_DRAW);
  // Without indices the range counts vertices and goes straight to glDrawArrays as first and
  // count.
  plain->FirstElement = 1;
  plain->ElementCount = 2;
  plain->Draw();
  EXPECT_EQ(gl.CallsStartingWith("glDraw"), (std::vector<std::string>{"glDrawArrays(4, 1, 2)"}));
}

TEST(OGLdrawableFallback, TwoSidedDrawsBothFacesWithTheirColours) {
  TModelTestGL gl;
  auto d = FullTriangle(TOGLdrawableFallback::Class());
  d->SetTwoSided(true);
  d->SetUseVertexColors(true);
  d->SetColor({1, 0, 0, 1});
  d->SetBackColor({0, 0, 1});
  gl.Calls.clear();
  d->Draw();
  // Fixed-function GL has a single current colour per vertex, so two colours need two passes. The
  // first culls back faces (1029) and uses the four-byte colours, the second culls front faces
  // (1028) and uses the three-byte back colours. Culling goes back to back faces at the end, and
  // the client arrays, polygon offset and depth range are reset.
  const std::vector<std::string> expected = {
      "glColorPointer(4, 5121, 0, null)", "glEnableClientState(32886)",
      "glEnable(2884)",                    "glCullFace(1029)",
      "glColor4fv(*)",                     "glVertexPointer(3, 5126, 0, null)",
      "glEnableClientState(32884)",        "glDrawArrays(4, 0, 3)",
      "glCullFace(1028)",                  "glColor3fv(*)",
      "glColorPointer(3, 5121, 0, null)",  "glEnableClientState(32886)",
      "glVertexPointer(3, 5126, 0, null)", "glEnableClientState(32884)",
      "glDrawArrays(4, 0, 3)",             "glDisable(2884)",
      "glCullFace(1029)",                  "glDisableClientState(32888)",
      "glDisableClientState(32886)",       "glDisableClientState(32885)",
      "glDisableClientState(32884)",       "glDisable(32823)",
      "glDepthRange(0, 1)"};
  std::vector<std::string> calls;
  for (const std::string& call : gl.Calls)
    if (!call.starts_with("glBindBuffer")) calls.push_back(call);
  EXPECT_EQ(calls, expected);
}

TEST(OGLdrawableFallback, OneSidedWithoutPositionsDrawsNothing) {
  TModelTestGL gl;
  auto d = TOGLdrawableFallback::Class().Create(GL_TRIANGLES, 3);
  d->Draw();
  // The clean-up runs even when nothing was drawn, so the GL state after Draw does not depend on
  // whether there were positions.
  EXPECT_TRUE(gl.Called("glDisable(2884)"));
  EXPECT_TRUE(gl.CallsStartingWith("glDraw").empty());
  EXPECT_TRUE(gl.Called("glDisableClientState(32884)"));
}

}  // namespace
