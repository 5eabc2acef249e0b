// The XML form of scene trees inside project files: trees, groups and parts, and the older
// single-scene layout that is still read. Every value is a child element.
#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/ModuleOptions.h"
#include "view/MeshCulling.h"
#include "view/ViewState.h"

#include <unordered_map>

namespace {

constexpr uint32_t MidGrey = 8421504;

// Flags are stored as 1 or 0; the loaders test for non-zero, so other non-zero numbers also read
// as true.
int32_t Flag(bool value) { return value ? 1 : 0; }

// Options that refer to their own mesh find the part through a one-entry container.
void LoadPartOptions(TQGM_MeshTreeMesh& part, const TXMLNode& element, TObject* context) {
  TModuleOptionMeshContainer container;
  // The part is entered under its current UUID and matrix, so both must be final before the
  // options are read. The container is local and gone once this function returns.
  container.AddMesh(part.GetUUID(), *part.GetMeshEntry(), part.Matrix);
  part.GetModuleOptions().LoadFromXML(element, context, &container);
}

}  // namespace

void TQGM_MeshTreeMesh::SaveToXML(TXMLNode& node, TObject* context) {
  // Only the UUID of the mesh is stored, not its geometry; loading looks it up in the mesh
  // manager.
  node.WriteString("meshentry", MeshEntry->GetUUID().ToString(), true);
  node.WriteString("name", Name, true);
  node.WriteString("uuid", UUID.ToString(), true);
  node.WriteString("matrix", Matrix.ToText(), true);
  node.WriteInteger("selected", Flag(Selected));
  // Box, area and volume are written for readers of the file. LoadFromXML does not take them back
  // but computes them from the mesh and the matrix.
  node.WriteFloat("minx", Outbox.Minimum.x);
  node.WriteFloat("miny", Outbox.Minimum.y);
  node.WriteFloat("minz", Outbox.Minimum.z);
  node.WriteFloat("maxx", Outbox.Maximum.x);
  node.WriteFloat("maxy", Outbox.Maximum.y);
  node.WriteFloat("maxz", Outbox.Maximum.z);
  // This is the effective colour, which may come from the owner group. Loading puts it into the
  // part's own properties.
  node.WriteInteger("color", static_cast<int32_t>(GetColor()));
  node.WriteFloat("area", Area);
  node.WriteFloat("volume", Volume);
  node.WriteInteger("visible", Flag(Visible));
  // The accessor creates the option handler on first use, so the element is written even for a
  // part that had no options.
  GetModuleOptions().SaveToXML(*node.AddChild("moduleoptions"), context);
  // The effective entry is looked up, so a group's setting can be written here; without one the
  // element is left out. The cast relies on the entry's class matching the kind asked for.
  if (const auto* show =
          static_cast<const TPropertyEntryShowTriangleMesh*>(
              FindProperty(TPropertyEntryShowTriangleMesh::Kind))) {
    node.WriteInteger("showtrianglemesh", Flag(show->Value));
  }
  // Unlike the colour, the number is taken from the part's own properties alone, so one set on the
  // group is not written as the part's.
  if (const auto* number = Properties.Find<TPropertyEntryPartNumber>()) {
    node.WriteInteger("partnumber", number->Value);
  }
  // Makes the saved placement the reference, so that IsMatrixChanged compares against what the
  // file now holds.
  StoredMatrix = Matrix;
}

// The order matters: matrix and UUID come first because the options, the box and the volume depend
// on them, and the stored matrix is taken last.
void TQGM_MeshTreeMesh::LoadFromXML(const TXMLNode& node, TObject* context) {
  if (const TXMLNode* matrix = node.FindChild("matrix", false)) {
    Matrix.FromText(matrix->Value);
  } else {
    // The matrix is reset rather than kept, so a missing element means identity whatever the part
    // held before.
    Matrix.SetIdentity();
  }
  // Without this element the part keeps the UUID it was created with. SetUUID is used instead of a
  // plain assignment because the tree's look-up has to follow.
  if (const TXMLNode* uuid = node.FindChild("uuid", false)) {
    SetUUID(TUUID::CreateFromString(uuid->Value));
  }
  Selected = node.ReadInteger("selected") != 0;
  Visible = node.ReadInteger("visible") != 0;
  Properties.Need<TPropertyEntryColor>()->Value = static_cast<uint32_t>(node.ReadInteger("color"));
  // A missing element reads as off, and a missing part number below as 0.
  Properties.Need<TPropertyEntryShowTriangleMesh>()->Value =
      node.ReadIntegerDefault("showtrianglemesh", 0) != 0;
  Properties.Need<TPropertyEntryPartNumber>()->Value = node.ReadIntegerDefault("partnumber", 0);
  // Options are skipped without a context, even when the element is present.
  if (const TXMLNode* options = node.FindChild("moduleoptions", false);
      options != nullptr && context != nullptr) {
    LoadPartOptions(*this, *options, context);
  }
  UpdateOutbox(true);
  UpdateAreaAndVolume();
  // Uses the tree's settings as they are now, so the tree must have read its own before its parts.
  ApplyCulling(GetTree()->GetCullingSettings());
  StoredMatrix = Matrix;
}

