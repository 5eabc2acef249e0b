// The slice workbench's commands, their menu entries, popups and tool bar.
#include "slicebench/Module_Laminor.h"

#include "foundation/FileStreams.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "meshformats/FileImportList.h"
#include "meshformats/TranslatedInputQuery.h"
#include "scene/PrefixSuffix.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/ExtensionHandler.h"
#include "shell/LocalizedDialogs.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/form_CopyParts.h"
#include "shell/form_Model_Transform.h"
#include "shell/form_Progress.h"
#include "slicebench/QGS_SliceObject.h"
#include "slicebench/form_SliceDialogs.h"
#include "slices/QGS_SliceFile_Derived.h"
#include "slices/QGS_USF.h"
#include "slices/QTCTopologySlicer.h"

#include <QColorDialog>
#include <QDialog>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

// Every command reports its result through this process-wide handler: the frame, the renderer and
// the other modules are reached by event name, so a misspelt name compiles without complaint.
TModuleEventHandler& Events() { return ModuleEventHandler(); }
// Looks the key up at each call, so texts are fetched when a command runs and not kept in this
// file.
std::string Tr(const char* key) { return StringResources().GetString(key); }

// Replaces the first "%s" and nothing else, in one pass: "Rename %s" with "a%s" gives "Rename
// a%s", since the inserted text is not searched again. A text without the placeholder comes back
// unchanged and the argument is dropped.
std::string WithArgument(std::string text, const std::string& argument) {
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

// The counterpart for "%d": "%d slices" with 3 gives "3 slices". The text is taken by value, so
// the caller's string stays as it was.
std::string WithNumber(std::string text, int32_t number) {
  if (const size_t at = text.find("%d"); at != std::string::npos)
    text.replace(at, 2, std::to_string(number));
  return text;
}

// The shared transform forms speak TMVector, while the Apply methods and the slice tree take
// TVector3f; the conversion sits at that border.
TVector3f ToVector(const TMVector& v) { return {v.GetX(), v.GetY(), v.GetZ()}; }

// Qt colours against the program's 0x00BBGGRR.
QColor ToQColor(int32_t color) {
  // Red is the lowest byte. 0x00FF8040 therefore becomes red 0x40, green 0x80 and blue 0xFF;
  // passing the number to QColor directly would swap red and blue.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
// Exact inverse of ToQColor for the three channels. Alpha is dropped, which leaves the top byte
// zero as the program's colour format has it.
int32_t FromQColor(const QColor& color) {
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

}  // namespace

// Single gate for the modal forms of the commands. Callers compare the result with 1, so a
// replacement in Dialogs.Run has to keep to the codes 1 and 2.
int32_t TKorvaneModule_Laminor::RunDialog(QDialog& dialog) {
  if (Dialogs.Run) return Dialogs.Run(dialog);
  // Qt reports a rejected dialog as 0, so the result is mapped to 2 instead of being passed
  // through.
  return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

// Fills in what the transform forms need before they open: which slices are meant, how many, the
// name if there is just one, and their common box. A false result means that there is no tree or
// no slice; the outputs are then incomplete and must not be used.
bool TKorvaneModule_Laminor::Scope(bool& selectedOnly, int32_t& count, std::string& name,
                                   TOutboxRecord& box) const {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return false;
  TQGS_SliceTree& tree = entry->GetTree();
  // An empty selection means the whole tree. With 2 of 5 slices selected the count is 2; with none
  // selected it is 5 and selectedOnly is false.
  selectedOnly = tree.GetFocusedCount() > 0;
  count = selectedOnly ? tree.GetFocusedCount() : tree.GetSliceCount();
  // Only an empty tree gets here with zero, because a selection that counts has at least one
  // slice.
  if (count == 0) return false;
  name.clear();
  // A name is given for a single slice only; for several the string stays empty and the form has
  // the count to go by.
  if (count == 1) {
    std::vector<TQGS_SliceTreeSlice*> slices;
    tree.GetRootGroup().CollectSlices(
        slices, selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All);
    if (!slices.empty()) name = slices.front()->Name;
  }
  box = ScopeBox(selectedOnly);
  return true;
}

// Computes the box afresh from the slices' present places. The Apply methods call it after their
// change, so that an open form receives the box as it is now. Without a current entry nothing is
// added and the box of a fresh TMOutbox is returned.
TOutboxRecord TKorvaneModule_Laminor::ScopeBox(bool selectedOnly) const {
  TMOutbox box;
  if (TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry())
    entry->GetTree().GetRootGroup().AddOutboxes(
        box, selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All);
  return box.GetBox();
}

// ---- files and tree -------------------------------------------------------------------------

void TKorvaneModule_Laminor::OpenSliceFileClick() {
  // Both ways of choosing, the replacement picker and the real dialog, end in this list;
  // cancelling either leaves before anything is imported.
  std::vector<std::string> files;
  if (Dialogs.OpenFiles) {
    if (!Dialogs.OpenFiles(files)) return;
  } else {
    TLocalizedOpenDialog dialog(nullptr);
    dialog.SetDefaultExt("usf");
    std::string filter;
    // The filter is built from parts joined with "|": the group as a whole, then its single types
    // if there are any, then the entry for all files. The check for an empty list avoids a doubled
    // separator, which would shift the pairs of text and pattern.
    ExtensionHandler().GetGroupFilter("slicefiles", 10, filter);
    std::string list;
    ExtensionHandler().GetGroupFilterList("slicefiles", 10, list);
    if (!list.empty()) filter += "|" + list;
    filter += "|" + Tr("FILEFILTER_ALL");
    dialog.SetFilter(filter);
    dialog.setWindowTitle(QString::fromStdString(Tr("LAMINOR_OPENSLICE_TITLE")));
    // Several files may be chosen at once; they are imported together as one list.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted) return;
    for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
  }
  if (files.empty()) return;
  TFileImportList list(files);
  // Runs before the naming below, because importing is what sets the Done mark of the entries that
  // were read.
  ImportFiles(&list, true);
  // The first file that was read names the project; one that nothing reads names none.
  std::string suggested;
  Events().CallGetText("korvane_getsuggestedprojectname", suggested);
  // The loop does not start when a suggested name exists already, and it ends with the first file
  // marked Done, because suggested is then no longer empty. If "a.usf" failed and "parts/gear.usf"
  // was read, the suggestion is "gear.morlproject".
  for (int32_t i = 0; suggested.empty() && i < list.GetCount(); ++i) {
    if (!list.GetEntry(i)->Done) continue;
    suggested = std::filesystem::path(list.GetEntry(i)->GetFileName()).stem().string() +
                ".morlproject";
    Events().CallStringValue("korvane_setsuggestedprojectname", suggested);
  }
  Events().CallSimple("updatecaption");
}

// The groups are removed from the slice tree first and the model tree is rebuilt from it
// afterwards, so that no row is left standing for a removed group. A tree without a model-tree
// section is still cleaned.
void TKorvaneModule_Laminor::RemoveEmptyGroupsClick() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  entry->GetTree().GetRootGroup().RemoveEmptyGroups();
  if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->Rebuild();
}

void TKorvaneModule_Laminor::DuplicateClick() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  Events().CallSimple("laminor_disablesliceanimtimer");
  TQGS_SliceTree& tree = entry->GetTree();
  const bool selectedOnly = tree.GetFocusedCount() > 0;
  // The box is taken once, before any copy exists. It gives the form its measurements and later
  // the spacing of the grid; measured again after the first copies it would have grown, and the
  // cells would drift apart.
  const TOutboxRecord box =
      selectedOnly ? tree.GetRootGroup().GetFocusedOutbox() : tree.GetRootGroup().GetOutbox();
  TCopyPartsForm form(false, tree.PlatformX, tree.PlatformY, tree.PlatformZ, box);
  if (RunDialog(form) != 1) return;
  // The count in the form includes the original: 5 means 4 new copies for each source slice, and 1
  // means that nothing is to be added.
  if (form.Count >= 2) {
    // The sources are collected into a separate vector before the first copy is added. The copies
    // go into the same groups and are marked selected, so walking the tree while adding would meet
    // them as sources too.
    std::vector<TQGS_SliceTreeSlice*> slices;
    tree.GetRootGroup().CollectSlices(
        slices, selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All);
    const TVector3f gaps{form.Gaps[0], form.Gaps[1], form.Gaps[2]};
    // Each source gets the same box and gaps, that of the whole scope. The slices of a selection
    // therefore move by equal steps and keep their arrangement to each other in each cell of the
    // grid.
    for (TQGS_SliceTreeSlice* slice : slices)
      DuplicateSlice(*slice, form.Count - 1, slice->Name, form.Arrange, form.Rows[0],
                     form.Rows[1], form.Rows[2], box, gaps);
    // The layer map still describes the tree without the copies, so it is invalidated before the
    // current layer is shown again below.
    tree.InvalidateLayerMap();
  }
  ShowCurrentLayer();
  if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->Rebuild();
  UpdateMainMenuStates();
  UpdateToolbarStates();
  ZoomToSlices(false);
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_disablesliceanimtimer");
  Events().CallSimple("dorender");
}

void TKorvaneModule_Laminor::DuplicateSlice(TQGS_SliceTreeSlice& slice, int32_t copies,
                                            const std::string& name, bool arrange, int32_t rowsX,
                                            int32_t rowsY, int32_t rowsZ,
                                            const TOutboxRecord& box, const TVector3f& gaps) {
  // The step from one cell to the next is the size of the box plus the gap: a box 10 wide with a
  // gap of 2 gives a step of 12, so the cell with ix = 2 lies 24 from the source. A negative gap
  // would let the cells overlap.
  const TVector3f spacing{box.Maximum.x - box.Minimum.x + gaps.x,
                          box.Maximum.y - box.Minimum.y + gaps.y,
                          box.Maximum.z - box.Minimum.z + gaps.z};
  Events().CallSimple("laminor_disablesliceanimtimer");
  TQGS_SliceTreeGroup* parent = slice.GetParent();
  // Counts the copies added so far; it limits their number and numbers their names from 1,
  // independent of the cell a copy lands in.
  int32_t made = 0;
  for (int32_t iz = 0; iz < rowsZ; ++iz)
    for (int32_t iy = 0; iy < rowsY; ++iy)
      for (int32_t ix = 0; ix < rowsX; ++ix) {
        // Cells are skipped, not moved up: with rows 3, 2, 1 and 4 copies the cells (1,0), (2,0),
        // (0,1) and (1,1) are filled. The grid is a limit as well: 2 by 2 by 1 has three free
        // cells, so asking for 5 copies makes 3. A slice without a parent group gets none.
        if ((ix == 0 && iy == 0 && iz == 0) || made >= copies || parent == nullptr) continue;
        const std::string copyName =
            GetPrefixSuffixHandler().MakeNameWithNumber("duplicate", name, made + 1);
        // The copy shares the manager entry of the source, so the slice data itself is not read or
        // built a second time; what the copy gets for itself is its name, position, colour and
        // flags.
        TQGS_SliceTreeSlice* copy =
            parent->AddSlice(copyName, slice.GetManagerEntry(), &slice.GetPosition());
        copy->Color = slice.Color;
        copy->Selected = true;
        // The copy starts at the position of the source and is shifted by whole steps from there.
        // Without arranging it stays exactly on top of the source.
        if (arrange) {
          copy->MoveXY(static_cast<float>(ix) * spacing.x, static_cast<float>(iy) * spacing.y);
          copy->MoveZ(static_cast<float>(iz) * spacing.z);
        }
        ++made;
      }
  // Only marks the layer as out of date. Bringing the view and the model tree up to date is left
  // to the caller, which does it once after the last slice.
  LayerDirty = true;
}

void TKorvaneModule_Laminor::RenameClick() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
  std::vector<TQGS_SliceTreeSlice*> slices;
  // Without a selection the user is asked for each slice of the tree in turn.
  root.CollectSlices(slices, root.CountFocused() > 0 ? TSliceSelection::SelectedOnly
                                                     : TSliceSelection::All);
  for (TQGS_SliceTreeSlice* slice : slices) {
    std::string name = slice->Name;
    // Cancelling one question ends the whole series. Slices renamed before it keep their new
    // names, and the refresh below still runs for them.
    if (!TranslatedInputQuery(WithArgument(Tr("LAMINOR_RENAMESLICE_TITLE"), slice->Name),
                              Tr("LAMINOR_RENAMESLICE_PROMPT"), name))
      break;
    slice->Name = name;
  }
  // A repaint is enough here: names change but no row is added or removed, so the section need not
  // be rebuilt.
  if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->RepaintTree();
  Events().CallSimple("dorender");
}

