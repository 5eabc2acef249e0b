// The part commands of the parts workspace: move, turn, scale, mirror, duplicate, invert,
// delete, rename, recolour and the triangle-mesh display of the parts of the active platform.
#include "workspace/Module_Default.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "meshformats/QGM_MeshWriter_AMF.h"
#include "meshformats/QGM_MeshWriter.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/PrefixSuffix.h"
#include "foundation/IntSetRBTree.h"
#include "foundation/UUIDGenerator.h"
#include "foundation/XmlNode.h"
#include "scene/MorlProject.h"
#include "scene/MorlProjectDataHandler.h"
#include "scene/MorlProjectDataHandler_HTML.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QMS_UndoManagerStates.h"
#include "shell/TextInputDialog.h"
#include "shell/ExtensionHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "workspace/KorvaneEngineHandler.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "shell/form_CopyParts.h"
#include "shell/form_Model_Transform.h"
#include "workspace/form_NewMeshExport.h"
#include "workspace/form_SingleMeshExportCheck.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

std::string Tr(const char* key) { return StringResources().GetString(key); }

}  // namespace

// Works out which parts a dialog is about: the selected ones, or the whole platform when nothing
// is selected. With five parts and two selected, count is 2 and name is empty; with one selected,
// count is 1 and name is that part's name. It returns false without touching the outputs when
// there is no tree or no part, so callers must stop on false.
bool TKorvaneModule_Default::ConcernedParts(bool& selectedOnly, int32_t& count, std::string& name,
                                            TOutboxRecord& box) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || tree->GetMeshCount() == 0) return false;
  selectedOnly = tree->CountSelectedMeshes() > 0;
  count = 0;
  name.clear();
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    if (!selectedOnly || tree->GetMesh(i)->Selected) {
      ++count;
      name = tree->GetMesh(i)->Name;
    }
  // The loop leaves the name of the last part it counted, which is meaningful only when it was the
  // sole one.
  if (count != 1) name.clear();
  tree->GetExactOutbox(selectedOnly, box);
  return true;
}

// Runs a dialog, or the PartDialogs.Run hook in its place when one is set. The result is 1 for
// accepted and 2 for anything else; callers go on only when it is 1, so a hook has to return the
// same codes.
int32_t TKorvaneModule_Default::RunPartDialog(QDialog& dialog) {
  if (PartDialogs.Run) return PartDialogs.Run(dialog);
  return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

// The value goes in as the proposed text and comes back as the answer. When the built-in dialog is
// cancelled the value stays as it was and false is returned.
bool TKorvaneModule_Default::AskText(const std::string& title, const std::string& prompt,
                                     std::string& value) {
  if (PartDialogs.InputText) return PartDialogs.InputText(title, prompt, value);
  QString text = QString::fromStdString(value);
  if (!AskTextLine(nullptr, QString::fromStdString(title), QString::fromStdString(prompt), text))
    return false;
  value = text.toStdString();
  return true;
}

bool TKorvaneModule_Default::AskColour(uint32_t& colour) {
  if (PartDialogs.ChooseColour) return PartDialogs.ChooseColour(colour);
  // Colours are stored as 0x00BBGGRR.
  const QColor chosen = QColorDialog::getColor(
      QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  // Qt returns an invalid colour when the dialog is cancelled; the caller's colour is then left
  // alone.
  if (!chosen.isValid()) return false;
  // Red goes into the lowest byte and blue into the third: red 255, green 128, blue 0 gives
  // 0x000080FF. The unpacking above uses the same shifts, so a colour survives the round trip.
  colour = static_cast<uint32_t>(chosen.red()) | static_cast<uint32_t>(chosen.green()) << 8 |
           static_cast<uint32_t>(chosen.blue()) << 16;
  return true;
}

// Shared ending of move, turn and scale. It drops the running interaction, has the view drawn
// again and, as its last step, refills the box from the changed parts. The transform dialogs get
// that box back through their callbacks, so it must be read after the transform.
void TKorvaneModule_Default::RedrawAfterTransform(bool selectedOnly, TOutboxRecord& box) {
  TKorvaneModule_Virtual::ResetInteraction();
  ResetInteraction();
  NeedsRepaint = true;
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
  RefreshSnapInAndFrames(false);
  if (TQGM_MeshTree* tree = GetActiveMeshTree()) tree->GetExactOutbox(selectedOnly, box);
}

// Moves the concerned parts by the vector as one undo step. The change has to lie between
// BeginTransformUndo and FinishTransformUndo, as it does for turning and scaling; these three pass
// 1, 2 and 3 as the kind of step. Without an active tree the box is not written.
void TKorvaneModule_Default::MoveParts(const TMVector& vector, bool selectedOnly,
                                       TOutboxRecord& box) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  BeginTransformUndo(selectedOnly, 1);
  tree->TranslateParts(selectedOnly, vector.GetX(), vector.GetY(), vector.GetZ());
  FinishTransformUndo(selectedOnly);
  RedrawAfterTransform(selectedOnly, box);
}

// Turns the concerned parts about an axis through the centre. The leading index is ignored: axis
// and centre alone define the turn. As the tree turns only selected parts, the others are selected
// for the duration of the call when the whole platform is meant, and released afterwards.
void TKorvaneModule_Default::RotatePartsAboutAxis(int32_t, const TMVector& axis,
                                                  const TMVector& centre, float degrees,
                                                  bool selectedOnly, TOutboxRecord& box) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  BeginTransformUndo(selectedOnly, 2);
  // The tree turns the selected parts only; with none selected every part is concerned.
  std::vector<TQGM_MeshTreeMesh*> unselected;
  if (!selectedOnly)
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
      if (!tree->GetMesh(i)->Selected) {
        unselected.push_back(tree->GetMesh(i));
        tree->GetMesh(i)->Selected = true;
      }
  // The tree takes radians with the opposite sign: 90 degrees is passed as about -1.5708.
  tree->RotateParts(axis, selectedOnly, &centre,
                    -degrees * static_cast<float>(M_PI) / 180.0f);
  for (TQGM_MeshTreeMesh* part : unselected) part->Selected = false;
  // By now the borrowed selection flags are cleared again, and BeginTransformUndo ran before they
  // were set, so both undo calls see the user's own selection.
  FinishTransformUndo(selectedOnly);
  tree->UpdateOutboxes(selectedOnly);
  RedrawAfterTransform(selectedOnly, box);
}