// Writes the whole branch recursively. Child elements are told apart by name alone, so "group" and
// "mesh" must stay as LoadFromXML expects them.
void TQGM_MeshTreeGroup::SaveToXML(TXMLNode& node, TObject* context) {
  node.WriteString("name", Name, true);
  for (const auto& subgroup : Subgroups) subgroup->SaveToXML(*node.AddChild("group"), context);
  for (TQGM_MeshTreeMesh* part : Parts) part->SaveToXML(*node.AddChild("mesh"), context);
  // Written only when set; loading takes a missing element as unlocked.
  if (Locked) node.WriteInteger("locked", 1);
}

void TQGM_MeshTreeGroup::LoadFromXML(const TXMLNode& node, TObject* context) {
  // Subgroups first, parts second, whatever the order in the document.
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    if (child.Name != "group") continue;
    // The subgroup is attached to its parent before its content is read, so its parts already
    // belong to the tree when they ask for the clipping settings.
    AddSubgroup(child.ReadValue("name"))->LoadFromXML(child, context);
  }
  Locked = node.ReadIntegerDefault("locked", 0) != 0;
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    if (child.Name != "mesh") continue;
    const TUUID meshUUID = TUUID::CreateFromString(child.ReadValue("meshentry"));
    TQGM_MeshManagerEntry* entry = MeshManager().FindEntry(meshUUID);
    // An unknown mesh aborts the load of the whole tree, so the mesh manager must be filled before
    // any tree is read.
    if (entry == nullptr) throw EKorvane("associated mesh not found: " + meshUUID.ToString());
    const auto color = static_cast<uint32_t>(child.ReadInteger("color"));
    const std::string name = child.ReadValue("name");
    // The part is made without a matrix or UUID and so starts with identity and a new UUID; its
    // own LoadFromXML then replaces them with the stored values.
    AddMesh(entry, name, nullptr, nullptr, true, color)->LoadFromXML(child, context);
  }
}

void TQGM_MeshTree::SaveToXML(TXMLNode& node, TObject* context, const TUUID* associatedUUID) {
  // The caller can have another UUID written in place of the tree's own, for this save only; the
  // tree's member is not changed.
  const TUUID& written = associatedUUID != nullptr ? *associatedUUID : AssociatedUUID;
  node.WriteString("associateduuid", written.ToString(), true);
  node.WriteInteger("lastpartnumber", LastPartNumber);
  ViewState->SaveToXML(node);
  // The view port of older versions; kept for the readers that still expect it.
  node.WriteString("viewportmatrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", true);
  node.WriteFloat("viewportsize", 1.0);
  node.WriteVector("viewportcenterpoint", 0, 0, 0);
  if (!DefaultName.empty()) node.WriteString("defaultname", DefaultName, true);
  // The machine block depends on the tree's own UUID, not on the one passed in, and is left out
  // while that equals a default-constructed one.
  if (!AssociatedUUID.IsEqual(TUUID())) {
    TXMLNode& machine = *node.AddChild("machineproperties");
    machine.WriteFloat("x", PlatformSizeX);
    machine.WriteFloat("y", PlatformSizeY);
    machine.WriteFloat("z", PlatformSizeZ);
    machine.WriteInteger("baseplatecolor", static_cast<int32_t>(BaseplateColor));
    machine.WriteInteger("showplatform", Flag(ShowPlatform));
    machine.WriteInteger("showplatformcenterlines", Flag(ShowPlatformCenterLines));
  }
  SaveCullingSettings(*CullingSettings, *node.AddChild("cullingoptions"));
  RootGroup->SaveToXML(*node.AddChild("root"), context);
  // Options kept unread from an earlier load count as well, so that a save does not drop them.
  if (context != nullptr &&
      (ModuleOptions->GetOptionCount() > 0 || ModuleOptions->GetUnparsedCount() > 0)) {
    ModuleOptions->SaveToXML(*node.AddChild("moduleoptions"), context);
  }
}