void TKorvaneModule_Laminor::ChangeColorClick() {
  if (TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry()) {
    TQGS_SliceTree& tree = entry->GetTree();
    // The picker starts at the colour the slices share; the 0 is handed along as the second
    // argument of that query.
    int32_t color = tree.GetCommonColor(
        tree.GetFocusedCount() > 0 ? TSliceSelection::SelectedOnly : TSliceSelection::All, 0);
    bool confirmed = false;
    if (Dialogs.PickColor) {
      confirmed = Dialogs.PickColor(color);
    } else {
      const QColor chosen = QColorDialog::getColor(ToQColor(color));
      // QColorDialog returns an invalid colour when it is cancelled, so validity is the
      // confirmation. The colour is converted back only then, which keeps the old value otherwise.
      confirmed = chosen.isValid();
      if (confirmed) color = FromQColor(chosen);
    }
    if (confirmed) {
      tree.GetRootGroup().SetColor(color, TSliceSelection::SelectedOnly);
      if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->RepaintTree();
    }
  }
  Events().CallSimple("dorender");
}

// ---- combining ------------------------------------------------------------------------------

namespace {
enum TCombineKind { ckMerge = 0, ckIntersection = 1 };
}

// Shared body of merging and intersecting: the selected slices are gathered into a file list,
// taken out of the tree and replaced by one slice whose file is computed from that list. With
// fewer than two selected slices the tree is left alone and only the menu and tool bar are
// refreshed.
void TKorvaneModule_Laminor::Combine(int32_t kind) {
  Events().CallSimple("laminor_disablesliceanimtimer");
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
  TQGS_SliceFileList list;
  // The list has to be complete before the slices are removed, because the combined file is built
  // from it when they are already gone from the tree.
  root.BuildSliceFileList(list, TSliceSelection::SelectedOnly);
  TQGS_SliceTreeGroup* group = root.FindSelectionGroup(false);
  if (list.GetCount() > 1) {
    std::string names;
    // Gives "a, b, c" for three slices. The joined names are used for the intersection's name; a
    // merged slice is named by its number of members.
    for (int32_t i = 0; i < list.GetCount(); ++i)
      names += (i > 0 ? ", " : "") + list.GetEntry(i)->Name;
    // The group is remembered by its ID while the slices are still in it, and the result is added
    // to that group at the end.
    const int32_t groupID = group->GetID();
    root.RemoveFocusedSlices();
    // The section is rebuilt straight after the removal, so that its rows do not refer to removed
    // slices while the new file is computed.
    if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->Rebuild();
    entry->GetTree().InvalidateLayerMap();
    std::unique_ptr<TQGS_SliceFile> file;
    std::string name;
    if (kind == ckMerge) {
      file = std::make_unique<TQGS_SliceFile_Grouped>(list);
      name = WithNumber(Tr("LAMINOR_GROUPED_BASENAME"), list.GetCount());
    } else {
      file = std::make_unique<TQGS_SliceFile_Intersection>(list);
      name = GetPrefixSuffixHandler().MakeNameWithCount("boolean_intersect", names,
                                                        list.GetCount());
    }
    // The file is moved into the tree and is empty here afterwards. The new slice takes the focus,
    // and no position is passed, since the members' positions came in with the list.
    AddSliceFile(name, std::move(file), true, nullptr, groupID, *entry);
    Events().CallSimple("laminor_updatescrollbar");
    Events().CallSimple("laminor_updatecurrentslice");
  }
  UpdateMainMenuStates();
  UpdateToolbarStates();
}

