// The main window's GL drawing surface on Linux: a QWindow with its own QOpenGLContext (depth
// 24, stencil 8, no version or profile requested, which gives a compatibility context), placed
// in the widget tree with QWidget::createWindowContainer. Framebuffer 0 is then the window's
// real back buffer, as the engines expect. GL works in device pixels, Qt's mouse events in
// logical pixels.
#pragma once

#include "render/OGLscreen.h"

#include <QWindow>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;

class TOGLcontextWindow : public QWindow {
public:
  TOGLcontextWindow();
  ~TOGLcontextWindow() override;

  // Creates the native window and the context; false when the platform gives no GL context.
  bool CreateContext();
  // False without a context or when it cannot be made current. Once the native window has
  // gone (the window was closed), the context is made current on an offscreen stand-in, so
  // that what was made in it can still be freed.
  bool MakeCurrent();
  // Nothing to show once the native window has gone.
  void SwapBuffers();
  QOpenGLContext* GetContext() const { return Context.get(); }

private:
  std::unique_ptr<QOpenGLContext> Context;
  std::unique_ptr<QOffscreenSurface> Standin;
};

class TOGLscreenLCL : public TOGLscreen {
public:
  using TOGLscreen::TOGLscreen;

  // Stores the control; a control is made current and the entry points are bound (errors of
  // binding propagate).
  void SetControl(TOGLcontextWindow* control);
  void MakeCurrent() override;
  void SwapBuffers() override;
  TOGLcontextWindow* GetControl() const { return Control; }

private:
  TOGLcontextWindow* Control = nullptr;
};