std::unique_ptr<TQGM_MeshTree> TQGM_MeshTree::CreateFromXML(const TXMLNode& node,
                                                            IKorvaneTreeRows* listeners,
                                                            TObject* context) {
  // The tree is held by a unique_ptr throughout, so an exception from a group or part destroys the
  // half-read tree.
  auto tree = std::make_unique<TQGM_MeshTree>(listeners);
  tree->DefaultName = node.ReadString("defaultname", "");
  tree->AssociatedUUID = TUUID::CreateFromString(
      node.ReadString("associateduuid", "00000000000000000000000000000000"));
  // Before the parts, so that each part applies the settings as it is read.
  LoadCullingSettings(*tree->CullingSettings, node.FindChild("cullingoptions", false));
  // The root element is required and used without a test, while the optional children are looked
  // up with false and may be missing.
  tree->RootGroup->LoadFromXML(*node.FindChild("root", true), context);
  tree->ViewState->LoadFromXML(node);
  // Reading defaults differ from those of a new tree.
  if (const TXMLNode* machine = node.FindChild("machineproperties", false)) {
    // Missing sizes keep the values of the new tree, whereas the shape, colour and flags below
    // fall back to fixed defaults.
    tree->PlatformSizeX = static_cast<float>(machine->ReadFloatDefault("x", tree->PlatformSizeX));
    tree->PlatformSizeY = static_cast<float>(machine->ReadFloatDefault("y", tree->PlatformSizeY));
    tree->PlatformSizeZ = static_cast<float>(machine->ReadFloatDefault("z", tree->PlatformSizeZ));
    tree->PlatformType = static_cast<uint8_t>(machine->ReadIntegerDefault("shape", 0));
    tree->BaseplateColor =
        static_cast<uint32_t>(machine->ReadIntegerDefault("baseplatecolor", MidGrey));
    tree->ShowPlatform = machine->ReadIntegerDefault("showplatform", 1) != 0;
    tree->ShowPlatformCenterLines =
        machine->ReadIntegerDefault("showplatformcenterlines", 1) != 0;
  }
  if (const TXMLNode* options = node.FindChild("moduleoptions", false);
      options != nullptr && context != nullptr) {
    tree->ModuleOptions->LoadFromXML(*options, context, nullptr);
  }
  tree->LastPartNumber = node.ReadIntegerDefault("lastpartnumber", 0);
  // Runs after the parts and the last number have been read; parts stored without a number have
  // come in as 0.
  tree->AssignMissingPartNumbers();
  // Making its groups marked the tree changed; as read it matches the project.
  tree->ClearChanged();
  return tree;
}

// Older scenes name a mesh by its hash instead of a UUID, and a part whose mesh is unknown is
// skipped rather than raising. Only the name and the id are taken from the element; matrix and
// UUID start as for a new part.
void TQGM_MeshTree::LoadLegacyParts(const TXMLNode& partsNode) {
  for (int i = 0; i < partsNode.GetChildCount(); ++i) {
    const TXMLNode& child = *partsNode.GetChild(i);
    if (child.Name != "part") continue;
    const TUUID digest = TUUID::CreateFromString(child.ReadValue("hash"));
    TQGM_MeshManagerEntry* entry = MeshManager().FindEntryByHash(digest.GetBytes());
    if (entry == nullptr) continue;
    TQGM_MeshTreeMesh* part =
        RootGroup->AddMesh(entry, child.ReadValue("name"), nullptr, nullptr, true, MidGrey);
    // Kept so that LoadLegacyPartOptions, which has to run afterwards, can match the part to its
    // element again.
    part->LegacyID = child.ReadIntegerDefault("id", 0);
  }
}

void TQGM_MeshTree::LoadLegacyPartOptions(const TXMLNode& partsNode, TObject* context) {
  // The first root-group part of each legacy id.
  std::unordered_map<int32_t, TQGM_MeshTreeMesh*> byLegacyID;
  for (int32_t i = 0; i < RootGroup->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = RootGroup->GetMesh(i);
    // emplace does not overwrite, so when two parts both carry id 3 the first one stays in the
    // map.
    byLegacyID.emplace(part->LegacyID, part);
  }
  for (int i = 0; i < partsNode.GetChildCount(); ++i) {
    const TXMLNode& child = *partsNode.GetChild(i);
    if (child.Name != "part") continue;
    // A missing id reads as 0 here as in LoadLegacyParts, so such an element finds the first part
    // with id 0.
    const auto found = byLegacyID.find(child.ReadIntegerDefault("id", 0));
    if (found == byLegacyID.end()) continue;
    TQGM_MeshTreeMesh& part = *found->second;
    if (const TXMLNode* options = child.FindChild("moduleoptions", false);
        options != nullptr && context != nullptr) {
      LoadPartOptions(part, *options, context);
    }
    // Runs for each matched part, also when it had no options to read, and creates the handler if
    // the part has none.
    part.GetModuleOptions().RefreshOptionsOfType7();
  }
}