void TKorvaneModule_Laminor::MergeClick() { Combine(ckMerge); }

void TKorvaneModule_Laminor::IntersectionClick() { Combine(ckIntersection); }

// Differs from Combine in two ways: a form lets the user invert single members, which turns a
// union into a subtraction, and a single slice is accepted too, for which the operation removes
// its self-intersections without asking.
void TKorvaneModule_Laminor::BooleanClick() {
  Events().CallSimple("laminor_disablesliceanimtimer");
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
  TQGS_SliceFileList list;
  root.BuildSliceFileList(list, TSliceSelection::SelectedOnly);
  TQGS_SliceTreeGroup* group = root.FindSelectionGroup(false);
  const int32_t groupID = group->GetID();
  bool perform = false;
  bool subtract = false;
  if (list.GetCount() > 1) {
    TSliceManagerBooleanTransformationForm form(nullptr, list);
    if (RunDialog(form) == 1) {
      // The form has to confirm twice, by its modal result and by its own flag; only then are
      // slices taken out.
      perform = form.Confirmed;
      // One inverted member is enough to call the result a subtraction. This affects the name
      // alone; the inversion itself travels in the list entries.
      for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i)->Invert != 0) subtract = true;
    }
    Events().CallSimple("dorender");
  } else if (list.GetCount() == 1) {
    // With one slice there is nothing to choose, so no form is shown.
    perform = true;
  }
  if (perform && list.GetCount() > 0) {
    std::string names;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      // The entry's Tag holds the ID of the slice it came from. Looking it up again guards against
      // a slice that is no longer in the tree: it is passed over and adds nothing to the names.
      TQGS_SliceTreeSlice* slice = root.FindSliceByID(static_cast<int32_t>(list.GetEntry(i)->Tag));
      if (slice == nullptr) continue;
      names += (names.empty() ? "" : ", ") + slice->Name;
      // The name is read before this call, because the slice must not be touched once its group
      // has removed it.
      slice->GetParent()->RemoveSlice(slice);
    }
    if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->Rebuild();
    entry->GetTree().InvalidateLayerMap();
    // The count is that of the list, not of the slices found again, because the file is computed
    // from the whole list. One entry takes the self-intersection name, more take the name for
    // subtracting or uniting.
    const std::string name =
        list.GetCount() == 1
            ? GetPrefixSuffixHandler().MakeName("boolean_removeselfintersections", names)
            : GetPrefixSuffixHandler().MakeNameWithCount(
                  subtract ? "boolean_subtract" : "boolean_unify", names, list.GetCount());
    AddSliceFile(name, std::make_unique<TQGS_SliceFile_Boolean>(list), true, nullptr, groupID,
                 *entry);
    Events().CallSimple("laminor_updatescrollbar");
    Events().CallSimple("laminor_updatecurrentslice");
  }
  UpdateMainMenuStates();
  UpdateToolbarStates();
}

// The reverse of merging: a slice with a grouped file is replaced by a group of the same name that
// holds its members as separate slices. Slices with other kinds of files in the scope are left as
// they are, so the command may run over the whole tree.
void TKorvaneModule_Laminor::ClearGroupingClick() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  TQGS_SliceTree& tree = entry->GetTree();
  const bool selectedOnly = tree.GetFocusedCount() > 0;
  Events().CallSimple("laminor_disablesliceanimtimer");
  // Collected up front because the loop both adds groups and deletes slices. Members added here
  // are not visited, so a grouped file inside a grouped file needs a second run.
  std::vector<TQGS_SliceTreeSlice*> slices;
  tree.GetRootGroup().CollectSlices(
      slices, selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All);
  for (TQGS_SliceTreeSlice* slice : slices) {
    // The type of the file decides, not a flag of the slice; a null result means that there is
    // nothing to take apart.
    auto* grouped = dynamic_cast<TQGS_SliceFile_Grouped*>(&slice->GetManagerEntry().GetSliceFile());
    if (grouped == nullptr || slice->GetParent() == nullptr) continue;
    TQGS_SliceTreeGroup* group = slice->GetParent()->AddGroup(slice->Name);
    TQGS_SliceFileList& members = grouped->GetList();
    for (int32_t i = 0; i < members.GetCount(); ++i) {
      TQGS_SliceFileListEntry* member = members.GetEntry(i);
      // The member goes back in with its own place inside the merged slice first.
      TQGS_SliceTreeSlice* added =
          group->AddSlice(member->Name, member->GetManagerEntry(), &member->Position);
      added->Color = slice->Color;
      // Then the placement of the merged slice is put on top. A merged slice that was moved or
      // turned after merging thus falls apart exactly where it is shown, not where its members
      // once lay.
      added->Concat(slice->GetPosition());
    }
    // Must stay last: the loop above reads the colour, the position and the member list through
    // this slice.
    tree.DeleteSlice(slice);
  }
  LayerDirty = true;
  // The layers are rebuilt before the frame is told to refresh, so that the scroll bar and the
  // current slice are read from the new tree.
  RebuildLayerMap();
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("laminor_updatescrollbar");
  if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->Rebuild();
  Events().CallSimple("dorender");
  RebuildSectionAndLayers();
}

// ---- placement ------------------------------------------------------------------------------

void TKorvaneModule_Laminor::MirrorClick() {
  bool selectedOnly = false;
  int32_t count = 0;
  std::string name;
  TOutboxRecord box{};
  if (Scope(selectedOnly, count, name, box)) {
    // The form gets a callback that carries out a mirror at once and returns the resulting box, so
    // it can apply several times while open. Nothing in this method takes such changes back when
    // the form is cancelled afterwards.
    TModelMirrorForm form(
        selectedOnly,
        [this](int32_t axis, bool remove, bool only, float plane) {
          TOutboxRecord result{};
          ApplyMirror(axis, remove, result, only, plane);
          return result;
        },
        name, count, box, false);
    // Confirming applies the form's values once more, with the scope found when the command
    // started.
    if (RunDialog(form) == 1)
      ApplyMirror(form.Axis, form.RemoveOriginals, box, selectedOnly, form.Plane);
  }
  UpdateToolbarStates();
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_updatecurrentslice");
}