// Scales the concerned parts by one factor per axis, with the centre as the fixed point; factors
// of 1 leave an axis as it is. It follows the same begin, change, finish, redraw order as
// MoveParts.
void TKorvaneModule_Default::ScalePartsAbout(const TMVector& centre, bool selectedOnly, float fx,
                                             float fy, float fz, TOutboxRecord& box) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  BeginTransformUndo(selectedOnly, 3);
  tree->ScaleParts(selectedOnly, &centre, fx, fy, fz);
  FinishTransformUndo(selectedOnly);
  RedrawAfterTransform(selectedOnly, box);
}

// Creates a mirrored part for each concerned part and selects the new parts instead of the
// sources. The axis is 0, 1 or 2; with another value, or without a tree, nothing changes and the
// caller gets a default box. The originals either stay beside their mirror images or are removed
// at the end.
void TKorvaneModule_Default::MirrorParts(int32_t axis, bool removeOriginals, float plane,
                                         bool selectedOnly, TOutboxRecord& box) {
  box = TOutboxRecord{};
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || axis < 0 || axis > 2) return;
  // The sources are listed before any mirroring, because the loop below changes the selection this
  // test reads.
  std::vector<TQGM_MeshTreeMesh*> sources;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    if (!selectedOnly || tree->GetMesh(i)->Selected) sources.push_back(tree->GetMesh(i));
  std::vector<TQGM_MeshTreeMesh*> mirroredParts;
  for (TQGM_MeshTreeMesh* source : sources) {
    source->SetSelected(false);
    TQGM_MeshTreeMesh* mirrored = tree->MirrorPart(source, axis, plane);
    mirrored->SetSelected(true);
    mirroredParts.push_back(mirrored);
  }
  // The undo entry is handed the pointers of both lists, so it is pushed while the sources still
  // belong to their groups. Removing the originals first would break that order.
  PushPartsSwapUndo(sources, mirroredParts, removeOriginals ? 1 : 0, MeshesSwapMirror);
  if (removeOriginals)
    for (TQGM_MeshTreeMesh* source : sources) source->GetOwnerGroup()->RemoveMesh(source);
  tree->RebuildTreeEntry();
  tree->RefreshTreeEntry();
  UpdateEngineModelLists();
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
  RefreshSnapInAndFrames(false);
  // The mirrored parts are now the selection.
  tree->GetExactOutbox(true, box);
}

namespace {

// Copies laid side by side with no gap touch; rounding must not make that an overlap.
constexpr float Touch = 1e-4f;

// Two boxes overlap only when they do so on all three axes by more than Touch. A box ending at x =
// 10 and one starting at 10 are apart, since 10 < 9.9999 fails; one starting at 9.9 overlaps it if
// Y and Z do too.
bool BoxesOverlap(const TOutboxRecord& a, const TOutboxRecord& b) {
  return a.Minimum.x < b.Maximum.x - Touch && b.Minimum.x < a.Maximum.x - Touch &&
         a.Minimum.y < b.Maximum.y - Touch && b.Minimum.y < a.Maximum.y - Touch &&
         a.Minimum.z < b.Maximum.z - Touch && b.Minimum.z < a.Maximum.z - Touch;
}

// A coordinate moved by whole steps, in single precision: the cell checks and the skipping of
// rows must round alike.
float MovedBy(float value, int32_t steps, float step) {
  // Above 16777216 a step count is itself rounded on conversion to float, so neighbouring rows can
  // give the same coordinate. With a positive step the result still never falls as the steps rise,
  // which is what the halving in RowBeyond relies on.
  return value + static_cast<float>(steps) * step;
}

// Shifts the box by the cell's whole steps on each axis. A box from x = 0 to 10 with a step of 13
// lies from 26 to 36 in cell 2. The size is kept up to rounding, because both ends are moved
// separately.
TOutboxRecord MovedBox(const TOutboxRecord& box, const std::array<int32_t, 3>& cell,
                       const float steps[3]) {
  TOutboxRecord moved = box;
  moved.Minimum.x = MovedBy(box.Minimum.x, cell[0], steps[0]);
  moved.Maximum.x = MovedBy(box.Maximum.x, cell[0], steps[0]);
  moved.Minimum.y = MovedBy(box.Minimum.y, cell[1], steps[1]);
  moved.Maximum.y = MovedBy(box.Maximum.y, cell[1], steps[1]);
  moved.Minimum.z = MovedBy(box.Minimum.z, cell[2], steps[2]);
  moved.Maximum.z = MovedBy(box.Maximum.z, cell[2], steps[2]);
  return moved;
}

// Low and High serve the axis in which rows are added, which is Y (1) or Z (2). Any value but 2
// reads Y, so they must not be asked about X.
float Low(const TOutboxRecord& box, int32_t axis) {
  return axis == 2 ? box.Minimum.z : box.Minimum.y;
}

float High(const TOutboxRecord& box, int32_t axis) {
  return axis == 2 ? box.Maximum.z : box.Maximum.y;
}

// Rows are counted in 32 bits: a part reaching farther than this many rows is never got past.
constexpr int32_t LastRow = std::numeric_limits<int32_t>::max();

// The first row after `row` where the box, moved by a positive step along the axis, lies wholly
// beyond the obstacle on that axis; LastRow when none is before it. Moving on can only take the
// box beyond the obstacle, never back, so the rows can be halved.
int32_t RowBeyond(const TOutboxRecord& box, const TOutboxRecord& obstacle, int32_t axis,
                  float step, int32_t row) {
  // Example: with the box's low side at 0, an obstacle ending at 25 and a step of 10, row 2 puts
  // the box at 20, still before 24.9999, while row 3 puts it at 30. Starting from row 0 the answer
  // is 3.
  const float low = Low(box, axis);
  const float end = High(obstacle, axis) - Touch;
  // This is the exact opposite of the matching comparison in BoxesOverlap, with the same Touch and
  // the same rounding. If the two differed, a row could be reported as clear and then still be
  // found taken.
  const auto beyond = [&](int32_t r) { return !(MovedBy(low, r, step) < end); };
  // The addition cannot overflow, because the search in ArrangedCopyCells goes on only while the
  // row is below LastRow.
  int32_t from = row + 1;
  int32_t to = LastRow;
  // Checking the last row first gives the loop its invariant: the row in `to` always lies beyond
  // the obstacle, so from and to meet at the first such row.
  if (!beyond(to)) return LastRow;
  while (from < to) {
    // Halving the distance rather than the sum keeps the arithmetic within 32 bits; with to at
    // LastRow, from + to would overflow.
    const int32_t middle = from + (to - from) / 2;
    if (beyond(middle))
      to = middle;
    else
      from = middle + 1;
  }
  return from;
}

// The box is taken from the mesh under the part's current matrix, so it is in the same platform
// coordinates as the boxes of the copies it is compared with.
TOutboxRecord PartBox(const TQGM_MeshTreeMesh& part) {
  return part.GetMesh()->GetOutbox(&part.Matrix);
}

}  // namespace

