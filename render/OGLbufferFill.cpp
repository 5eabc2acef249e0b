// The buffer fill of the models that build large drawables.
#include "render/OGLbufferFill.h"

#include "foundation/ParallelParts.h"
#include "render/OpenGL.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include <utility>

using namespace ogl;

TOGLbufferFill::TOGLbufferFill(const std::vector<std::unique_ptr<TOGLdrawable>>& drawables,
                               size_t threads)
    : Drawables(drawables), Threads(threads), Mapped(drawables.size(), nullptr) {}

TOGLbufferFill::~TOGLbufferFill() {
  try {
    Finish();
  } catch (...) {
    // Only while an exception leaves the model's build, which is the one to see.
  }
}

void TOGLbufferFill::Start(TOGLdrawable::TBuffer buffer, TFill fill) {
  Finish();
  Buffer = buffer;
  Fill = std::move(fill);
  for (size_t i = 0; i < Drawables.size(); ++i)
    Mapped[i] = static_cast<uint8_t*>(Drawables[i]->MapBuffer(buffer, GL_WRITE_ONLY));
  try {
    Filler = std::thread([this] { FillAll(); });
  } catch (const std::exception&) {
    FillAll();  // No thread to be had: filled here and now.
  }
}

void TOGLbufferFill::Finish() {
  if (Filler.joinable()) Filler.join();
  for (size_t i = 0; i < Drawables.size(); ++i)
    if (Mapped[i] != nullptr) {
      Mapped[i] = nullptr;
      Drawables[i]->UnmapBuffer(Buffer);
    }
  if (Failure) std::rethrow_exception(std::exchange(Failure, nullptr));
}

void TOGLbufferFill::FillAll() {
  try {
    parallelparts::ForEachPart(Drawables.size(), Threads, [this](size_t i) {
      if (Mapped[i] != nullptr) Fill(Mapped[i], i);
    });
  } catch (...) {
    Failure = std::current_exception();
  }
}

namespace {

// Blocks below the size the program's memory policy maps on their own.
constexpr size_t WarmupPiece = size_t{2} << 20;
constexpr int64_t WarmupMinimum = int64_t{64} << 20;

bool SoftwareDriver() {
  if (glGetString == nullptr) return false;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer != nullptr && (std::strstr(renderer, "llvmpipe") != nullptr ||
                                 std::strstr(renderer, "softpipe") != nullptr);
}

}  // namespace

TOGLheapWarmup::TOGLheapWarmup(int64_t bytes, size_t threads) {
  if (bytes < WarmupMinimum || !SoftwareDriver()) return;
  Kept.emplace(static_cast<size_t>(bytes) + WarmupPiece);
  const size_t mappedBefore = mallinfo2().hblkhd;
  std::vector<void*> pieces;
  pieces.reserve(static_cast<size_t>(bytes) / WarmupPiece + 1);
  for (int64_t taken = 0; taken < bytes; taken += static_cast<int64_t>(WarmupPiece)) {
    void* piece = std::malloc(WarmupPiece);
    if (piece == nullptr) break;
    pieces.push_back(piece);
  }
  if (mallinfo2().hblkhd == mappedBefore) {
    // Faulting in leaves the contents alone.
    constexpr uintptr_t Page = 4096;
    parallelparts::ForEachPart(pieces.size(), threads, [&](size_t i) {
      const auto begin = (reinterpret_cast<uintptr_t>(pieces[i]) + Page - 1) & ~(Page - 1);
      const auto end = (reinterpret_cast<uintptr_t>(pieces[i]) + WarmupPiece) & ~(Page - 1);
      madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    });
  }
  // Freed in reverse, the pieces join the free top of the heap, which the keeper holds.
  for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) std::free(*piece);
}

TOGLheapWarmup::~TOGLheapWarmup() = default;
