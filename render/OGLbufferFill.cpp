// The buffer fill of the models that build large drawables.
#include "render/OGLbufferFill.h"

#include "foundation/ParallelParts.h"
#include "render/OpenGL.h"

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

constexpr int64_t WarmupMinimum = int64_t{64} << 20;
constexpr uintptr_t HugePage = uintptr_t{2} << 20;

bool SoftwareDriver() {
  if (glGetString == nullptr) return false;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer != nullptr && (std::strstr(renderer, "llvmpipe") != nullptr ||
                                 std::strstr(renderer, "softpipe") != nullptr);
}

}  // namespace

TOGLheapWarmup::TOGLheapWarmup(int64_t bytes, size_t threads) {
  if (bytes < WarmupMinimum || !SoftwareDriver()) return;
  Kept.emplace(static_cast<size_t>(bytes) + HugePage);
  // One block at the top of the heap, untouched but for its head. Under some virtual machines
  // a fault costs far more than the page it brings in, twice over where the page is written
  // first from the program and not from the kernel: where the system has huge pages, the
  // block is faulted in in them, a few hundred faults instead of some hundred thousand.
  // Faulting in leaves the contents alone.
  void* block = AllocateOnHeap(static_cast<size_t>(bytes));
  if (block == nullptr) return;
  const auto first = (reinterpret_cast<uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
  const auto last =
      (reinterpret_cast<uintptr_t>(block) + static_cast<size_t>(bytes)) & ~(HugePage - 1);
  if (first < last) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    parallelparts::ForEachRange((last - first) / HugePage, 1, threads,
                                [first](size_t begin, size_t end) {
                                  madvise(reinterpret_cast<void*>(first + begin * HugePage),
                                          (end - begin) * HugePage, MADV_POPULATE_WRITE);
                                });
  }
  // Freed, the block joins the free top of the heap, which the keeper holds.
  std::free(block);
}

TOGLheapWarmup::~TOGLheapWarmup() = default;