// Chooses the grid cells for the copies, counted in steps from the source. Cell 0, 0, 0 is the
// source itself and is never returned. The given grid is filled first, then rows are added: a 3 x
// 2 x 1 grid has five free places, so seven copies without obstacles also use 0, 2, 0 and 1, 2, 0.
// The result can be shorter than asked for when rows cannot be added. copies must be at least 1,
// as a cell is stored before the count is tested.
std::vector<std::array<int32_t, 3>> ArrangedCopyCells(const TOutboxRecord& box,
                                                      const TMVector& step, int32_t nx,
                                                      int32_t ny, int32_t nz, int32_t copies,
                                                      const std::vector<TOutboxRecord>& obstacles) {
  const float steps[3] = {step.GetX(), step.GetY(), step.GetZ()};
  // Tests a cell against the obstacles only, not against the other copies; those are kept apart by
  // the step alone.
  const auto free = [&](const std::array<int32_t, 3>& cell) {
    const TOutboxRecord moved = MovedBox(box, cell, steps);
    for (const TOutboxRecord& obstacle : obstacles)
      if (BoxesOverlap(moved, obstacle)) return false;
    return true;
  };
  // Rows in Y grow the grid, or layers in Z when it has several.
  const int32_t axis = nz > 1 ? 2 : 1;
  int32_t counts[3] = {nx, ny, nz};
  // Calls the action with each cell of the rows fromRow .. toRow - 1 in z, y, x order, but the
  // source's own, until it returns false.
  const auto forCells = [&](int32_t fromRow, int32_t toRow, const auto& action) {
    // Only the growing axis is limited to the requested rows; the other two run over their full
    // counts. With counts 3, 2, 1 growing in Y, rows 2 to 3 visit x = 0, 1, 2 at y = 2, z = 0.
    int32_t ends[3] = {counts[0], counts[1], counts[2]};
    int32_t starts[3] = {0, 0, 0};
    starts[axis] = fromRow;
    ends[axis] = toRow;
    for (int32_t z = starts[2]; z < ends[2]; ++z)
      for (int32_t y = starts[1]; y < ends[1]; ++y)
        for (int32_t x = starts[0]; x < ends[0]; ++x)
          if ((x != 0 || y != 0 || z != 0) && !action(std::array<int32_t, 3>{x, y, z})) return;
  };
  std::vector<std::array<int32_t, 3>> cells;
  const auto walk = [&](int32_t fromRow, int32_t toRow) {
    forCells(fromRow, toRow, [&](const std::array<int32_t, 3>& cell) {
      if (free(cell)) cells.push_back(cell);
      // Returning false ends the walk as soon as enough cells are found, even in the middle of a
      // row.
      return static_cast<int32_t>(cells.size()) < copies;
    });
  };
  // The next row where a cell of this row, wholly taken, can be free: a cell stays taken until
  // it lies beyond every part it overlaps here. The rows skipped hold no free cell, so the cells
  // are those a walk row by row finds, however far a part reaches.
  const auto nextRowWithRoom = [&](int32_t row) {
    // The result is the smallest, over the cells of the row, of the row where that cell is clear
    // of its obstacles. If one cell stays blocked until row 9 and its neighbour until row 7, the
    // search continues at row 7. A row without cells leaves LastRow, which ends the search.
    int32_t next = LastRow;
    forCells(row, row + 1, [&](const std::array<int32_t, 3>& cell) {
      const TOutboxRecord moved = MovedBox(box, cell, steps);
      // A cell may overlap several parts here and is clear only once it is past the farthest of
      // them, hence the maximum.
      int32_t clear = row + 1;
      for (const TOutboxRecord& obstacle : obstacles)
        if (BoxesOverlap(moved, obstacle))
          clear = std::max(clear, RowBeyond(box, obstacle, axis, steps[axis], row));
      next = std::min(next, clear);
      // No cell can be clear before the very next row, so once that row is reached the remaining
      // cells need no check.
      return next > row + 1;
    });
    return next;
  };
  walk(0, counts[axis]);
  // Rows can be added only when the step moves the box forward. A negative gap can cancel the box
  // size, for example size 10 with gap -10; further rows would then lie on top of each other and
  // RowBeyond could not halve them.
  if (steps[axis] > 1e-4f) {
    int32_t row = counts[axis];
    while (row < LastRow && static_cast<int32_t>(cells.size()) < copies) {
      const std::size_t found = cells.size();
      walk(row, row + 1);
      // A row that gave a cell is followed by its neighbour; an empty one is left by a jump.
      // Either way the row number grows, so the loop ends.
      row = cells.size() > found ? row + 1 : nextRowWithRoom(row);
    }
  }
  // The cells found so far are dropped, so the result is not a mixture of both layouts. The inner
  // call gets no obstacles and therefore cannot come back into this branch.
  if (static_cast<int32_t>(cells.size()) < copies && !obstacles.empty()) {
    // No way past the obstacles: the grid's own cells, as a grid without obstacles has them.
    return ArrangedCopyCells(box, step, nx, ny, nz, copies, {});
  }
  return cells;
}