void TKorvaneModule_Laminor::ApplyMirror(int32_t mirrorType, bool removeSources,
                                         TOutboxRecord& box, bool selectedOnly, float axisValue) {
  // The box is cleared before the first return, so a caller's older box does not survive when
  // there is no tree or nothing to mirror.
  box = TOutboxRecord{};
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  Events().CallSimple("laminor_disablesliceanimtimer");
  const TSliceSelection which = selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All;
  std::vector<TQGS_SliceTreeSlice*> slices;
  entry->GetTree().GetRootGroup().CollectSlices(slices, which);
  if (slices.empty()) return;
  for (TQGS_SliceTreeSlice* slice : slices) {
    // Slice names may be paths; only the last part goes into the new name, so "parts/gear.usf"
    // contributes "gear.usf".
    const std::string name = WithArgument(
        Tr("LAMINOR_MIRROREDNAME"), std::filesystem::path(slice->Name).filename().string());
    // Only the two mirror types 0 and 1 exist for slices. For another value the slice is skipped
    // and keeps its selection and its place in the tree.
    if (mirrorType != 0 && mirrorType != 1) continue;
    // The position of the source goes into the mirrored file, because the mirror plane is given in
    // the coordinates of the tree. The copy below is therefore added without a position; passing
    // it again would apply it twice.
    std::unique_ptr<TQGS_SliceFile> file = TQGS_SliceFile_MirroredXY::CreateMirrored(
        slice->GetManagerEntry(), slice->Name, static_cast<uint8_t>(mirrorType), axisValue,
        &slice->GetPosition());
    TQGS_SliceTreeSlice* copy = AddSliceFile(name, std::move(file), false, nullptr,
                                             slice->GetParent()->GetID(), *entry);
    // The selection moves from the source to its copy. A later command on the selection, including
    // a second mirror from the still open form, then works on the copies.
    copy->Selected = true;
    copy->Color = slice->Color;
    copy->ShowOutbox = slice->ShowOutbox;
    copy->ShowVertices = slice->ShowVertices;
    copy->ShowDirections = slice->ShowDirections;
    slice->Selected = false;
    // Last step for the source, since its colour and display flags are copied above. The vector
    // holds plain pointers, and this one is not used again after the removal.
    if (removeSources) slice->GetParent()->RemoveSlice(slice);
  }
  // Taken after the selection has moved: with selectedOnly the box is that of the copies,
  // otherwise that of the whole tree, including the sources that were kept.
  box = ScopeBox(selectedOnly);
  LayerDirty = true;
  RebuildLayerMap();
  if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->WriteSelectionToTree();
  UpdateMainMenuStates();
  UpdateToolbarStates();
  Events().CallSimple("dorender");
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("dorender");
}

void TKorvaneModule_Laminor::MoveClick() {
  Events().CallSimple("laminor_disablesliceanimtimer");
  bool selectedOnly = false;
  int32_t count = 0;
  std::string name;
  TOutboxRecord box{};
  if (Scope(selectedOnly, count, name, box)) {
    // The callback takes its scope from the form and returns the new box, so the form can show
    // where the slices are after each step. Such a step moves the slices for real; confirming then
    // moves them again by the form's vector, starting from where they are.
    TModelTranslateForm form(
        selectedOnly,
        [this](const TMVector& translation, bool only) {
          TOutboxRecord result{};
          ApplyMove(ToVector(translation), only, result);
          return result;
        },
        name, count, box);
    if (RunDialog(form) == 1) ApplyMove(ToVector(form.Translation), selectedOnly, box);
  }
  UpdateToolbarStates();
  Events().CallSimple("laminor_updatecurrentslice");
}

// Used by the form's callback and by the confirmed command alike, so it does the whole refresh
// itself. Without a current entry it leaves the box as the caller passed it.
void TKorvaneModule_Laminor::ApplyMove(const TVector3f& vector, bool selectedOnly,
                                       TOutboxRecord& box) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  entry->GetTree().GetRootGroup().MoveAll(
      vector, selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All);
  // Marked before the rebuild: moving in z changes which layers lie at which height, and moving in
  // x or y changes what the current layer shows.
  LayerDirty = true;
  RebuildLayerMap();
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_disablesliceanimtimer");
  Events().CallSimple("dorender");
  // Read after the move, so the box handed back is the new one.
  box = ScopeBox(selectedOnly);
}

void TKorvaneModule_Laminor::RotateClick() {
  Events().CallSimple("laminor_disablesliceanimtimer");
  bool selectedOnly = false;
  int32_t count = 0;
  std::string name;
  TOutboxRecord box{};
  if (Scope(selectedOnly, count, name, box)) {
    // The form still delivers an axis and its index, as it is shared with other kinds of parts;
    // the callback passes them through, and ApplyRotation takes just the angle and the centre.
    TModelRotateForm form(
        selectedOnly,
        [this](int32_t axisIndex, const TMVector& axis, const TMVector& centre, float degrees,
               bool only) {
          TOutboxRecord result{};
          ApplyRotation(axisIndex, ToVector(axis), result, only, degrees, ToVector(centre));
          return result;
        },
        name, count, box, true);
    if (RunDialog(form) == 1)
      ApplyRotation(form.AxisIndex, ToVector(form.Axis), box, selectedOnly, form.Angle,
                    ToVector(form.Centre));
  }
  UpdateToolbarStates();
  Events().CallSimple("laminor_updatecurrentslice");
}

void TKorvaneModule_Laminor::ApplyRotation(int32_t, const TVector3f&, TOutboxRecord& box,
                                           bool selectedOnly, float degrees,
                                           const TVector3f& centre) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  // The form works in degrees and the tree in radians: 90 becomes 90 / 180 * π, about 1.5708. The
  // division is done in double and narrowed once at the end.
  const auto angle = static_cast<float>(degrees / 180.0 * std::numbers::pi);
  entry->GetTree().GetRootGroup().RotateAll(
      centre, selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All, angle);
  LayerDirty = true;
  RebuildLayerMap();
  Events().CallSimple("dorender");
  Events().CallSimple("laminor_disablesliceanimtimer");
  // The box is recomputed and not turned along: a square turned by 45 degrees needs a box about
  // 1.41 times as wide.
  box = ScopeBox(selectedOnly);
}

void TKorvaneModule_Laminor::ScaleClick() {
  Events().CallSimple("laminor_disablesliceanimtimer");
  bool selectedOnly = false;
  int32_t count = 0;
  std::string name;
  TOutboxRecord box{};
  if (Scope(selectedOnly, count, name, box)) {
    // Three factors come back, but a slice is scaled evenly within its plane: factors 2, 3 and 4
    // scale x and y by 2 and z by 4.
    TModelScaleForm form(
        selectedOnly,
        [this](const TMVector& centre, bool only, float fx, float fy, float fz) {
          TOutboxRecord result{};
          ApplyScale(ToVector(centre), only, fx, fy, fz, result);
          return result;
        },
        name, count, box, false, true);
    if (RunDialog(form) == 1)
      ApplyScale(ToVector(form.Centre), selectedOnly, form.Factors[0], form.Factors[1],
                 form.Factors[2], box);
  }
  UpdateToolbarStates();
  Events().CallSimple("laminor_updatecurrentslice");
}

