// The STL import of the parts workspace: binary files, ASCII files split by solids on the
// user's answer, and damaged files salvaged with a warning.
#include "workspace/Module_Default.h"

#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "meshformats/AsciiSTLImportQuestion.h"
#include "meshformats/EarlySTLRead.h"
#include "meshformats/FileImportList.h"
#include "meshformats/STLImportReader.h"
#include "shell/MessageDialogs.h"
#include "shell/form_Progress.h"

#include <filesystem>
#include <optional>

void TKorvaneModule_Default::ImportSTL(TFileImportEntry& entry, TQGM_ImportHandler&) {
  if (GetActiveMeshTree() == nullptr) return;
  const std::string file = entry.GetFileName();
  TProgressForm form(nullptr);
  // The file's name stays in view while the steps of the import name themselves in the title;
  // a blank step text (a step that clears the label) leaves the title as it is.
  form.setWindowTitle(
      QString::fromStdString(StringResources().GetString("STATUS_DEFAULT_LOADINGSTL")));
  form.SetProgress(0, std::filesystem::path(file).filename().string());
  form.show();
  TProgressHandler progress([&form](int32_t percent, const std::string& text) {
    if (text.find_first_not_of(' ') != std::string::npos)
      form.setWindowTitle(QString::fromStdString(text));
    form.SetProgress(percent, "");
  });
  // A binary file of the command line may have been read while the program started.
  if (std::unique_ptr<TQGM_BasicMesh> early = TakeEarlySTLRead(file, &progress)) {
    AddImportedMesh(std::move(early), entry.Name, &progress, &entry);
    progress.Finish();
    progress.Reset();
    return;
  }
  TUniCodeFileStream stream(file, fmOpenRead | fmShareDenyWrite);
  TSTLImportContent content = ReadSTLForImport(stream, file, &progress);
  if (content.Mesh != nullptr) {
    AddImportedMesh(std::move(content.Mesh), entry.Name, &progress, &entry);
    if (content.Recovered) {
      const std::string warning = StringResources().GetString("WARNING_DEFAULT_INVALIDSTLFILE");
      if (TCrashLogger* logger = GetCrashLogger()) logger->AddWarning(warning, 4103, true, 4, true);
      // Only the good records of the file were read: the user has to know before printing it.
      ShowMessageDialog(FormatTranslation("MESSAGE_DEFAULT_STLRECOVERED", {file, warning}),
                        mtWarning, mbOK);
    }
  } else if (content.Ascii != nullptr) {
    TAsciiSTL& ascii = *content.Ascii;
    progress.PushInterval(100);
    const std::optional<bool> split = DecideAsciiSTLSplit(ascii.GetSolidCount(), entry.Name);
    const TProgressEvent event = [&progress](int32_t percent, const std::string& text) {
      progress.SetProgress(percent, text);
    };
    // The parsed facets are let go as the last mesh takes them, before its records are made.
    if (split.has_value() && *split) {
      // A solid whose facets all collapse makes no part; a file of such solids only is refused.
      const int32_t last = ascii.GetSolidCount() - 1;
      bool added = false;
      for (int32_t i = 0; i <= last; ++i) {
        const std::string name = AsciiSTLSplitPartName(entry.Name, ascii.GetSolid(i).Name);
        std::unique_ptr<TQGM_BasicMesh> mesh =
            TQGM_BasicMesh::CreateFromAsciiSTL(ascii, event, i, i == last);
        if (!HasLiveFace(*mesh)) continue;
        AddImportedMesh(std::move(mesh), name, &progress, &entry);
        added = true;
      }
      if (!added) RaiseInvalidSTLFile(file);
    } else if (split.has_value()) {
      AddImportedMesh(ReadAsciiSTLMesh(ascii, event, -1, true, file), entry.Name, &progress,
                      &entry);
    }
    progress.PopInterval();
  }
  progress.Finish();
  progress.Reset();
}