// Copies one part into its own group, giving each copy a numbered name, a colour and, if place is
// set, a cell of the grid. A grid of 1 x 1 x 1 stands for no layout given: a square grid with gaps
// of 3 is then built from the part's own box, replacing the box and spacing passed in. Fewer
// copies than asked for are made when ArrangedCopyCells returns fewer cells. A count of zero or
// less throws before anything is changed.
void TKorvaneModule_Default::DuplicatePart(TQGM_MeshTreeMesh* part, int32_t copies,
                                           TMVector spacing, TOutboxRecord box, int32_t nx,
                                           int32_t ny, int32_t nz, bool place, bool refresh,
                                           const std::vector<TOutboxRecord>* obstacles) {
  if (copies <= 0) throw EKorvane(Tr("EXCEPTION_DEFAULT_INVALIDNUMBER"));
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || part == nullptr) return;
  if (nx == 1 && ny == 1 && nz == 1) {
    // Rounds the root up, counting the source as well. Three copies make four parts: 2 + 0.99999
    // is cut to 2, a 2 x 2 grid. Four copies make five: 2.236 + 0.99999 is cut to 3.
    const int32_t m = static_cast<int32_t>(std::sqrt(static_cast<double>(copies + 1)) + 0.99999);
    nx = ny = m;
    nz = 1;
    spacing = TMVector(3, 3, 0);
    box = part->Outbox;
  }
  // The step from one cell to the next is the size of the box plus the gap, so a box 20 wide with
  // a gap of 3 repeats every 23.
  const float stepX = box.Maximum.x - box.Minimum.x + spacing.GetX();
  const float stepY = box.Maximum.y - box.Minimum.y + spacing.GetY();
  const float stepZ = box.Maximum.z - box.Minimum.z + spacing.GetZ();
  // A caller that wants the copies to be undoable opens a duplicate state beforehand, as
  // ClonePartsWithDialog does. If nothing is pending, or a state of another kind, the cast gives
  // null and the copies are made without being recorded.
  auto* state = dynamic_cast<TQMS_UndoManagerState_MeshDuplicate*>(GetUndoManager()->GetPendingState());
  TQGM_MeshTreeGroup* group = part->GetOwnerGroup();
  std::vector<TOutboxRecord> others;
  // Without a list from the caller, every other part of the platform is an obstacle. The part
  // itself is left out because its cell is not offered to the copies anyway.
  if (place && obstacles == nullptr) {
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
      if (tree->GetMesh(i) != part) others.push_back(PartBox(*tree->GetMesh(i)));
    obstacles = &others;
  }
  const std::vector<TOutboxRecord> none;
  // Copies that are not to be placed stay where the source is, so obstacles are ignored for them
  // and the cells serve only as a count.
  const std::vector<std::array<int32_t, 3>> cells =
      ArrangedCopyCells(box, TMVector(stepX, stepY, stepZ), nx, ny, nz, copies,
                        place ? *obstacles : none);
  int32_t made = 0;
  for (const std::array<int32_t, 3>& cell : cells) {
    // Counted from 1, so the first copy gets number 1 in its name.
    ++made;
    TQGM_MeshTreeMesh* copy = group->CopyPartInto(part, nullptr, false);
    copy->Name = GetPrefixSuffixHandler().MakeNameWithNumber("duplicate", part->Name, made);
    // Spreads the colours over the seven configured defaults: with nine parts in the tree, 9 % 7 +
    // 1 selects part_defaultcolor3.
    copy->Properties.Need<TPropertyEntryColor>()->Value =
        static_cast<uint32_t>(ConfigHandler().GetColorManager().GetColor(
            "part_defaultcolor" + std::to_string(tree->GetMeshCount() % 7 + 1)));
    if (place)
      copy->Translate(static_cast<float>(cell[0]) * stepX, static_cast<float>(cell[1]) * stepY,
                      static_cast<float>(cell[2]) * stepZ);
    // Recorded after the name, colour and position are set, so that the undo state is given the
    // finished copy.
    if (state != nullptr) state->AddPart(*copy);
    GetCurrentEngine()->PartDuplicated(part->GetID(), copy->GetID());
  }
  tree->MarkChanged();
  // A caller that duplicates several parts passes false and refreshes once at the end.
  if (refresh) {
    tree->RebuildTreeEntry();
    ModuleEventHandler().CallSimple("dorender");
    RefreshSnapInAndFrames(false);
    RefreshAfterPartChange();
  }
}

// Moves the one selected part along Z until its lowest point is at height 0. A part starting at z
// = 5 goes down by 5, one reaching to -2 goes up by 2. With no or several parts selected nothing
// happens.
void TKorvaneModule_Default::PutPartOnPlatform() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || tree->GetMeshCount() == 0 || tree->CountSelectedMeshes() != 1) return;
  TOutboxRecord box;
  tree->GetExactOutbox(true, box);
  MoveParts(TMVector(0, 0, -box.Minimum.z), true, box);
}