// The scaling keeps the centre fixed, so a slice away from it also changes its place. The layer
// heights change with the z factor, which is why the layer map is rebuilt even when the outlines
// stay the same.
void TKorvaneModule_Laminor::ApplyScale(const TVector3f& centre, bool selectedOnly, float fx,
                                        float, float fz, TOutboxRecord& box) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr) return;
  entry->GetTree().GetRootGroup().ScaleAll(
      centre, selectedOnly ? TSliceSelection::SelectedOnly : TSliceSelection::All, fx, fz);
  LayerDirty = true;
  box = ScopeBox(selectedOnly);
  RebuildLayerMap();
  Events().CallSimple("laminor_updatecurrentslice");
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_disablesliceanimtimer");
  Events().CallSimple("dorender");
}

// ---- selection, visibility and display flags -------------------------------------------------

void TKorvaneModule_Laminor::AfterSelection() {
  if (TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry(); entry && entry->GetTreeEntry())
    entry->GetTreeEntry()->WriteSelectionToTree();
  UpdateMainMenuStates();
  UpdateToolbarStates();
  Events().CallSimple("dorender");
  Events().CallSimple("laminor_updatecurrentslice");
}

void TKorvaneModule_Laminor::SelectAllClick() {
  if (TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry()) {
    // The tree is changed first, because AfterSelection only passes on what it finds there.
    entry->GetTree().GetRootGroup().SetFocusedAll(true);
    AfterSelection();
  }
}

void TKorvaneModule_Laminor::SelectNoneClick() {
  if (TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry()) {
    entry->GetTree().GetRootGroup().SetFocusedAll(false);
    AfterSelection();
  }
}

void TKorvaneModule_Laminor::InvertSelectionClick() {
  if (TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry()) {
    entry->GetTree().GetRootGroup().InvertFocus();
    AfterSelection();
  }
}

// Common end of the visibility commands. It uses the current entry without testing it, so a caller
// must have made sure that there is one, as the macro below does.
void TKorvaneModule_Laminor::AfterVisibility(bool transformButtonsOnly) {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  entry->RebuildTreeEntry();
  if (entry->GetTreeEntry() != nullptr) entry->GetTreeEntry()->RepaintTree();
  UpdateMainMenuStates();
  // The short way refreshes the move, rotate and scale buttons alone; the long way also sets the
  // two mode buttons again.
  if (transformButtonsOnly)
    UpdateTransformButtons();
  else
    UpdateToolbarStates();
  Events().CallSimple("dorender");
}

// Each use defines one command: find the tree, call one method on its root group, refresh. The
// return on a missing entry keeps the precondition of AfterVisibility.
#define KORVANE_VISIBILITY_COMMAND(method, call, transformOnly) \
  void TKorvaneModule_Laminor::method() {                       \
    TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();      \
    if (entry == nullptr) return;                               \
    entry->GetTree().GetRootGroup().call;                       \
    AfterVisibility(transformOnly);                             \
  }
// In these calls the first argument of SetVisible is the new state, and the other two say whether
// the selected and the unselected slices are meant. Hiding the unselected ones is thus (false,
// false, true) and leaves the selected ones as they are, without showing them.
KORVANE_VISIBILITY_COMMAND(ShowAllClick, SetVisible(true, true, true), false)
KORVANE_VISIBILITY_COMMAND(HideAllClick, SetVisible(false, true, true), false)
KORVANE_VISIBILITY_COMMAND(InvertVisibilityClick, InvertVisibility(), false)
KORVANE_VISIBILITY_COMMAND(ShowSelectedClick, SetVisible(true, true, false), false)
KORVANE_VISIBILITY_COMMAND(HideSelectedClick, SetVisible(false, true, false), true)
KORVANE_VISIBILITY_COMMAND(HideUnselectedClick, SetVisible(false, false, true), false)
#undef KORVANE_VISIBILITY_COMMAND

void TKorvaneModule_Laminor::ToggleDisplay(TObject* sender,
                                           void (TQGS_SliceTreeGroup::*set)(bool, TSliceSelection),
                                           bool dirty) {
  // The sender is the menu item itself, because its check mark carries the new state. Any other
  // sender is ignored, and so is a click while nothing is selected; the mark then stays unchanged.
  auto* item = dynamic_cast<QAction*>(sender);
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (item == nullptr || entry == nullptr || entry->GetTree().GetFocusedCount() <= 0) return;
  // The mark is flipped first and then read back, so one value goes to the item and to the
  // selected slices. Slices that differed before are alike afterwards.
  item->setChecked(!item->isChecked());
  (entry->GetTree().GetRootGroup().*set)(item->isChecked(), TSliceSelection::SelectedOnly);
  // Set for a flag that changes what the layer consists of; the others need just a new rendering.
  if (dirty) LayerDirty = true;
  Events().CallSimple("dorender");
}

void TKorvaneModule_Laminor::ShowOutboxClick(TObject* sender) {
  ToggleDisplay(sender, &TQGS_SliceTreeGroup::SetShowOutbox, false);
}
void TKorvaneModule_Laminor::ShowVerticesClick(TObject* sender) {
  ToggleDisplay(sender, &TQGS_SliceTreeGroup::SetShowVertices, false);
}
void TKorvaneModule_Laminor::ShowFillingClick(TObject* sender) {
  // The one display flag that marks the layer dirty; the outbox, the vertices and the directions
  // are toggled without it.
  ToggleDisplay(sender, &TQGS_SliceTreeGroup::SetShowFilling, true);
}
void TKorvaneModule_Laminor::ShowDirectionsClick(TObject* sender) {
  ToggleDisplay(sender, &TQGS_SliceTreeGroup::SetShowDirections, false);
}

// ---- slicing parts --------------------------------------------------------------------------

