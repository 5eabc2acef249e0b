// GL drawing surface of the main window: a QWindow with its own context.
#include "render/OGLscreenLCL.h"

#include "render/OpenGL.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace {

void* ContextProcAddress(const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context != nullptr ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

TOGLcontextWindow::TOGLcontextWindow() {
  setSurfaceType(QSurface::OpenGLSurface);
  QSurfaceFormat format;
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  setFormat(format);
}

TOGLcontextWindow::~TOGLcontextWindow() {
  if (Context != nullptr && QOpenGLContext::currentContext() == Context.get())
    Context->doneCurrent();
}

bool TOGLcontextWindow::CreateContext() {
  create();
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(requestedFormat());
  if (!context->create()) return false;
  Context = std::move(context);
  return true;
}

bool TOGLcontextWindow::MakeCurrent() {
  return Context != nullptr && Context->makeCurrent(this);
}

void TOGLcontextWindow::SwapBuffers() {
  if (Context != nullptr) Context->swapBuffers(this);
}

void TOGLscreenLCL::SetControl(TOGLcontextWindow* control) {
  Control = control;
  if (control == nullptr) return;
  control->MakeCurrent();
  SetGLContextProcLookup(&ContextProcAddress);
  LoadGLLibrary();
  LoadGLEntryPoints();
  LoadGLExtensionEntryPoints();
}

void TOGLscreenLCL::MakeCurrent() {
  if (Control != nullptr) Control->MakeCurrent();
}

void TOGLscreenLCL::SwapBuffers() {
  if (Control != nullptr) Control->SwapBuffers();
}