// Makes an inverted part for each concerned part, in the same way as MirrorParts. Yes replaces the
// originals, No keeps them beside the inverted parts, and any other answer leaves everything
// unchanged.
void TKorvaneModule_Default::InvertSelectedParts() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || tree->GetMeshCount() == 0) return;
  const int32_t answer =
      ShowMessageDialog(Tr("DEFAULT_MESSAGE_REMOVEOLDINVERT"), mtConfirmation, mbYes | mbNo | mbCancel);
  if (answer != mrYes && answer != mrNo) return;
  const bool replace = answer == mrYes;
  const bool selectedOnly = tree->CountSelectedMeshes() > 0;
  std::vector<TQGM_MeshTreeMesh*> sources;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    if (!selectedOnly || tree->GetMesh(i)->Selected) sources.push_back(tree->GetMesh(i));
  std::vector<TQGM_MeshTreeMesh*> invertedParts;
  for (TQGM_MeshTreeMesh* source : sources) {
    source->SetSelected(false);
    TQGM_MeshTreeMesh* inverted = tree->InvertPart(source);
    inverted->SetSelected(true);
    invertedParts.push_back(inverted);
  }
  // Pushed before the removal below, while the sources still belong to their groups.
  PushPartsSwapUndo(sources, invertedParts, replace ? 1 : 0, MeshesSwapInvert);
  if (replace)
    for (TQGM_MeshTreeMesh* source : sources) source->GetOwnerGroup()->RemoveMesh(source);
  tree->RebuildTreeEntry();
  tree->RefreshTreeEntry();
  UpdateEngineModelLists();
  UpdateRenderState();
  RefreshAfterPartChange();
  ModuleEventHandler().CallSimple("dorender");
  RefreshSnapInAndFrames(false);
}

// Deletes the selection after a confirmation. Two or more parts are asked about by number, a
// single one by name, and that one only if it is also the current part. In other cases the message
// stays empty and no question is shown. The refresh at the end runs whatever the answer was.
void TKorvaneModule_Default::DeleteSelectedParts() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  const int32_t selected = tree->CountSelectedMeshes();
  std::string message;
  std::string saveQuestion;
  if (selected >= 2) {
    message = Tr("DEFAULT_MESSAGE_REMOVEMARKEDPARTS");
    // The placeholder is filled by hand, and a translation that lacks it is shown as it is.
    if (const auto at = message.find("%d"); at != std::string::npos)
      message.replace(at, 2, std::to_string(selected));
    saveQuestion = "DEFAULT_MESSAGE_REMOVEMARKEDPARTS_ASKFORSAVING";
  } else if (TQGM_MeshTreeMesh* part = GetCurrentPart(); part != nullptr && part->Selected) {
    message = FormatTranslation("DEFAULT_MESSAGE_REMOVEPART", {part->Name});
    saveQuestion = "DEFAULT_MESSAGE_REMOVEPART_ASKFORSAVING";
  }
  if (!message.empty() && ShowMessageDialog(message, mtConfirmation, mbYes | mbNo) == mrYes) {
    // The offer to save and the undo entry both come before the deletion, while the parts are
    // still in the tree.
    AskToSaveBeforeDeletion(saveQuestion);
    PushPartsDeleteUndo(true);
    tree->GetRootGroup()->DeleteSelected();
  }
  // Option and current part are applied again, since the part they referred to may have just been
  // deleted.
  SetCurrentPartOption(CurrentPartOption);
  FocusCurrentPart(CurrentPart);
  ModuleEventHandler().CallStringValue("activatemodule", "default");
  UpdateEngineModelLists();
  ModuleEventHandler().CallSimple("dorender");
  RefreshSnapInAndFrames(false);
  RefreshAfterPartChange();
}

// Removes the current group after a confirmation. The root group has no parent and so cannot be
// removed this way.
void TKorvaneModule_Default::DeleteCurrentGroup() {
  if (TQGM_MeshTreeGroup* group = GetCurrentGroup(); group != nullptr && group->GetParent() != nullptr)
    if (ShowMessageDialog(Tr("DEFAULT_MESSAGE_REMOVEMARKEDGROUP"), mtConfirmation, mbYes | mbNo) ==
        mrYes) {
      group->GetParent()->RemoveSubgroup(group);
      // The group is gone, so the current group must not keep pointing to it.
      CurrentGroup = 0;
    }
  RefreshMeshTreeEntry();
}

// Unlike DeleteCurrentGroup this calls the group's own Dissolve instead of having the parent
// remove it. The root group is excluded here too, and the current group is reset afterwards for
// the same reason.
void TKorvaneModule_Default::DissolveCurrentGroup() {
  if (TQGM_MeshTreeGroup* group = GetCurrentGroup(); group != nullptr && group->GetParent() != nullptr)
    if (ShowMessageDialog(Tr("DEFAULT_MESSAGE_DISSOLVEMARKEDGROUP"), mtConfirmation,
                          mbYes | mbNo) == mrYes) {
      group->Dissolve(nullptr);
      CurrentGroup = 0;
    }
  RefreshMeshTreeEntry();
}

// Asks for a new name with the present one filled in. Cancelling or confirming the same name
// returns early, so the tree is not marked as changed for nothing.
void TKorvaneModule_Default::RenameCurrentPart() {
  TQGM_MeshTreeMesh* part = GetCurrentPart();
  if (part == nullptr) return;
  std::string name = part->Name;
  if (!AskText(FormatTranslation("DEFAULT_RENAMEPARTS_TITLE", {part->Name}),
               Tr("DEFAULT_RENAMEPARTS_NEWNAME") + ":", name) ||
      name == part->Name)
    return;
  part->Name = name;
  part->GetOwnerGroup()->GetTree()->MarkChanged();
  part->GetOwnerGroup()->GetTree()->RebuildTreeEntry();
  RefreshSnapInAndFrames(false);
}

// Same rule as for parts: the tree is marked as changed only when the name really differs. The
// tree entry is refreshed in every case, even after a cancel.
void TKorvaneModule_Default::RenameCurrentGroup() {
  if (TQGM_MeshTreeGroup* group = GetCurrentGroup()) {
    std::string name = group->Name;
    if (AskText(FormatTranslation("DEFAULT_RENAMEGROUPS_TITLE", {group->Name}),
                Tr("DEFAULT_RENAMEGROUPS_NEWNAME") + ":", name) &&
        name != group->Name) {
      group->Name = name;
      group->GetTree()->MarkChanged();
    }
  }
  RefreshMeshTreeEntry();
}

