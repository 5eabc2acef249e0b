// The buffer fill of the models that build large drawables.
#include "render/OGLbufferFill.h"

#include "foundation/ParallelParts.h"

#include <utility>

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