void TKorvaneModule_Laminor::SliceToSliceGroup(TObject* sender) {
  // Checked first, so that a request does not create the handler merely by asking for it.
  if (!SliceTreeHandlerExists()) return;
  Events().CallSimple("laminor_disablesliceanimtimer");
  auto* request = dynamic_cast<TSliceObject*>(sender);
  if (request == nullptr) return;
  // The target is looked up by the ID of the group. If no tree contains it, the default tree is
  // used.
  TQGS_SliceTreeHandlerEntry* entry = SliceTreeHandler().FindEntryBySliceID(request->TargetGroupID);
  if (entry == nullptr) entry = SliceTreeHandler().GetDefaultEntry();
  TQGSSliceForm form(nullptr, request);
  // The form edits the request itself, so the heights and the layer thickness read below are the
  // ones the user confirmed.
  if (entry != nullptr && RunDialog(form) == 1) {
    TProgressForm progress(nullptr);
    // With replaced dialogs the form is not shown, but it still exists to receive the progress
    // texts.
    if (!Dialogs.Run) progress.show();
    progress.SetProgress(0, Tr("STATUS_LAMINOR_SLICING"));
    TProgressHandler handler([&progress](int32_t percent, const std::string& text) {
      progress.SetProgress(percent, text);
    });
    // Finishes and resets the handler when this block is left, also when slicing throws. It is
    // declared after the handler and the progress form, so it is destroyed before them and may
    // still use both.
    struct TFinish {
      TProgressHandler& Handler;
      ~TFinish() {
        Handler.Finish();
        Handler.Reset();
      }
    } finish{handler};
    const int32_t n = request->GetCount();
    for (int32_t i = 0; i < n; ++i) {
      // Each part gets an equal share of the bar: with 4 parts the intervals end at 25, 50, 75 and
      // 100. The pop at the end of the loop body must be reached for skipped parts too, which is
      // why the checks are nested and do not use continue.
      handler.PushInterval(static_cast<float>(i * 100 + 100) / static_cast<float>(n));
      TQGM_MeshTreeMesh* part = request->GetMesh(i);
      if (part != nullptr && part->GetMeshEntry() != nullptr) {
        const TOutboxRecord box = part->GetOutboxRecord();
        // The range to slice is the overlap of the part with the requested heights: a part from 0
        // to 10 and a request from 2 to 8 give 2 to 8. A part entirely outside gives bottom >= top
        // and is skipped without a message.
        const float bottom = std::max(box.Minimum.z, request->StartZ);
        const float top = std::min(box.Maximum.z, request->StopZ);
        if (bottom < top) {
          // The part's matrix is passed along, so the mesh is sliced as it is placed in the scene.
          // The upper end is one layer thickness above the overlap: with a top of 8 and a
          // thickness of 0.1 it is 8.1.
          std::unique_ptr<TQTCTopologySlicer> slicer = TQTCTopologySlicer::CreateSimple(
              part->GetMeshEntry()->GetMesh(), request->LayerThickness, 0.001f, &part->Matrix,
              bottom, top + request->LayerThickness);
          auto stream = std::make_unique<TTempFileStream>();
          slicer->WriteUSF(*stream, &handler, {});
          // The writer leaves the stream at its end; the reader created next has to start at the
          // beginning.
          stream->SetPosition(0);
          auto file = std::make_unique<TQGS_USFFile>(stream.get(), true, nullptr, nullptr);
          // The file now works on this stream and lives on in the tree. The unique_ptr must let go
          // of it here, or it would destroy the stream at the end of this block.
          stream.release();
          TQGS_SliceTreeSlice* slice = AddSliceFile(part->Name, std::move(file), true, nullptr,
                                                    request->TargetGroupID, *entry);
          // The new slice takes over the colour of the part it was cut from, so that the two can
          // be matched by eye.
          slice->Color = static_cast<int32_t>(part->GetColor());
          if (entry->GetTreeEntry() != nullptr)
            entry->GetTreeEntry()->SelectSliceNode(slice->GetID());
        }
      }
      handler.PopInterval();
    }
  }
  // From here on the refresh also runs when the form was cancelled or no part was sliced.
  LayerDirty = true;
  Events().CallSimple("laminor_updatescrollbar");
  Events().CallSimple("laminor_updatecurrentslice");
  ZoomToSlices(false);
  UpdateToolbarStates();
}

// ---- icons, menus and tool bar ---------------------------------------------------------------

namespace {
// Resource names that AddIcons registers. Menu entries, popups and tool bar buttons refer to an
// icon by such a name, so the spelling has to agree in both places.
const char* const Icons[] = {
    "slice_zoom_all", "slice_zoom_marked", "slice_mode_zoom", "slice_mode_select",
    "slice_movemanual", "slice_rotatemanual", "slice_scalemanual", "slice_addslice",
    "slice_removeslice", "export", "slice_exportinfo", "slice_duplicate", "slice_rename",
    "slice_changecolor", "slice_merge", "slice_executeluascript", "slice_aggregation",
    "slice_cleargrouping", "slice_showselected", "slice_hideselected", "slice_hideunselected",
    "slice_applycalculations", "slice_mirror", "slice_boolean", "slice_createfilling",
    "slice_createoffset", "slice_createskeleton", "slice_intersection", "slice_pointreduction",
    "slice_hatchcutting", "slice_hatchconversion", "tool_emptyicon", "tool_newslicegroup",
    "tool_removeemptygroups", "tool_removeslicegroup", "tool_renamegroup",
    "tool_changegroupcolor", "tool_hidegroup", "tool_showgroup", "tool_hideall", "tool_showall",
    "tool_invertvisibility", "select_slices_all", "select_slices_none", "select_slices_invert"};

// The entries "slice\remove" to "slice\mirror" that need a selection.
const char* const SelectionEntries[] = {"slice\\remove", "slice\\duplicate", "slice\\rename",
                                        "slice\\changecolor", "slice\\move", "slice\\rotate",
                                        "slice\\scale", "slice\\mirror"};
}  // namespace

void TKorvaneModule_Laminor::AddIcons() {
  TKorvaneModule_Virtual::AddIcons();
  // The base class goes first, and a module without an icon list simply adds none. The builders
  // and update methods below treat their own missing handlers in the same way.
  if (IconList == nullptr) return;
  for (const char* icon : Icons) IconList->AddResourceIcon(icon);
}