// Gives the chosen colour to the selected parts, or to the current part alone when none is
// selected. Unlike moving or scaling, an empty selection does not mean the whole platform here.
// The dialog starts from the current part's colour, or from black without one.
void TKorvaneModule_Default::ChangePartColour() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  TQGM_MeshTreeMesh* current = GetCurrentPart();
  uint32_t colour = current != nullptr ? current->GetColor() : 0;
  if (!AskColour(colour)) return;
  const bool selectedOnly = tree->CountSelectedMeshes() > 0;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree->GetMesh(i);
    if (selectedOnly ? part->Selected : part == current)
      part->Properties.Need<TPropertyEntryColor>()->Value = colour;
  }
  tree->MarkChanged();
  NeedsRepaint = true;
  RefreshMeshTreeEntry();
  ModuleEventHandler().CallSimple("dorender");
}

void TKorvaneModule_Default::ChangeGroupColour() {
  TQGM_MeshTreeGroup* group = GetCurrentGroup();
  if (group == nullptr) return;
  uint32_t colour = group->GetColor();
  if (!AskColour(colour)) return;
  auto* entry = group->Properties.Need<TPropertyEntryColor>();
  // A colour entry at level 0 is raised to 1 when a colour is chosen for the group; a higher level
  // is kept.
  if (entry->Level == 0) entry->Level = 1;
  entry->Value = colour;
  group->GetTree()->MarkChanged();
  NeedsRepaint = true;
  RefreshMeshTreeEntry();
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
}

// Each part's display is flipped on its own, not set to a common state: if one of two parts shows
// its triangles, afterwards only the other one does.
void TKorvaneModule_Default::ToggleTriangleMesh() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  const bool selectedOnly = tree->CountSelectedMeshes() > 0;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    if (!selectedOnly || tree->GetMesh(i)->Selected)
      tree->GetMesh(i)->SetShowTriangleMesh(!tree->GetMesh(i)->GetShowTriangleMesh());
  UpdateRenderState();
  ModuleEventHandler().CallSimple("dorender");
}

// The form gets a callback with which it can apply a move while it is still open; the callback
// returns the new box of the parts. Accepting the form then carries out one move with the values
// it holds. The turn, scale and mirror dialogs work the same way.
void TKorvaneModule_Default::ShowTranslateDialog() {
  bool selectedOnly = false;
  int32_t count = 0;
  std::string name;
  TOutboxRecord box{};
  if (!ConcernedParts(selectedOnly, count, name, box)) return;
  TModelTranslateForm form(
      selectedOnly,
      [this](const TMVector& v, bool only) {
        TOutboxRecord result{};
        MoveParts(v, only, result);
        return result;
      },
      name, count, box);
  if (RunPartDialog(form) == 1) MoveParts(form.Translation, selectedOnly, box);
}

void TKorvaneModule_Default::ShowRotateDialog() {
  bool selectedOnly = false;
  int32_t count = 0;
  std::string name;
  TOutboxRecord box{};
  if (!ConcernedParts(selectedOnly, count, name, box)) return;
  TModelRotateForm form(
      selectedOnly,
      [this](int32_t index, const TMVector& axis, const TMVector& centre, float degrees,
             bool only) {
        TOutboxRecord result{};
        RotatePartsAboutAxis(index, axis, centre, degrees, only, result);
        return result;
      },
      name, count, box, false);
  // The axis index is only passed along; RotatePartsAboutAxis works with the axis vector and the
  // centre.
  if (RunPartDialog(form) == 1)
    RotatePartsAboutAxis(form.AxisIndex, form.Axis, form.Centre, form.Angle, selectedOnly, box);
}

void TKorvaneModule_Default::ShowScaleDialog() {
  bool selectedOnly = false;
  int32_t count = 0;
  std::string name;
  TOutboxRecord box{};
  if (!ConcernedParts(selectedOnly, count, name, box)) return;
  TModelScaleForm form(
      selectedOnly,
      [this](const TMVector& centre, bool only, float fx, float fy, float fz) {
        TOutboxRecord result{};
        ScalePartsAbout(centre, only, fx, fy, fz, result);
        return result;
      },
      name, count, box, true, false);
  if (RunPartDialog(form) == 1)
    ScalePartsAbout(form.Centre, selectedOnly, form.Factors[0], form.Factors[1], form.Factors[2],
                    box);
}

// Each call of MirrorParts makes the mirrored parts the selection. A mirroring applied from the
// open form therefore changes which parts a later call limited to the selection works on.
void TKorvaneModule_Default::ShowMirrorDialog() {
  bool selectedOnly = false;
  int32_t count = 0;
  std::string name;
  TOutboxRecord box{};
  if (!ConcernedParts(selectedOnly, count, name, box)) return;
  TModelMirrorForm form(
      selectedOnly,
      [this](int32_t axis, bool remove, bool only, float plane) {
        TOutboxRecord result{};
        MirrorParts(axis, remove, plane, only, result);
        return result;
      },
      name, count, box, true);
  if (RunPartDialog(form) == 1)
    MirrorParts(form.Axis, form.RemoveOriginals, form.Plane, selectedOnly, box);
}

// Copies the selected parts as a block. The count in the form includes the original, so 5 means
// four copies and anything below 2 means nothing to do.
void TKorvaneModule_Default::ClonePartsWithDialog() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr || tree->CountSelectedMeshes() == 0) return;
  TOutboxRecord box{};
  tree->GetExactOutbox(true, box);
  TCopyPartsForm form(!GetCurrentEngine()->AllowsOperation(2), tree->PlatformSizeX,
                      tree->PlatformSizeY, tree->PlatformSizeZ, box);
  if (RunPartDialog(form) != 1 || form.Count < 2) return;
  // Created before the copying, so that DuplicatePart finds it as the pending state and adds its
  // copies to it. It is pushed only after the last copy, which makes the whole command a single
  // undo step.
  auto* state = new TQMS_UndoManagerState_MeshDuplicate(*GetUndoManager());
  // Sources and obstacles are both collected before the first copy is made. Otherwise the copies
  // of one source would stand in the way of the next one's.
  std::vector<TQGM_MeshTreeMesh*> sources;
  // The selection is copied as one block: its copies keep clear of the other parts.
  std::vector<TOutboxRecord> others;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    if (tree->GetMesh(i)->Selected)
      sources.push_back(tree->GetMesh(i));
    else
      others.push_back(PartBox(*tree->GetMesh(i)));
  const TMVector gaps(form.Gaps[0], form.Gaps[1], form.Gaps[2]);
  // With a grid other than 1 x 1 x 1, every source gets the same box, gaps and obstacles and so
  // the same cells, which keeps the arrangement of the block in each copy. The box is that of the
  // whole selection, not of the single part.
  for (TQGM_MeshTreeMesh* source : sources)
    DuplicatePart(source, form.Count - 1, gaps, box, form.Rows[0], form.Rows[1], form.Rows[2],
                  form.Arrange, false, &others);
  // DuplicatePart was told not to refresh, so this is done once here for all sources.
  tree->RebuildTreeEntry();
  ModuleEventHandler().CallSimple("dorender");
  RefreshSnapInAndFrames(false);
  RefreshAfterPartChange();
  state->Push();
  ModuleEventHandler().CallSimple("korvane_updateundomenu");
}

