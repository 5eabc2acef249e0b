// Times the program from the start of the main window with an STL file on its command line to
// the first frame that shows the imported part: the read, the mesh manager, the part on the
// platform, its display models and the paint. Runs on an X display (xvfb-run); prints seconds.
//
//   import_first_frame FILE.stl        (tools/import_first_frame.sh makes the file and times
//                                       admesh -e beside it)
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

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: import_first_frame FILE.stl\n");
    return 2;
  }
  QElapsedTimer clock;
  clock.start();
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
  form.show();
  int32_t paintsWithPart = -1;
  double seconds = -1;
  QTimer tick;
  tick.start(1);
  while (clock.elapsed() < 600000) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
    if (tree == nullptr || tree->GetMeshCount() == 0) continue;
    if (paintsWithPart < 0) paintsWithPart = form.GetPaintCount();
    if (form.GetPaintCount() > paintsWithPart) {
      seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
      break;
    }
  }
  std::printf("%.3f\n", seconds);
  return seconds < 0 ? 1 : 0;
}
