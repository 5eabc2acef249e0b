// Times the mesh loader from selecting a binary STL in its file list to the first frame that
// shows the file's preview: the streaming read, the preview model and the paint. Runs on an X
// display (xvfb-run); prints seconds.
//
//   meshloader_first_frame FILE.stl
//   meshloader_first_frame --write FACETS FILE.stl   (a strip of that many facets)
//
// tools/meshloader_first_frame.sh makes a 10,000,000-facet file and times `f3d --output`
// beside it.
#include "foundation/ProcessMemory.h"
#include "program/form_Viewer.h"
#include "foundation/QMS_ModuleEvents.h"
#include "render/OGLrenderEngines.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "workspace/Frame_Module_MeshLoader.h"
#include "workspace/MeshLoader_ShellListView.h"
#include "workspace/ModuleFactory_MeshLoader.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/ModuleFactory_korvane.h"
#include "workspace/Module_MeshLoader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A strip of facets along x, written in blocks.
void WriteStrip(const std::string& fileName, uint32_t facets) {
  std::ofstream file(fileName, std::ios::binary);
  char header[80] = "strip";
  file.write(header, 80);
  file.write(reinterpret_cast<const char*>(&facets), 4);
  std::vector<char> block;
  block.reserve(50 * 65536);
  for (uint32_t i = 0; i < facets; ++i) {
    const float x = static_cast<float>(i % 100000) * 0.01f;
    const float y = static_cast<float>(i / 100000) * 0.01f;
    const float values[12] = {0, 0, 1, x, y, 0, x + 0.01f, y, 0, x, y + 0.01f, 0};
    const char* bytes = reinterpret_cast<const char*>(values);
    block.insert(block.end(), bytes, bytes + 48);
    block.push_back(0);
    block.push_back(0);
    if (block.size() >= 50 * 65536) {
      file.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  file.write(block.data(), static_cast<std::streamsize>(block.size()));
}

bool Wait(const std::function<bool()>& condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  QTimer tick;
  tick.start(1);
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
    WriteStrip(argv[3], static_cast<uint32_t>(std::stoul(argv[2])));
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: meshloader_first_frame FILE.stl | --write FACETS FILE.stl\n");
    return 2;
  }
  SetProcessMemoryPolicy();  // as the program does
  const std::string fileName = std::filesystem::absolute(argv[1]).string();
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  SetMessageDialogHandler([](const std::string& text, uint8_t, uint16_t) {
    std::fprintf(stderr, "dialog: %s\n", text.c_str());
    return mrOk;
  });
  RegisterOGLrenderEngineClasses();
  RegisterModuleFactory_korvane();
  RegisterModuleFactory_Default();
  RegisterModuleFactory_MeshLoader();
  TKorvaneForm form(ParseCommandLine({}));
  form.resize(1200, 800);
  form.show();
  if (!Wait([&] { return form.GetPaintCount() > 0; }, 60000)) return 1;
  ModuleEventHandler().CallStringValue("activatemodule", "meshloader");
  auto* frame = form.findChild<TMeshLoaderFrame*>();
  if (frame == nullptr || !Wait([&] { return frame->isVisible(); }, 60000)) return 1;
  frame->ListFolder(std::filesystem::path(fileName).parent_path().string());
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; i < frame->ShellListView->topLevelItemCount(); ++i)
    if (frame->ShellListView->GetFullPath(frame->ShellListView->topLevelItem(i)) == fileName)
      item = frame->ShellListView->topLevelItem(i);
  if (item == nullptr) return 1;
  Wait([] { return false; }, 500);  // the window settles
  QElapsedTimer clock;
  clock.start();
  const int32_t paintsBefore = form.GetPaintCount();
  // Selecting reads the file and builds the preview before it returns; the next paint shows it.
  frame->ShellListView->setCurrentItem(item);
  // The share of the read and the preview model, on stderr.
  std::fprintf(stderr, "read and models: %.3f s\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);
  if (!Wait([&] { return form.GetPaintCount() > paintsBefore; }, 600000)) return 1;
  std::printf("%.3f\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);
  return 0;
}