void TKorvaneModule_Laminor::BuildMainMenu() {
  TKorvaneModule_Virtual::BuildMainMenu();
  if (MainMenuTree == nullptr) return;
  // Turns a member function without parameters into a click handler. The inner lambda captures the
  // pointer to the method by value, since the outer one is gone when the user clicks; it also
  // keeps this, so the handlers must not be run after the module is destroyed.
  const auto call = [this](void (TKorvaneModule_Laminor::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  const auto entry = [&](const char* path, const char* key, void (TKorvaneModule_Laminor::*op)(),
                         const char* icon, uint8_t shortcut, uint8_t mode) {
    // A null operation gives an entry without a handler. The returned entry may be null, so its
    // mode is set only after the check.
    TModuleMenuTreeEntryData* data =
        AddMainMenuEntry(path, key, op != nullptr ? call(op) : TMenuClickMethod{}, icon, shortcut,
                         1000000);
    if (data != nullptr) data->OwnerOnlyMode = mode;
  };
  using M = TKorvaneModule_Laminor;
  // The position is asked for by the path of a neighbouring entry. Entries that serve as
  // neighbours further down, such as "view\zoom", are therefore added before the ones placed after
  // them.
  AddMainMenuEntry("edit", "MENU_EDIT", {}, "", 0, GetMainMenuIndexAfter("project", false));
  AddMainMenuEntry("edit\\quer3", "-", {}, "", 0, GetMainMenuIndexAfter("edit\\newprimitive", false));
  entry("edit\\markall", "MENU_LAMINOR_SELECT_ALL", &M::SelectAllClick, "select_slices_all",
        ksSelectAll, 1);
  entry("edit\\marknone", "MENU_LAMINOR_SELECT_NONE", &M::SelectNoneClick, "select_slices_none", 0,
        1);
  entry("edit\\markinvert", "MENU_LAMINOR_SELECT_INVERT", &M::InvertSelectionClick,
        "select_slices_invert", ksInvertSelection, 1);
  AddMainMenuEntry("edit\\-", "-", {}, "", 0, 1000000);
  // The paths under "slice" are used again as plain strings in SelectionEntries and
  // UpdateMainMenuStates. Renaming one here without changing it there would leave the entry
  // without its enabling and disabling.
  AddMainMenuEntry("slice", "MENU_LAMINOR_SLICES", {}, "", 0, GetMainMenuIndexAfter("edit", false));
  entry("slice\\open_slicefile", "MENU_LAMINOR_OPEN", &M::OpenSliceFileClick, "slice_addslice", 0, 0);
  entry("slice\\remove", "MENU_LAMINOR_REMOVE", &M::RemoveSelectedClick, "slice_removeslice", 0, 0);
  AddMainMenuEntry("slice\\-", "-", {}, "", 0, 1000000);
  entry("slice\\duplicate", "MENU_LAMINOR_DUPLICATE", &M::DuplicateClick, "slice_duplicate",
        ksDuplicatePart, 1);
  AddMainMenuEntry("slice\\-", "-", {}, "", 0, 1000000);
  entry("slice\\rename", "MENU_LAMINOR_RENAME", &M::RenameClick, "slice_rename", 0, 0);
  entry("slice\\changecolor", "MENU_LAMINOR_CHANGECOLOR", &M::ChangeColorClick, "slice_changecolor",
        0, 0);
  AddMainMenuEntry("slice\\-", "-", {}, "", 0, 1000000);
  entry("slice\\move", "MENU_LAMINOR_SLICE_TRANSLATE", &M::MoveClick, "slice_movemanual", 0, 0);
  entry("slice\\rotate", "MENU_LAMINOR_SLICE_ROTATE", &M::RotateClick, "slice_rotatemanual", 0, 0);
  entry("slice\\scale", "MENU_LAMINOR_SLICE_SCALE", &M::ScaleClick, "slice_scalemanual", 0, 0);
  AddMainMenuEntry("slice\\-", "-", {}, "", 0, 1000000);
  entry("slice\\mirror", "MENU_LAMINOR_SLICE_MIRROR", &M::MirrorClick, "slice_mirror", 0, 0);
  entry("slice\\cleargrouping", "MENU_LAMINOR_CLEAR_GROUPING", &M::ClearGroupingClick,
        "slice_cleargrouping", 0, 0);
  AddMainMenuEntry("view", "MENU_VIEW", {}, "", 0, GetMainMenuIndexAfter("extras", false));
  // A parent entry has no handler of its own; its commands follow with its path as their prefix.
  AddMainMenuEntry("view\\zoom", "MENU_ZOOM", {}, "mode_zoom", 0, 1000000);
  entry("view\\zoom\\all", "MENU_LAMINOR_ZOOM_ALL", &M::ZoomAllClick, "slice_zoom_all", 0, 2);
  entry("view\\zoom\\marked", "MENU_LAMINOR_ZOOM_MARKED", &M::ZoomMarkedClick, "slice_zoom_marked",
        0, 2);
  entry("view\\zoom\\view", "MENU_LAMINOR_ZOOM_AREA", &M::ZoomModeClick, "mode_zoom", 0, 2);
  AddMainMenuEntry("view\\quer1", "-", {}, "", 0, GetMainMenuIndexAfter("view\\zoom", false));
  entry("view\\showall", "MENU_LAMINOR_VIEWALL", &M::ShowAllClick, "tool_showall", 0, 1);
  entry("view\\shownone", "MENU_LAMINOR_VIEWNONE", &M::HideAllClick, "tool_hideall", 0, 1);
  entry("view\\invertvisible", "MENU_LAMINOR_VIEWINVERT", &M::InvertVisibilityClick,
        "tool_invertvisibility", 0, 1);
  AddMainMenuEntry("view\\quer2", "-", {}, "", 0,
                   GetMainMenuIndexAfter("view\\invertvisible", false));
  entry("view\\showselected", "MENU_LAMINOR_SHOWSELECTED", &M::ShowSelectedClick,
        "slice_showselected", 0, 1);
  entry("view\\hideselected", "MENU_LAMINOR_HIDESELECTED", &M::HideSelectedClick,
        "slice_hideselected", 0, 1);
  entry("view\\hideunselected", "MENU_LAMINOR_HIDEUNSELECTED", &M::HideUnselectedClick,
        "slice_hideunselected", 0, 1);
}

void TKorvaneModule_Laminor::BuildPopupMenus() {
  TKorvaneModule_Virtual::BuildPopupMenus();
  if (PopupMenuTreeList == nullptr) return;
  // Two kinds of handlers: this one drops the sender, the next one passes it on.
  const auto call = [this](void (TKorvaneModule_Laminor::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  // Needed for the display flags, because ToggleDisplay reads and flips the check mark of the item
  // that was clicked.
  const auto sender = [this](void (TKorvaneModule_Laminor::*operation)(TObject*)) {
    return [this, operation](TObject* item) { (this->*operation)(item); };
  };
  using M = TKorvaneModule_Laminor;
  AddPopupMenuEntry("background", "addslice", "POPUP_LAMINOR_OPEN", call(&M::OpenSliceFileClick),
                    "slice_addslice", 0, 0);
  AddPopupMenuEntry("background", "-", "-", {}, "", 0, 1000000);
  AddPopupMenuEntry("background", "markall", "POPUP_LAMINOR_SELECT_ALL", call(&M::SelectAllClick),
                    "select_slices_all", 0, 1000000);
  AddPopupMenuEntry("background", "marknone", "POPUP_LAMINOR_SELECT_NONE",
                    call(&M::SelectNoneClick), "select_slices_none", 0, 1000000);
  AddPopupMenuEntry("background", "markinvert", "POPUP_LAMINOR_SELECT_INVERT",
                    call(&M::InvertSelectionClick), "select_slices_invert", 0, 1000000);
  AddPopupMenuEntry("background", "-", "-", {}, "", 0, 1000000);
  AddPopupMenuEntry("background", "viewall", "POPUP_LAMINOR_VIEWALL", call(&M::ShowAllClick),
                    "tool_showall", 0, 1000000);
  AddPopupMenuEntry("background", "viewnone", "POPUP_LAMINOR_VIEWNONE", call(&M::HideAllClick),
                    "tool_hideall", 0, 1000000);
  AddPopupMenuEntry("background", "viewinvert", "POPUP_LAMINOR_VIEWINVERT",
                    call(&M::InvertVisibilityClick), "tool_invertvisibility", 0, 1000000);
  AddPopupMenuEntry("background", "hideunselected", "POPUP_LAMINOR_HIDEUNSELECTED",
                    call(&M::HideUnselectedClick), "slice_hideunselected", 0, 1000000);

  // Fixes the popup to "slice", so the paths below are relative to it. The method is moved in,
  // because a click handler may carry captured state.
  const auto add = [&](const char* path, const char* key, TMenuClickMethod method,
                       const char* icon, uint8_t shortcut = 0) {
    AddPopupMenuEntry("slice", path, key, std::move(method), icon, shortcut, 1000000);
  };
  const auto separator = [&] { add("-", "-", {}, ""); };
  add("remove", "POPUP_LAMINOR_REMOVE", call(&M::RemoveSelectedClick), "slice_removeslice");
  separator();
  add("duplicate", "POPUP_LAMINOR_DUPLICATE", call(&M::DuplicateClick), "slice_duplicate",
      ksDuplicatePart);
  separator();
  add("rename", "POPUP_LAMINOR_RENAME", call(&M::RenameClick), "slice_rename");
  add("changecolor", "POPUP_LAMINOR_CHANGECOLOR", call(&M::ChangeColorClick), "slice_changecolor");
  separator();
  // These four items show a check mark instead of an icon. UpdateSlicePopup finds them by the same
  // paths and sets the marks from the slices.
  add("showoutbox", "POPUP_LAMINOR_SHOWOUTBOX", sender(&M::ShowOutboxClick), "");
  add("showvertex", "POPUP_LAMINOR_SHOWVERTEX", sender(&M::ShowVerticesClick), "");
  add("showfilling", "POPUP_LAMINOR_SHOWPREHATCHES", sender(&M::ShowFillingClick), "");
  add("showdirections", "POPUP_LAMINOR_SHOWDIRECTIONS", sender(&M::ShowDirectionsClick), "");
  separator();
  add("move", "POPUP_LAMINOR_SLICE_TRANSLATE", call(&M::MoveClick), "slice_movemanual");
  add("rotate", "POPUP_LAMINOR_SLICE_ROTATE", call(&M::RotateClick), "slice_rotatemanual");
  add("scale", "POPUP_LAMINOR_SLICE_SCALE", call(&M::ScaleClick), "slice_scalemanual");
  separator();
  add("showselected", "POPUP_LAMINOR_SHOWSELECTED", call(&M::ShowSelectedClick),
      "slice_showselected");
  add("hideselected", "POPUP_LAMINOR_HIDESELECTED", call(&M::HideSelectedClick),
      "slice_hideselected");
  add("hideunselected", "POPUP_LAMINOR_HIDEUNSELECTED", call(&M::HideUnselectedClick),
      "slice_hideunselected");
  separator();
  // Has no handler and serves as the parent of the two entries after it, so it must be added
  // before them.
  add("extended", "POPUP_LAMINOR_EXTENDED", {}, "tool_emptyicon");
  add("extended\\mirror", "POPUP_LAMINOR_SLICE_MIRROR", call(&M::MirrorClick), "slice_mirror");
  add("extended\\cleargrouping", "POPUP_LAMINOR_CLEAR_GROUPING", call(&M::ClearGroupingClick),
      "slice_cleargrouping");
}

void TKorvaneModule_Laminor::BuildToolbar() {
  TKorvaneModule_Virtual::BuildToolbar();
  if (ToolbarHandler == nullptr) return;
  const auto call = [this](void (TKorvaneModule_Laminor::*operation)()) {
    return [this, operation](TObject*) { (this->*operation)(); };
  };
  using M = TKorvaneModule_Laminor;
  // The bar is identified by its name together with this module's ID. UpdateTransformButtons
  // searches for the same pair, so both have to change together.
  TModuleToolbarHandlerBar* bar =
      ToolbarHandler->GetOrAddBar("tool_laminor", "TOOLBARHINT_LAMINOR", GetModuleId(), 4);
  bar->AddButton("tool_slicezoom_Marked", "slice_zoom_marked", call(&M::ZoomMarkedClick),
                 "TOOLBARHINT_LAMINOR_ZOOM_MARKED");
  bar->AddButton("tool_slicezoom_all", "slice_zoom_all", call(&M::ZoomAllClick),
                 "TOOLBARHINT_LAMINOR_ZOOM_ALL");
  bar->AddSpacer();
  // The two mode buttons act as alternatives. Neither starts out as the truth about the mode:
  // UpdateToolbarStates sets both from Mode, and since Mode has one value at a time, at most one
  // is checked.
  bar->AddCheckButton("tool_slicemode_zoom", "slice_mode_zoom", call(&M::ZoomModeClick), true,
                      "TOOLBARHINT_LAMINOR_MODE_ZOOM", false);
  bar->AddCheckButton("tool_slicemode_select", "slice_mode_select", call(&M::SelectModeClick),
                      true, "TOOLBARHINT_LAMINOR_MODE_SELECT", false);
  bar->AddSpacer();
  // The names of these three buttons are used again in UpdateTransformButtons, which enables and
  // disables them.
  bar->AddButton("tool_slice_movemanual", "slice_movemanual", call(&M::MoveClick),
                 "TOOLBARHINT_LAMINOR_MOVESLICE");
  bar->AddButton("tool_slice_rotatemanual", "slice_rotatemanual", call(&M::RotateClick),
                 "TOOLBARHINT_LAMINOR_ROTATESLICE");
  bar->AddButton("tool_slice_scalemanual", "slice_scalemanual", call(&M::ScaleClick),
                 "TOOLBARHINT_LAMINOR_SCALESLICE");
}

void TKorvaneModule_Laminor::UpdateToolbarStates() {
  TKorvaneModule_Virtual::UpdateToolbarStates();
  if (ToolbarHandler != nullptr) {
    ToolbarHandler->SetButtonChecked("tool_slicemode_zoom", Mode == mdZoom);
    ToolbarHandler->SetButtonChecked("tool_slicemode_select", Mode == mdSelect);
  }
  UpdateTransformButtons();
}

// Also called by itself where only the selection or the drag matters, which saves setting the mode
// buttons again.
void TKorvaneModule_Laminor::UpdateTransformButtons() {
  if (ToolbarHandler == nullptr) return;
  TModuleToolbarHandlerBar* bar = nullptr;
  // The name alone is not enough, because a bar of the same name may belong to another module; the
  // owner is compared as well.
  for (int32_t i = 0; i < ToolbarHandler->GetBarCount(); ++i)
    if (ToolbarHandler->GetBarByIndex(i)->Name == "tool_laminor" &&
        ToolbarHandler->GetBarByIndex(i)->Owner == GetModuleId())
      bar = ToolbarHandler->GetBarByIndex(i);
  if (bar == nullptr) return;
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  const bool any = entry != nullptr && entry->GetTree().GetFocusedCount() > 0;
  // A button is usable with a selection, or while its own kind of drag is running in select mode.
  // With nothing selected and a move in progress, the move button stays enabled while rotate and
  // scale are disabled. A button that is not found is passed over.
  const auto enable = [&](const char* name, uint8_t drag) {
    if (QWidget* button = bar->FindButton(name))
      button->setEnabled(any || (Mode == mdSelect && DragKind == drag));
  };
  enable("tool_slice_movemanual", dkMove);
  enable("tool_slice_rotatemanual", dkRotate);
  enable("tool_slice_scalemanual", dkScale);
}

void TKorvaneModule_Laminor::UpdateMainMenuStates() {
  TKorvaneModule_Virtual::UpdateMainMenuStates();
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  // Without a current tree the entries keep the state they had.
  if (MainMenuTree == nullptr || entry == nullptr) return;
  const int32_t selected = entry->GetTree().GetFocusedCount();
  const int32_t owner = GetModuleId();
  // Follows the scope of ClearGroupingClick: the selection if there is one, otherwise the whole
  // tree. The entry is thus enabled just when the command would find a grouped slice, even with
  // nothing selected.
  MainMenuTree->SetEnabled("slice\\cleargrouping",
                           entry->GetTree().GetRootGroup().AnyGrouped(
                               selected > 0 ? TSliceSelection::SelectedOnly : TSliceSelection::All),
                           owner);
  // These entries need a selection. With none, they are disabled here, although several of their
  // commands would fall back to the whole tree when reached in another way.
  for (const char* path : SelectionEntries) MainMenuTree->SetEnabled(path, selected > 0, owner);
}

// Brings the marks of the slice popup in line with the slices before it is used; the marks are not
// kept up to date by the commands that change slices.
void TKorvaneModule_Laminor::UpdateSlicePopup() {
  TQGS_SliceTreeHandlerEntry* entry = GetCurrentEntry();
  if (entry == nullptr || PopupMenuTreeList == nullptr) return;
  TModulePopupMenuTree* popup = PopupMenuTreeList->GetTree("slice");
  if (popup == nullptr) return;
  const TSliceSelection which = entry->GetTree().GetFocusedCount() > 0
                                    ? TSliceSelection::SelectedOnly
                                    : TSliceSelection::All;
  const TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
  const int32_t owner = GetModuleId();
  // One slice is enough for a mark: of three selected slices, one showing its outbox checks the
  // item. With nothing selected the question goes to the whole tree.
  popup->SetChecked("showoutbox", root.AnyShowsOutbox(which));
  popup->SetChecked("showvertex", root.AnyShowsVertices(which));
  popup->SetChecked("showfilling", root.AnyShowsFilling(which));
  popup->SetChecked("showdirections", root.AnyShowsDirections(which));
  popup->SetEnabled("extended\\cleargrouping", root.AnyGrouped(which), owner);
}
