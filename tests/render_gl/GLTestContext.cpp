// The shared window and context of the GL tests.
#include "GLTestContext.h"

#include "render/OpenGL.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSurfaceFormat>

#include <dlfcn.h>

#include <clocale>
#include <cstdlib>
#include <memory>

// The GL driver allocates from modules it unloads when the display closes, which the leak
// checker can neither name nor suppress; leaks are checked by the render tests against the
// recording GL table instead.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}

namespace {

std::unique_ptr<QGuiApplication> application;
std::unique_ptr<TGLTestContext> context;
std::string failure;
bool tried = false;

// Qt's own statics go before ours at exit: the window and the application go after the tests.
class TGLEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    context.reset();
    application.reset();
  }
};

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TGLEnvironment);

}  // namespace

// Qt ends the process when the xcb platform cannot reach its display: ask X first.
bool DisplayReachable() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  using TOpen = void* (*)(const char*);
  using TClose = int (*)(void*);
  auto open = reinterpret_cast<TOpen>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<TClose>(dlsym(x11, "XCloseDisplay"));
  bool reachable = false;
  if (open != nullptr && close != nullptr) {
    void* connection = open(display);
    reachable = connection != nullptr;
    if (connection != nullptr) close(connection);
  }
  dlclose(x11);
  return reachable;
}

TGLTestContext* TGLTestContext::Get(std::string& reason) {
  if (!tried) {
    tried = true;
    if (!DisplayReachable()) {
      failure = "no X display to open (run the GL tests under xvfb-run)";
    } else {
      static int argc = 1;
      static char name[] = "render_gl_tests";
      static char* argv[] = {name, nullptr};
      application = std::make_unique<QGuiApplication>(argc, argv);
      // Qt sets the user's locale; the program reads and writes numbers in "C".
      std::setlocale(LC_NUMERIC, "C");
      auto c = std::make_unique<TGLTestContext>();
      c->Window.resize(Width, Height);
      QSurfaceFormat format = c->Window.requestedFormat();
      format.setOption(QSurfaceFormat::DebugContext);
      c->Window.setFormat(format);
      if (!c->Window.CreateContext()) {
        failure = "the platform gives no OpenGL context";
      } else {
        c->Window.show();
        // A loaded machine may take a while to map the window; its pixels are only defined
        // once it is exposed at its full size.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() &&
               (!c->Window.isExposed() || c->Window.width() != Width ||
                c->Window.height() != Height))
          QGuiApplication::processEvents(QEventLoop::AllEvents, 10);
        try {
          c->Screen.SetControl(&c->Window);
          context = std::move(c);
        } catch (const std::exception& e) {
          failure = e.what();
        }
      }
    }
  }
  if (context) context->Window.MakeCurrent();
  reason = failure;
  return context.get();
}

namespace {

constexpr GLenum DebugOutput = 0x92E0;
constexpr GLenum DebugOutputSynchronous = 0x8242;
constexpr GLenum DebugTypeError = 0x824C;

using TDebugProc = void (*)(GLenum source, GLenum type, GLuint id, GLenum severity,
                            GLsizei length, const GLchar* message, const void* user);
using TDebugMessageCallback = void (*)(TDebugProc callback, const void* user);

std::vector<std::string> debugErrors;

void CollectDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                         const void*) {
  if (type == DebugTypeError) debugErrors.emplace_back(message);
}

void SetDebugCallback(TDebugProc callback) {
  auto set = reinterpret_cast<TDebugMessageCallback>(GetGLProcAddress("glDebugMessageCallback"));
  if (set != nullptr) set(callback, nullptr);
}

}  // namespace

TGLErrorWatch::TGLErrorWatch() {
  while (ogl::glGetError() != GL_NO_ERROR) {
  }
  debugErrors.clear();
  SetDebugCallback(&CollectDebugMessage);
  ogl::glEnable(DebugOutput);
  ogl::glEnable(DebugOutputSynchronous);
}

TGLErrorWatch::~TGLErrorWatch() {
  ogl::glDisable(DebugOutput);
  SetDebugCallback(nullptr);
}

std::vector<std::string> TGLErrorWatch::Errors() {
  std::vector<std::string> errors = debugErrors;
  if (GLenum pending = ogl::glGetError(); pending != GL_NO_ERROR)
    errors.push_back("glGetError " + std::to_string(pending));
  return errors;
}

std::vector<uint8_t> ReadBackPixel(int x, int y) {
  std::vector<uint8_t> pixel(4);
  ogl::glReadBuffer(GL_BACK);
  ogl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
  ogl::glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  return pixel;
}
