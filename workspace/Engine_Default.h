// The default engine, the one engine of the parts workspace: parts of one import are made in a
// private staging tree, coloured in turn from the default part colours, and moved into the
// active scene tree in one step when the import ends. It allows every part operation and gives
// the camera the boxes of the visible parts, the selection and the platform.
#pragma once

#include "foundation/UUIDGenerator.h"
#include "scene/KorvaneEngine.h"

class TConfigHandler;
class TQGM_MeshTree;

class TKorvaneEngine_Default : public TKorvaneEngine {
public:
  TKorvaneEngine_Default();

  int32_t GetEngineType() override { return 0; }
  bool AllowsOperation(int32_t) override { return true; }
  // Mode 3 widens the box of the visible parts so that it holds the platform.
  void GetPlatformOutbox(TQGM_MeshTree* tree, int32_t mode, TOutboxRecord& box) override;
  // Queues "showcurrentframe"; the module deactivates its snap-in first.
  void ShowFrame() override;
  void RefreshFrame() override;
  bool IsDefaultEngine() override { return true; }
  // The default engine imports parts.
  bool CanAcceptParts() override { return true; }
  // The part goes into the staging tree; outside an open import it is an import of its own.
  void AddPart(IDefaultModuleImportInterface* module, TQGM_MeshManagerEntry* meshEntry,
               const std::string& name, TProgressHandler* progress,
               const TFileImportEntry* importEntry) override;
  // Only clears the tree's changed flag.
  void SaveToXML(TXMLNode& node, TQGM_MeshTree* tree) override;
  // Empties the staging tree and opens the repair module when it is known.
  void BeginImport() override;
  // Moves the staging parts into the module's active tree as selected copies, each recorded as
  // an added part for undo, names the last copy as current part, and refreshes. Without an
  // active tree nothing happens and the import stays open.
  void EndImport(IDefaultModuleImportInterface* module, bool deselectFirst) override;
  // A scene tree reports changes.
  bool IsModified() override;

  bool IsImporting() const { return Importing; }
  const TUUID& GetStagingUUID() const { return StagingUUID; }
  // The staging tree, made on first use.
  TQGM_MeshTree* GetStagingTree();

private:
  bool Importing = false;
  TUUID StagingUUID;
};

// Declares "showimportdialog" (group "general"), then creates the default engine once and
// registers it as the engine handler's default engine; later calls register it again only
// when the handler forgot it.
void RegisterEngine_Default(TConfigHandler& config);
// The registered default engine, nil before RegisterEngine_Default.
TKorvaneEngine_Default* DefaultEngine();
