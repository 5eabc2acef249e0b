// GL drawing surface of the main window: a QWindow with its own context.
#include "render/OGLscreenLCL.h"

#include "render/OpenGL.h"

#include <QOffscreenSurface>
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
  if (Context == nullptr) return false;
  if (handle() != nullptr) return Context->makeCurrent(this);
  // Closing the main window takes the native windows with it, this one included, while the
  // context and the objects made in it live on: they are freed on a stand-in surface, since
  // freeing them with no context or another one current would hit that context's objects.
  if (Standin == nullptr) {
    Standin = std::make_unique<QOffscreenSurface>();
    Standin->setFormat(Context->format());
    Standin->create();
  }
  return Context->makeCurrent(Standin.get());
}

void TOGLcontextWindow::SwapBuffers() {
  if (Context != nullptr && handle() != nullptr) Context->swapBuffers(this);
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