// ---------------------------------------------------------------------------------------------
// Export.

std::string TKorvaneModule_Default::ExportFileName(const std::string& partName) {
  // A slash or backslash in a part name would be read as a folder in a path: "arm/left" becomes
  // "arm_left".
  std::string name = partName;
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  return name;
}

// With more than one part selected, the export form handles them. Otherwise the current part is
// exported, whether it is selected or not, and an exception tells the user when there is none.
void TKorvaneModule_Default::ExportParts(int32_t writerId) {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  if (tree->CountSelectedMeshes() > 1) {
    // Several parts: a file per part, named after it, in the chosen format.
    std::vector<TNewMeshExportPart> parts;
    for (int32_t i = 0; i < tree->GetMeshCount(); ++i) {
      TQGM_MeshTreeMesh* part = tree->GetMesh(i);
      if (part->Selected)
        parts.push_back({part->Name, part->GetMesh(), part->Matrix});
    }
    TNewMeshExportForm form(std::move(parts), writerId);
    RunPartDialog(form);
    ModuleEventHandler().CallSimple("dorender");
    return;
  }
  TModuleOptionMeshContainer container;
  std::string name;
  if (TQGM_MeshTreeMesh* part = GetCurrentPart()) {
    container.AddMesh(part->GetUUID(), *part->GetMeshEntry(),
                      part->Matrix);
    name = part->Name;
  }
  if (container.GetCount() == 0) throw EKorvane(Tr("DEFAULT_MESHEXPORTFORM_NOFILESTOEXPORT"));
  ExportSingleMesh(container, writerId, name);
}

