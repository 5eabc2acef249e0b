// Times the program from the start of the main window with an STL file on its command line to
// the first frame that shows the imported part: the read, the mesh manager, the part on the
// platform, its display models and the paint. Runs on an X display (xvfb-run); prints seconds.
//
//   import_first_frame FILE.stl        (tools/import_first_frame.sh makes the file and times
//                                       admesh -e beside it)
#include "foundation/ProcessMemory.h"
#include "meshformats/EarlySTLRead.h"
#include "program/form_Viewer.h"
#include "render/OGLrenderEngines.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "shell/MessageDialogs.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/ModuleFactory_korvane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

// Watches every event the application delivers: the window's paint count as soon as the tree
// holds the part, and the time of the first event after a paint that followed.
class TPaintWatch : public QObject {
public:
  TPaintWatch(const TKorvaneForm& form, const QElapsedTimer& clock) : Form(form), Clock(clock) {}
  int32_t PaintsBefore = -1;
  double Seconds = -1;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (PaintsBefore < 0) {
      const TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
      if (tree != nullptr && tree->GetMeshCount() > 0) PaintsBefore = Form.GetPaintCount();
    } else if (Seconds < 0 && Form.GetPaintCount() > PaintsBefore) {
      Seconds = static_cast<double>(Clock.nsecsElapsed()) / 1e9;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  const TKorvaneForm& Form;
  const QElapsedTimer& Clock;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: import_first_frame FILE.stl\n");
    return 2;
  }
  SetProcessMemoryPolicy();  // as the program does
  QElapsedTimer clock;
  clock.start();
  // As the program does: the file is read while the window is built.
  StartEarlySTLReads({argv[1]});
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  SetMessageDialogHandler([](const std::string& text, uint8_t, uint16_t) {
    std::fprintf(stderr, "dialog: %s\n", text.c_str());
    return mrOk;
  });
  RegisterOGLrenderEngineClasses();
  RegisterModuleFactory_korvane();
  RegisterModuleFactory_Default();
  TKorvaneForm form(ParseCommandLine({argv[1]}));
  // The import, the paint that follows it and the next paint can all run within one turn of
  // the loop: the paint count and the time are taken as events are delivered, so the first
  // frame that starts with the part in the tree is the one timed.
  TPaintWatch watch(form, clock);
  application.installEventFilter(&watch);
  form.show();
  QTimer tick;
  tick.start(1);
  while (clock.elapsed() < 600000 && watch.Seconds < 0)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double seconds = watch.Seconds;
  EndEarlySTLReads();
  std::printf("%.3f\n", seconds);
  return seconds < 0 ? 1 : 0;
}