// Writes the meshes of the container to one file in the given format. It asks for the file name,
// merges the meshes, lets the user check problems in formats that support several meshes, and then
// writes. Cancelling either dialog ends it before the output file is opened.
void TKorvaneModule_Default::ExportSingleMesh(TModuleOptionMeshContainer& container,
                                              int32_t writerId, const std::string& name) {
  // Looked up first, so that an unknown format fails before the user is asked for a name.
  const TQGM_MeshWriterClass* writerClass = MeshWriterRegistry().FindByWriterID(writerId);
  if (writerClass == nullptr) throw EKorvane("unknown export type!");
  const std::string title = FormatTranslation("DEFAULT_EXPORTPARTDIALOG_TITLE", {name});
  std::string fileName = ExportFileName(name);
  // The hook receives the proposed name in fileName and puts the chosen one there; false means
  // cancelled.
  if (PartDialogs.SaveFileName) {
    if (!PartDialogs.SaveFileName(title, writerClass->Extension, fileName)) return;
  } else {
    std::string filter;
    ExtensionHandler().GetExtensionFilter(writerClass->Extension, filter);
    QFileDialog dialog(nullptr, QString::fromStdString(title), QString(),
                       QString::fromStdString(QtFileFilter(filter)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(writerClass->Extension);
    dialog.selectFile(QString::fromStdString(fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    fileName = dialog.selectedFiles().front().toStdString();
  }
  auto mesh = std::make_unique<TQGM_Mesh_Advanced>();
  container.MergeIntoMesh(*mesh);
  if (writerClass->SupportsMultipleMeshes) {
    mesh->MergeDuplicateNodes();
    // Both numbers are needed for the check form; it is skipped only when neither finds anything.
    const int32_t edges = mesh->MarkDuplicateEdges();
    const int32_t faces = mesh->MarkFacesAtZeroLengthEdges();
    if (edges >= 1 || faces >= 1) {
      QString word = QString(writerClass->Extension).toUpper();
      // The form takes over the mesh, so the pointer here is empty until TakeRepairedMesh gives a
      // mesh back. Nothing between may use it.
      TSingleMeshExportCheckForm check(word.toStdString(), std::move(mesh));
      check.SetDegenerateFaceCount(faces);
      check.SetNonManifoldEdgeCount(edges);
      if (RunPartDialog(check) != 1) {
        ModuleEventHandler().CallSimple("dorender");
        return;
      }
      mesh = check.TakeRepairedMesh();
    }
  }
  TProgressHandler progress([this](int32_t code, const std::string& text) { SetStatus(code, text); });
  const std::filesystem::path target(fileName);
  std::unique_ptr<TQGM_MeshWriter> writer =
      writerClass->Create(*new TReplacingFileStream(fileName), true, true, name,
                          target.parent_path().string());
  // Set before the header is written, so that it applies to the whole file. Without a configured
  // value the AMF output is compressed.
  if (auto* amf = dynamic_cast<TQGM_MeshWriter_AMF*>(writer.get()))
    amf->Compress = ConfigHandler().GetBoolDefault("meshexport", "amf_savecompressed", true);
  // The order is fixed: header, mesh, footer, then finish. If one of the steps throws, finish is
  // not reached.
  writer->WriteHeader();
  writer->WriteMesh(*mesh, nullptr, &progress);
  writer->WriteFooter(&progress);
  writer->finish();
  progress.Reset();
  ModuleEventHandler().CallSimple("dorender");
}

// ---------------------------------------------------------------------------------------------
// Project data.

void TKorvaneModule_Default::SaveToProject(TMorlProject* project, TXMLNode* node) {
  if (node == nullptr) return;
  // The state of the tree view is stored first, so that it is up to date when the trees are
  // written.
  StoreTreeView();
  TQGM_MeshTree* active = GetActiveMeshTree();
  MeshTreeHandler().SaveToXML(*node->GetOrAddChild("meshtrees"), project,
                              active != nullptr ? &active->AssociatedUUID : nullptr);
  // The engines share this one node and are all given the active tree, which may be null.
  TXMLNode* engines = node->GetOrAddChild("engines");
  TKorvaneEngineHandler& handler = KorvaneEngineHandler();
  for (int32_t i = 0; i < handler.GetEngineCount(); ++i)
    handler.GetEngine(i)->SaveToXML(*engines, active);
}

// Rebuilds the workspace from a project; a null node means there is no stored data, and the steps
// after loading still run. The order matters: trees first, then the tree view, then the engines,
// which are given the active tree, and finally menus, frames and zoom.
void TKorvaneModule_Default::LoadFromProject(TMorlProject* project, TXMLNode* node) {
  TQGM_MeshTreeHandler& trees = MeshTreeHandler();
  if (node != nullptr) {
    // Several trees under "meshtrees" take precedence. Only without them is a single tree read
    // from "parts", with an optional "slide" node beside it.
    if (const TXMLNode* meshTrees = node->FindChild("meshtrees", false)) {
      trees.LoadFromXML(*meshTrees, project, nullptr);
    } else if (const TXMLNode* parts = node->FindChild("parts", false)) {
      trees.LoadSingleTreeFromXML(*parts, node->FindChild("slide", false), project);
    }
  }
  TQGM_MeshTree* tree = trees.AddTree(nullptr);
  // A tree that already has an entry in the view only needs it rebuilt. Otherwise a section is
  // created for it, provided there is a view to put it in.
  if (tree->GetTreeEntry() != nullptr) {
    tree->RebuildTreeEntry();
  } else if (ModelTreeHandler != nullptr) {
    ModelTreeHandler->AddEntry(
        new TKorvaneTreeEntry_Section_QGM_Meshes(ModelTreeHandler, false, "", tree), nullptr);
    tree->RebuildTreeEntry();
  }
  AddFurtherTreeSections();
  RestoreTreeView();
  // 0 stands for a project not held in an HTML container, 1 for an HTML project and 2 for a locked
  // one. The reset is needed because the value of the project opened before would otherwise
  // remain.
  WebProjectDisplayMode = 0;
  if (project != nullptr)
    if (const auto* web = dynamic_cast<const TMorlProjectDataHandler_HTML*>(&project->GetContainer()))
      WebProjectDisplayMode = web->Locked ? 2 : 1;
  TKorvaneEngineHandler& engines = KorvaneEngineHandler();
  if (node != nullptr)
    if (const TXMLNode* engineNode = node->FindChild("engines", false))
      for (int32_t i = 0; i < engines.GetEngineCount(); ++i)
        engines.GetEngine(i)->LoadFromXML(*engineNode, GetActiveMeshTree());
  // This runs for every engine after its data is loaded, and also when the project has no engine
  // data, so none keeps the state of the previous project.
  for (int32_t i = 0; i < engines.GetEngineCount(); ++i) {
    engines.GetEngine(i)->SetTreeHandler(&trees);
    engines.GetEngine(i)->ProjectReset();
  }
  ApplyPlatformSettingsToDefaultTree();
  RefreshSnapInAndFrames(false);
  RefreshAfterPartChange();
  // The parts the project had selected are selected again: the entries that act on them follow
  // now, not at the next click on a row (the workspace may be active already and not activated
  // again).
  UpdateMainMenuStates();
  ShowEngineFrame();
  // An opened project is shown fitted to its parts, as "Zoom > Models" fits them (to everything
  // when it has none).
  ZoomToKind(0);
}

void TKorvaneModule_Default::AddProjectDescription(std::vector<std::string>& lines) {
  MeshTreeHandler().CollectOptionDescriptions(lines);
}

// Saves the active platform alone as a new project file, with just the meshes its parts use.
// Cancelling the file dialog leaves everything as it was.
void TKorvaneModule_Default::ExportPlatformAsProject() {
  TQGM_MeshTree* tree = GetActiveMeshTree();
  if (tree == nullptr) return;
  std::string fileName;
  if (PartDialogs.SaveFileName) {
    if (!PartDialogs.SaveFileName("", "morlproject", fileName)) return;
  } else {
    std::string filter;
    ExtensionHandler().GetExtensionFilter("morlproject", filter);
    QFileDialog dialog(nullptr, QString(), QString(), QString::fromStdString(QtFileFilter(filter)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("morlproject");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    fileName = dialog.selectedFiles().front().toStdString();
  }
  std::string extension = std::filesystem::path(fileName).extension().string();
  // The comparison ignores case, so "a.MORLPROJECT" is kept, while "a" and "a.zip" become
  // "a.morlproject" and "a.zip.morlproject". The character is taken as unsigned because tolower is
  // undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".morlproject") fileName += ".morlproject";
  auto project = TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateNew(fileName, 2));
  // The textures, meshes and XML data are written between BeginUpdate and EndUpdate, and finish
  // follows only after the update is closed.
  project->GetContainer().BeginUpdate();
  // A set, because several parts can share a mesh entry; its id is then passed to SaveMeshes only
  // once.
  TIntSet meshes;
  for (int32_t i = 0; i < tree->GetMeshCount(); ++i)
    meshes.Insert(tree->GetMesh(i)->GetMeshEntry()->InternalId);
  project->SaveTextures();
  project->SaveMeshes(&meshes);
  TXMLFile document(true);
  TXMLNode* node = document.Root->AddChild("meshtrees")->AddChild("tree");
  const TUUID associated = TUUID::CreateFromString("0");
  tree->SaveToXML(*node, project.get(), &associated);
  // The exported tree is the only one in the file, so it is marked as the default.
  node->WriteInteger("isdefault", 1);
  project->SaveXMLData(document);
  project->GetContainer().EndUpdate();
  // The target is replaced only by the complete project.
  project->finish();
}
