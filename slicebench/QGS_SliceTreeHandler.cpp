// The slice trees, their walks and the process-wide handler.
#include "slicebench/QGS_SliceTreeHandler.h"

#include "foundation/Config.h"
#include "foundation/CrashLogger.h"
#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "shell/KorvaneTree.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"
#include "view/ViewPort.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Stands for "nothing to hit": returned by a slice without a drawing and by a search that found no
// candidate. FindNearestSlice starts from it, so real distances have to lie well below it.
constexpr float NoDistance = 100000000.0f;
constexpr int32_t LogCategoryGeneral = 4096;

// Shared by the slices of all trees and never reset here. Each constructed slice advances it,
// including those made as copies or from records.
int32_t DefaultColorCounter = 0;

// Takes the pointer by reference so that the owner's field becomes null even when the removal
// throws. Destructors call this, so standard exceptions are logged instead of passed on. An entry
// that has no handler is simply forgotten.
void RemoveTreeEntry(TKorvaneTreeEntry*& entry) {
  try {
    if (entry != nullptr && entry->GetHandler() != nullptr)
      entry->GetHandler()->RemoveEntry(entry);
  } catch (const std::exception& error) {
    LogException(error, LogCategoryGeneral, 3);
  }
  entry = nullptr;
}

bool Wanted(const TQGS_SliceTreeSlice& slice, TSliceSelection which) {
  return which == TSliceSelection::All || slice.Selected;
}

// Hands the ownership of one item from the list to the caller. Only addresses are compared, and an
// item that is not in the list gives null and leaves the list as it was. A caller that drops the
// result destroys the item.
template <class TItem>
std::unique_ptr<TItem> TakeOut(std::vector<std::unique_ptr<TItem>>& list, const TItem* item) {
  const auto found = std::find_if(list.begin(), list.end(),
                                  [item](const auto& p) { return p.get() == item; });
  if (found == list.end()) return nullptr;
  std::unique_ptr<TItem> taken = std::move(*found);
  list.erase(found);
  return taken;
}

// Rounded to a whole pixel; a point far off any screen (a huge stored move or scale) clamps
// to the integer range instead of overflowing it.
int32_t ToPixel(float value) {
  // The work is done in double because float cannot hold the largest 32-bit integer: 2147483647
  // would become 2147483648 and overflow the cast. With the usual rounding mode halves go to the
  // even number, so 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(static_cast<double>(value));
  // NaN passes through clamp unchanged, and casting it to an integer is undefined.
  if (std::isnan(rounded)) return 0;
  return static_cast<int32_t>(std::clamp<double>(rounded, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

// Pascal's "%e": 15 significant digits, E, sign, three exponent digits.
std::string ScientificText(float value) { return FloatToStrExponent(value, 15); }

}  // namespace

// ---- slices ---------------------------------------------------------------------------------

TQGS_SliceTreeSlice::TQGS_SliceTreeSlice(TQGS_SliceTreeGroup* parent, TQGS_SliceManagerEntry& entry)
    : Color(NextDefaultColor()),
      Parent(parent),
      ID(TInternalIDGenerator::NewID()),
      Entry(entry),
      Drawing(std::make_unique<TQGS_GLSlice>()),
      Position(std::make_unique<TQGS_Position>()),
      LayerMap(TQGS_LayerMap::CreateFromSliceFile(entry.GetSliceFile(), QGS_LAYERMAP_ZUNIT,
                                                  nullptr)) {
  // Comes after all members are built: if one of them throws, the destructor does not run and no
  // reference is left behind. The destructor gives this reference back.
  Entry.AddRef();
}

// The copy shares the manager entry but holds its own reference to it. It gets a new id, its own
// layer map and a fresh drawing, so it has no layer to show until ShowLayer runs for it.
std::unique_ptr<TQGS_SliceTreeSlice> TQGS_SliceTreeSlice::CreateCopy(
    TQGS_SliceTreeGroup* parent, const TQGS_SliceTreeSlice& source, const std::string& suffix) {
  auto slice = std::make_unique<TQGS_SliceTreeSlice>(parent, source.Entry);
  slice->Name = source.Name + suffix;
  slice->Visible = source.Visible;
  slice->Selected = source.Selected;
  slice->ShowOutbox = source.ShowOutbox;
  slice->ShowVertices = source.ShowVertices;
  slice->ShowFilling = source.ShowFilling;
  slice->ShowDirections = source.ShowDirections;
  // Replaces the default colour the constructor took; the colour counter has moved on by one all
  // the same.
  slice->Color = source.Color;
  slice->Position->Assign(source.Position.get());
  return slice;
}

std::unique_ptr<TQGS_SliceTreeSlice> TQGS_SliceTreeSlice::CreateFromRecord(
    TQGS_SliceTreeGroup* parent, const TQGS_SliceTreeSliceRecord& record) {
  // The record's entry must not be null. The group's CreateFromRecord tests this before it calls
  // here.
  auto slice = std::make_unique<TQGS_SliceTreeSlice>(parent, *record.Entry);
  slice->Name = record.Name;
  slice->Visible = record.Visible;
  slice->Selected = record.Selected;
  // Colour and position are optional in the record; without them the constructor's default colour
  // and initial position remain.
  if (record.Color) slice->Color = *record.Color;
  if (record.Position) slice->Position->Assign(&*record.Position);
  return slice;
}

TQGS_SliceTreeSlice::~TQGS_SliceTreeSlice() {
  // The displayed tree entry goes first, while the slice it stands for is still whole.
  DetachTreeEntry();
  try {
    // Pairs with the AddRef in the constructor. A failure is logged because an exception must not
    // leave a destructor.
    Entry.Release();
  } catch (const std::exception& error) {
    LogException(error, LogCategoryGeneral, 3);
  }
}

int32_t TQGS_SliceTreeSlice::NextDefaultColor() {
  // Cycles through eight configured colours: counter 0 gives slice_defaultcolor1, 7 gives
  // slice_defaultcolor8, and 8 starts again at slice_defaultcolor1.
  const std::string name = "slice_defaultcolor" + std::to_string(DefaultColorCounter % 8 + 1);
  ++DefaultColorCounter;
  return ConfigHandler().GetColorManager().GetColor(name);
}

int32_t TQGS_SliceTreeSlice::GetDefaultColorCounter() { return DefaultColorCounter; }

void TQGS_SliceTreeSlice::DetachTreeEntry() { RemoveTreeEntry(TreeEntry); }

void TQGS_SliceTreeSlice::MoveToGroup(TQGS_SliceTreeGroup& group) {
  // Keeps the slice alive while it is in neither list; without it, taking the slice out of the old
  // group would destroy the object whose method is running.
  std::unique_ptr<TQGS_SliceTreeSlice> self;
  if (Parent != nullptr) self = TakeOut(Parent->Slices, this);
  // A slice without a parent, or one its parent does not list, stays where it is and keeps its
  // tree entry.
  if (self == nullptr) return;
  // The displayed entry belongs to the old place in the tree, so it is dropped before the parent
  // changes. No new one is made here.
  DetachTreeEntry();
  Parent = &group;
  group.Slices.push_back(std::move(self));
}

void TQGS_SliceTreeSlice::SaveToXML(TXMLNode& node) const {
  node.WriteString("name", Name, false);
  node.WriteString("entryuuid", Entry.GetUUID().ToString(), false);
  // The two flags are written as empty child nodes: the node's presence means true, its absence
  // false.
  if (Visible) node.AddChild("visible");
  if (Selected) node.AddChild("focused");
  TXMLNode* position = node.AddChild("sliceposition");
  position->WriteInteger("color", Color);
  Position->SaveToXMLText(*position);
  Position->SaveToXML(*position->AddChild("positionv5"));
  // This is the box in tree coordinates, with the position already applied. It is written as six
  // numbers, minimum x, y, z and then maximum x, y, z, each followed by a space.
  const TOutboxRecord box = GetOutbox();
  std::string text;
  for (const float v : {box.Minimum.x, box.Minimum.y, box.Minimum.z, box.Maximum.x, box.Maximum.y,
                        box.Maximum.z})
    text += ScientificText(v) + " ";
  position->WriteString("outbox", text, false);
}

void TQGS_SliceTreeSlice::LoadLayer(int32_t index, TQGS_Slice& target, bool processed,
                                    TProgressHandler* progress, void* owner) const {
  TQGS_SliceFile& file = Entry.GetSliceFile();
  // An index outside the file's layers is no error: the target is left as the caller passed it.
  if (index < 0 || index >= file.GetLayerCount()) return;
  // Lives on the stack, so progress and owner are available to the load only for the length of
  // this call.
  TQGS_CalculationState state;
  state.Progress = progress;
  state.Owner = owner;
  file.LoadSlice(index, target, processed, Position.get(), &state);
}

void TQGS_SliceTreeSlice::ShowLayer(int32_t index, bool force, bool processed,
                                    TProgressHandler* progress, void* owner) {
  // Compares only the layer index. A changed position, filling or processed flag does not by
  // itself cause a reload, so callers force it or invalidate the drawing first.
  if (Drawing->GetLayerID() == index && !force) return;
  // For an index outside the file this stays as constructed and is still handed to the drawing, so
  // a height where the slice has no layer does not go on using the previous layer's data.
  TQGS_Slice layer;
  LoadLayer(index, layer, processed, progress, owner);
  Drawing->SetSlice(index, &layer, ShowFilling);
}

void TQGS_SliceTreeSlice::ShowLayerAtZ(bool force, bool processed, float z,
                                       TProgressHandler* progress, void* owner) {
  ShowLayer(GetLayerIndexAtZ(z), force, processed, progress, owner);
}

int32_t TQGS_SliceTreeSlice::GetLayerIndexAtZ(float z) const {
  // The layer map is in the file's own heights, while z is a height in the tree, so the position
  // is undone first. With a position that only doubles heights, z 10 looks for file height 5.
  return LayerMap->FindLayer(Position->InverseTransformZ(z));
}

void TQGS_SliceTreeSlice::Draw(const TQGS_Position* interaction, float fraction) const {
  if (!Visible) return;
  // The box passed here is in file coordinates, with the position handed over beside it. GetOutbox
  // would have the position applied already.
  Drawing->Draw(Color, Selected, fraction, ShowDirections, interaction,
                Entry.GetSliceFile().GetOutbox(), Position.get(), ShowFilling, ShowOutbox,
                ShowVertices);
}

float TQGS_SliceTreeSlice::GetDistance(float x, float y) const {
  // Measured against the layer the drawing holds at the moment, not against the whole slice file.
  return Drawing == nullptr ? NoDistance : Drawing->GetDistance(ShowFilling, x, y);
}

TQGS_LayerStatistics TQGS_SliceTreeSlice::GetLayerStatistics() const {
  // The figures belong to the layer last put into the drawing, so ShowLayer has to run before they
  // say anything about a given height.
  return {Drawing->GetArea(), Drawing->GetContourLength(), Drawing->GetHatchLength()};
}

TOutboxRecord TQGS_SliceTreeSlice::GetOutbox() const {
  TQGS_SliceFile& file = Entry.GetSliceFile();
  TOutboxRecord box = file.GetOutbox();
  const int32_t count = file.GetLayerCount();
  // The file's box is widened to take in the first and last layer heights, for example from z 0.1
  // to 9.9 out to 0 to 10 when the layers run from 0 to 10. It never shrinks, and layers in
  // descending order leave it alone.
  if (count > 0) {
    const float z0 = file.GetLayerZ(0), z1 = file.GetLayerZ(count - 1);
    if (z0 <= z1) {
      if (z0 < box.Minimum.z) box.Minimum.z = z0;
      if (z1 > box.Maximum.z) box.Maximum.z = z1;
    }
  }
  // The widening above is in file coordinates, so the position is applied last, to the finished
  // box.
  return Position->TransformOutbox(box);
}

void TQGS_SliceTreeSlice::RotateAround(const TVector3f& centre, float angle) {
  // The turn is about a vertical axis through the centre, so the centre's z is not used. Mind the
  // order of arguments: the angle comes first here.
  Position->RotateAround(angle, centre.x, centre.y);
}

void TQGS_SliceTreeSlice::ScaleAround(const TVector3f& centre, float xyFactor, float zFactor) {
  Position->ScaleAround(xyFactor, zFactor, centre.x, centre.y, centre.z);
}

// ---- groups: structure ----------------------------------------------------------------------

TQGS_SliceTreeGroup::TQGS_SliceTreeGroup(TQGS_SliceTree& tree, TQGS_SliceTreeGroup* parent,
                                         std::string name)
    : Name(std::move(name)), ID(TInternalIDGenerator::NewID()), Tree(tree), Parent(parent) {}

TQGS_SliceTreeGroup::~TQGS_SliceTreeGroup() {
  // Children are destroyed before this group's own tree entry is removed, because each of them
  // takes its entry out of the displayed tree in its destructor. Left to the members' own
  // destruction, they would go after their parent's entry.
  Groups.clear();
  Slices.clear();
  DetachTreeEntry();
}

std::unique_ptr<TQGS_SliceTreeGroup> TQGS_SliceTreeGroup::CreateFromRecord(
    TQGS_SliceTree& tree, const TQGS_SliceTreeGroupRecord& record, TQGS_SliceTreeGroup* parent,
    std::vector<std::string>* missing) {
  // The group has to exist before its children, which are given its address as their parent. That
  // address stays the same when the finished group is moved into a list.
  auto group = std::make_unique<TQGS_SliceTreeGroup>(tree, parent, record.Name);
  for (const TQGS_SliceTreeChildRecord& child : record.Children) {
    if (child.Group) {
      // Subgroups and slices go into separate lists: the order within each kind is kept, but not
      // how the two kinds were mixed in the record.
      group->Groups.push_back(CreateFromRecord(tree, *child.Group, group.get(), missing));
    } else if (child.Slice.Entry != nullptr) {
      group->Slices.push_back(TQGS_SliceTreeSlice::CreateFromRecord(group.get(), child.Slice));
    } else if (missing != nullptr) {
      // A slice whose record has no manager entry is left out and reported by name if the caller
      // asked for that; the rest of the tree still loads.
      missing->push_back(child.Slice.Name);
    }
  }
  return group;
}

TQGS_SliceTreeGroup* TQGS_SliceTreeGroup::AddGroup(const std::string& name) {
  Groups.push_back(std::make_unique<TQGS_SliceTreeGroup>(Tree, this, name));
  // The group owns what it returns. The pointer survives later additions, because the list holds
  // pointers and not the groups themselves.
  return Groups.back().get();
}

TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::AddSlice(const std::string& name,
                                                   TQGS_SliceManagerEntry& entry,
                                                   const TQGS_Position* position) {
  auto slice = std::make_unique<TQGS_SliceTreeSlice>(this, entry);
  slice->Name = name;
  // A null position keeps the one the constructor made. The slice is completed before it joins the
  // list, so a failure up to here leaves the group unchanged.
  if (position != nullptr) slice->Position->Assign(position);
  Slices.push_back(std::move(slice));
  return Slices.back().get();
}

TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::AddSliceCopy(const TQGS_SliceTreeSlice& source,
                                                       const std::string& suffix) {
  Slices.push_back(TQGS_SliceTreeSlice::CreateCopy(this, source, suffix));
  return Slices.back().get();
}

TQGS_SliceTreeGroup* TQGS_SliceTreeGroup::AddGroupCopy(const TQGS_SliceTreeGroup& source,
                                                       const std::string& suffix) {
  // Groups keep their name; the suffix is added only to the slices inside them.
  TQGS_SliceTreeGroup* copy = AddGroup(source.Name);
  // The subgroups the source held before the copy began: a group copied into itself does not
  // copy its own copy.
  std::vector<const TQGS_SliceTreeGroup*> subgroups;
  for (const auto& group : source.Groups) subgroups.push_back(group.get());
  for (const TQGS_SliceTreeGroup* group : subgroups)
    if (group != copy) copy->AddGroupCopy(*group, suffix);
  // The copies go into the new group, never into the source's own list, so this list does not grow
  // while it is walked.
  for (const auto& slice : source.Slices) copy->AddSliceCopy(*slice, suffix);
  return copy;
}

// The result of TakeOut is dropped, which destroys the slice; pointers to it are dead afterwards.
// Only this group's own list is searched, not its subgroups.
void TQGS_SliceTreeGroup::RemoveSlice(TQGS_SliceTreeSlice* slice) { TakeOut(Slices, slice); }

// Destroys the subgroup with everything below it. As with slices, a group that is not a direct
// child is ignored.
void TQGS_SliceTreeGroup::RemoveGroup(TQGS_SliceTreeGroup* group) { TakeOut(Groups, group); }

TQGS_SliceTreeGroup* TQGS_SliceTreeGroup::FindGroupByID(int32_t id) {
  // The group itself counts, so a search from the root also finds the root. Slices take their ids
  // from the same generator, but a slice id never matches here because only groups are compared.
  if (ID == id) return this;
  for (const auto& group : Groups)
    if (TQGS_SliceTreeGroup* found = group->FindGroupByID(id)) return found;
  return nullptr;
}

TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::FindSliceByID(int32_t id) const {
  for (const auto& slice : Slices)
    if (slice->GetID() == id) return slice.get();
  for (const auto& group : Groups)
    if (TQGS_SliceTreeSlice* found = group->FindSliceByID(id)) return found;
  return nullptr;
}

bool TQGS_SliceTreeGroup::IsSelfOrDescendantOf(const TQGS_SliceTreeGroup& group) const {
  // Follows the parent links up to the root, whose parent is null. A group counts as its own
  // descendant, which is what the move checks need.
  for (const TQGS_SliceTreeGroup* g = this; g != nullptr; g = g->Parent)
    if (g == &group) return true;
  return false;
}

void TQGS_SliceTreeGroup::MoveSliceHere(int32_t sliceID) {
  // The search starts at the root, so the slice may come from anywhere in this tree. An id from
  // another tree finds nothing; the handler's MoveSliceToGroup covers that case.
  if (TQGS_SliceTreeSlice* slice = Tree.GetRootGroup().FindSliceByID(sliceID))
    slice->MoveToGroup(*this);
}

void TQGS_SliceTreeGroup::MoveGroupHere(int32_t groupID) {
  TQGS_SliceTreeGroup* group = Tree.GetRootGroup().FindGroupByID(groupID);
  // Dropping a group on itself or somewhere below itself is quietly ignored here, while MoveTo
  // throws. This also covers the root, since every group of the tree descends from it.
  if (group == nullptr || IsSelfOrDescendantOf(*group)) return;
  group->MoveTo(*this);
}

void TQGS_SliceTreeGroup::MoveTo(TQGS_SliceTreeGroup& newParent) {
  // Without this test the group would become its own ancestor, and the whole branch would be cut
  // off from the root. The new parent must also belong to the same tree, because the tree
  // reference is not changed by a move.
  if (newParent.IsSelfOrDescendantOf(*this))
    throw EKorvane(StringResources().GetString("SLICETREE_EXCEPTION_INVALIDDRAG"));
  if (Parent == nullptr) return;
  // As with slices, the local pointer keeps the group alive between leaving one list and joining
  // the other.
  std::unique_ptr<TQGS_SliceTreeGroup> self = TakeOut(Parent->Groups, this);
  if (self == nullptr) return;
  DetachTreeEntry();
  Parent = &newParent;
  newParent.Groups.push_back(std::move(self));
}

void TQGS_SliceTreeGroup::RemoveEmptyGroups() {
  // Runs backwards so that erasing an element does not shift those still to be visited.
  for (auto i = static_cast<int32_t>(Groups.size()) - 1; i >= 0; --i) {
    // The subgroup is cleaned before it is tested, so a group that held nothing but empty groups
    // goes as well. The group this is called on stays, even if it ends up empty.
    Groups[i]->RemoveEmptyGroups();
    if (Groups[i]->Groups.empty() && Groups[i]->Slices.empty())
      Groups.erase(Groups.begin() + i);
  }
}

void TQGS_SliceTreeGroup::RemoveFocusedSlices() {
  // Backwards for the same reason as in RemoveEmptyGroups. Groups that lose their last slice
  // remain until RemoveEmptyGroups is called.
  for (auto i = static_cast<int32_t>(Slices.size()) - 1; i >= 0; --i)
    if (Slices[i]->Selected) Slices.erase(Slices.begin() + i);
  for (const auto& group : Groups) group->RemoveFocusedSlices();
}

void TQGS_SliceTreeGroup::DetachTreeEntry() { RemoveTreeEntry(TreeEntry); }

void TQGS_SliceTreeGroup::SaveToXML(TXMLNode& node) const {
  node.WriteString("name", Name, false);
  for (const auto& group : Groups) group->SaveToXML(*node.AddChild("slicetreegroup"));
  for (const auto& slice : Slices) slice->SaveToXML(*node.AddChild("slicetreefile"));
}

// ---- groups: walks --------------------------------------------------------------------------

// Own slices first, then the subgroups: the order of the walks that change slices.
template <class F>
void TQGS_SliceTreeGroup::ForEachSlice(TSliceSelection which, F&& action) {
  // The action may change a slice but must not add, remove or move slices, since the lists are
  // being iterated. The same action object is passed down to the subgroups, so any state it
  // captures covers the whole branch.
  for (const auto& slice : Slices)
    if (Wanted(*slice, which)) action(*slice);
  for (const auto& group : Groups) group->ForEachSlice(which, action);
}

template <class F>
bool TQGS_SliceTreeGroup::AnySlice(TSliceSelection which, F&& test) const {
  // Stops at the first slice that passes the test; a branch without wanted slices gives false.
  for (const auto& slice : Slices)
    if (Wanted(*slice, which) && test(*slice)) return true;
  for (const auto& group : Groups)
    if (group->AnySlice(which, test)) return true;
  return false;
}

int32_t TQGS_SliceTreeGroup::CountSlices() const {
  auto count = static_cast<int32_t>(Slices.size());
  for (const auto& group : Groups) count += group->CountSlices();
  return count;
}

int32_t TQGS_SliceTreeGroup::CountFocused() const {
  int32_t count = 0;
  for (const auto& slice : Slices) count += slice->Selected ? 1 : 0;
  for (const auto& group : Groups) count += group->CountFocused();
  return count;
}

void TQGS_SliceTreeGroup::CollectSlices(std::vector<TQGS_SliceTreeSlice*>& list,
                                        TSliceSelection which) const {
  // Subgroups come before own slices, the opposite of ForEachSlice but the same order as DrawAll.
  // Results are appended, so what the list held before is kept.
  for (const auto& group : Groups) group->CollectSlices(list, which);
  for (const auto& slice : Slices)
    if (Wanted(*slice, which)) list.push_back(slice.get());
}

void TQGS_SliceTreeGroup::BuildSliceFileList(TQGS_SliceFileList& list,
                                             TSliceSelection which) const {
  std::vector<TQGS_SliceTreeSlice*> slices;
  CollectSlices(slices, which);
  for (TQGS_SliceTreeSlice* slice : slices) {
    TQGS_SliceFileListEntry* entry =
        list.AddEntry(slice->GetManagerEntry(), slice->Name, &slice->GetPosition());
    // The tree slice's id travels with the list entry, so that a result can be traced back with
    // FindSliceByID.
    entry->Tag = static_cast<uintptr_t>(slice->GetID());
  }
}

void TQGS_SliceTreeGroup::SetFocusedAll(bool value) {
  ForEachSlice(TSliceSelection::All, [value](TQGS_SliceTreeSlice& s) { s.Selected = value; });
}

void TQGS_SliceTreeGroup::InvertFocus() {
  ForEachSlice(TSliceSelection::All, [](TQGS_SliceTreeSlice& s) { s.Selected = !s.Selected; });
}

void TQGS_SliceTreeGroup::InvertVisibility() {
  ForEachSlice(TSliceSelection::All, [](TQGS_SliceTreeSlice& s) { s.Visible = !s.Visible; });
}

void TQGS_SliceTreeGroup::SetVisible(bool value, bool applyToSelected, bool applyToUnselected) {
  ForEachSlice(TSliceSelection::All, [&](TQGS_SliceTreeSlice& s) {
    // Each slice looks at just one of the two switches. With value false, applyToSelected false
    // and applyToUnselected true, the unselected slices are hidden and the selected ones keep
    // their state.
    if (s.Selected ? applyToSelected : applyToUnselected) s.Visible = value;
  });
}

int32_t TQGS_SliceTreeGroup::GetVisibilityState() const {
  // The result is a pair of bits: 1 for some visible, 2 for some hidden, so 3 means mixed and 0
  // means no slices at all. A visible slice beside a fully hidden subgroup gives 1 and 2, together
  // 3, and the walk ends there.
  bool visible = false, hidden = false;
  for (const auto& slice : Slices) {
    (slice->Visible ? visible : hidden) = true;
    if (visible && hidden) return 3;
  }
  for (const auto& group : Groups) {
    const int32_t state = group->GetVisibilityState();
    if ((state & 1) != 0) visible = true;
    if ((state & 2) != 0) hidden = true;
    if (visible && hidden) return 3;
  }
  return (visible ? 1 : 0) | (hidden ? 2 : 0);
}

void TQGS_SliceTreeGroup::SetColor(int32_t color, TSliceSelection which) {
  ForEachSlice(which, [color](TQGS_SliceTreeSlice& s) { s.Color = color; });
}

void TQGS_SliceTreeGroup::SetShowOutbox(bool value, TSliceSelection which) {
  ForEachSlice(which, [value](TQGS_SliceTreeSlice& s) { s.ShowOutbox = value; });
}

void TQGS_SliceTreeGroup::SetShowVertices(bool value, TSliceSelection which) {
  ForEachSlice(which, [value](TQGS_SliceTreeSlice& s) { s.ShowVertices = value; });
}

void TQGS_SliceTreeGroup::SetShowDirections(bool value, TSliceSelection which) {
  ForEachSlice(which, [value](TQGS_SliceTreeSlice& s) { s.ShowDirections = value; });
}

void TQGS_SliceTreeGroup::SetShowFilling(bool value, TSliceSelection which) {
  ForEachSlice(which, [value](TQGS_SliceTreeSlice& s) {
    s.ShowFilling = value;
    // The filling is passed in when a layer is put into the drawing, so the present drawing no
    // longer fits. The other display flags are read just at draw time and need no such step.
    s.InvalidateDrawing();
  });
}

bool TQGS_SliceTreeGroup::AnyShowsOutbox(TSliceSelection which) const {
  return AnySlice(which, [](const TQGS_SliceTreeSlice& s) { return s.ShowOutbox; });
}

bool TQGS_SliceTreeGroup::AnyShowsVertices(TSliceSelection which) const {
  return AnySlice(which, [](const TQGS_SliceTreeSlice& s) { return s.ShowVertices; });
}

bool TQGS_SliceTreeGroup::AnyShowsDirections(TSliceSelection which) const {
  return AnySlice(which, [](const TQGS_SliceTreeSlice& s) { return s.ShowDirections; });
}

bool TQGS_SliceTreeGroup::AnyShowsFilling(TSliceSelection which) const {
  return AnySlice(which, [](const TQGS_SliceTreeSlice& s) { return s.ShowFilling; });
}

bool TQGS_SliceTreeGroup::AnyGrouped(TSliceSelection which) const {
  return AnySlice(which, [](const TQGS_SliceTreeSlice& s) {
    return s.GetManagerEntry().GetSliceFile().IsGrouped();
  });
}

void TQGS_SliceTreeGroup::MoveAll(const TVector3f& delta, TSliceSelection which) {
  ForEachSlice(which, [&delta](TQGS_SliceTreeSlice& s) {
    s.MoveXY(delta.x, delta.y);
    s.MoveZ(delta.z);
    // Layers are loaded with the position applied, so each change of position, here and in the
    // methods below, has to invalidate the drawing.
    s.InvalidateDrawing();
  });
}

void TQGS_SliceTreeGroup::RotateAll(const TVector3f& centre, TSliceSelection which, float angle) {
  ForEachSlice(which, [&](TQGS_SliceTreeSlice& s) {
    // All slices turn about the one centre given, so a selection keeps its arrangement instead of
    // each slice turning on the spot. ScaleAll works the same way.
    s.RotateAround(centre, angle);
    s.InvalidateDrawing();
  });
}

void TQGS_SliceTreeGroup::ScaleAll(const TVector3f& centre, TSliceSelection which, float xyFactor,
                                   float zFactor) {
  ForEachSlice(which, [&](TQGS_SliceTreeSlice& s) {
    s.ScaleAround(centre, xyFactor, zFactor);
    s.InvalidateDrawing();
  });
}

void TQGS_SliceTreeGroup::Concat2DAll(const TQGS_Position& position, TSliceSelection which) {
  ForEachSlice(which, [&position](TQGS_SliceTreeSlice& s) {
    s.Concat2D(position);
    s.InvalidateDrawing();
  });
}

void TQGS_SliceTreeGroup::AddOutboxes(TMOutbox& box, TSliceSelection which) const {
  // Hidden slices count too. One box is passed through the whole walk, so an empty subgroup adds
  // nothing instead of contributing an empty box.
  for (const auto& slice : Slices)
    if (Wanted(*slice, which)) box.AddBoxRecord(slice->GetOutbox(), nullptr);
  for (const auto& group : Groups) group->AddOutboxes(box, which);
}

TOutboxRecord TQGS_SliceTreeGroup::GetOutbox() const {
  TMOutbox box;
  AddOutboxes(box, TSliceSelection::All);
  return box.GetBox();
}

TOutboxRecord TQGS_SliceTreeGroup::GetFocusedOutbox() const {
  TMOutbox box;
  AddOutboxes(box, TSliceSelection::SelectedOnly);
  return box.GetBox();
}

TQGS_LayerStatistics TQGS_SliceTreeGroup::SumLayerStatistics(TSliceSelection which) const {
  TQGS_LayerStatistics sum;
  // Adds up the layers the drawings hold at present. Where slices overlap, the shared area counts
  // once for each of them.
  for (const auto& slice : Slices) {
    if (!Wanted(*slice, which)) continue;
    const TQGS_LayerStatistics s = slice->GetLayerStatistics();
    sum.Area += s.Area;
    sum.ContourLength += s.ContourLength;
    sum.HatchLength += s.HatchLength;
  }
  for (const auto& group : Groups) {
    const TQGS_LayerStatistics s = group->SumLayerStatistics(which);
    sum.Area += s.Area;
    sum.ContourLength += s.ContourLength;
    sum.HatchLength += s.HatchLength;
  }
  return sum;
}

void TQGS_SliceTreeGroup::AppendLayerKeys(std::vector<int32_t>& list) const {
  for (const auto& group : Groups) group->AppendLayerKeys(list);
  // Each slice's position is applied, so the keys of differently placed slices share one height
  // scale. Equal heights from several slices are not merged here.
  for (const auto& slice : Slices) slice->GetLayerMap().AppendKeys(list, &slice->GetPosition());
}

void TQGS_SliceTreeGroup::ShowLayerAtZAll(bool force, bool processed, float z,
                                          TProgressHandler* progress, void* owner) {
  const auto n = static_cast<int32_t>(Slices.size());
  // The group's own slices get the first half of the progress range and the subgroups the second,
  // whatever their numbers. Each PushInterval needs its PopInterval, or later progress lands in
  // the wrong range.
  if (progress != nullptr) progress->PushInterval(50);
  for (int32_t i = 0; i < n; ++i) {
    // The argument is the end of this slice's share in percent: three slices end at 33, 66 and
    // 100. The loop body runs only when n is at least 1, so there is no division by zero.
    if (progress != nullptr) progress->PushInterval(static_cast<float>((i + 1) * 100 / n));
    Slices[i]->ShowLayerAtZ(force, processed, z, progress, owner);
    if (progress != nullptr) progress->PopInterval();
  }
  if (progress != nullptr) {
    progress->PopInterval();
    progress->PushInterval(100);
  }
  const auto m = static_cast<int32_t>(Groups.size());
  for (int32_t j = 0; j < m; ++j) {
    if (progress != nullptr) progress->PushInterval(static_cast<float>((j + 1) * 100 / m));
    Groups[j]->ShowLayerAtZAll(force, processed, z, progress, owner);
    if (progress != nullptr) progress->PopInterval();
  }
  if (progress != nullptr) progress->PopInterval();
}

void TQGS_SliceTreeGroup::DrawAll(int32_t& counter, const TQGS_Position* interaction,
                                  float fraction) {
  for (const auto& group : Groups) group->DrawAll(counter, interaction, fraction);
  const auto n = static_cast<double>(Slices.size());
  for (size_t j = 0; j < Slices.size(); ++j) {
    // Spreads the fraction over the group's own slices in order, so that they appear one after
    // another. With four slices and a fraction of 0.6 the product is 2.4, and the slices get 1, 1,
    // 0.4 and 0. Each subgroup receives the undivided fraction.
    const double a = std::clamp(n * fraction - static_cast<double>(j), 0.0, 1.0);
    Slices[j]->Draw(interaction, static_cast<float>(a));
    // Hidden slices are numbered too. A higher number means drawn later, which FindNearestSlice
    // uses to choose between slices at about the same distance.
    Slices[j]->DrawNumber = counter++;
  }
}

// Finds the innermost group that holds the whole selection. If the selected slices are all in one
// subgroup the answer is that subgroup or one below it; if a second branch also has some, it is
// their common parent. A nested call returns null for a branch without selection, while the
// outermost call falls back to its own group.
TQGS_SliceTreeGroup* TQGS_SliceTreeGroup::FindSelectionGroup(bool nested) {
  TQGS_SliceTreeGroup* result = nullptr;
  int32_t count = 0;
  for (const auto& group : Groups) {
    if (TQGS_SliceTreeGroup* r = group->FindSelectionGroup(true)) {
      result = r;
      ++count;
    }
  }
  // Selected slices in two or more subgroups can only be covered by this group.
  if (count >= 2) result = this;
  for (const auto& slice : Slices)
    if (slice->Selected) result = this;
  if (!nested && result == nullptr) result = this;
  return result;
}

TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::FindNearestSlice(TSliceSelection which, float& distance,
                                                           float x, float y,
                                                           float tolerance) const {
  TQGS_SliceTreeSlice* best = nullptr;
  int32_t bestNumber = 0;
  distance = NoDistance;
  const auto consider = [&](TQGS_SliceTreeSlice* r, float d) {
    // Within the tolerance two distances count as equal, and the slice drawn later, thus lying on
    // top, wins. With tolerance 0.1, a slice at 1.05 with number 7 replaces one at 1.00 with
    // number 3. The numbers come from the last DrawAll.
    if (std::fabs(d - distance) < tolerance) {
      // A subgroup without a candidate reports null and NoDistance; it must not displace a slice
      // already found.
      if (r != nullptr && (r->DrawNumber > bestNumber || best == nullptr)) {
        best = r;
        bestNumber = r->DrawNumber;
        distance = d;
      }
    } else if (d < distance) {
      best = r;
      bestNumber = r != nullptr ? r->DrawNumber : 0;
      distance = d;
    }
  };
  for (const auto& group : Groups) {
    // Left unset on purpose: the nested call gives it a value before reading it.
    float d;
    TQGS_SliceTreeSlice* r = group->FindNearestSlice(which, d, x, y, tolerance);
    consider(r, d);
  }
  for (const auto& slice : Slices)
    if (slice->Visible && Wanted(*slice, which)) consider(slice.get(), slice->GetDistance(x, y));
  return best;
}

TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::PickSlice(TSliceSelection which, float x, float y,
                                                    float maxDistance, float tolerance) const {
  float distance;
  TQGS_SliceTreeSlice* slice = FindNearestSlice(which, distance, x, y, tolerance);
  // The limit includes the tolerance: with maxDistance 2 and tolerance 0.1, a slice at 2.05 is
  // still picked and one at 2.2 is not. The result is also null when no slice was found.
  if (distance < maxDistance || std::fabs(distance - maxDistance) < tolerance) return slice;
  return nullptr;
}

void TQGS_SliceTreeGroup::SelectByBox(const TOutboxRecord& box, bool keep, bool toggle,
                                      bool visibleOnly, float z) {
  for (const auto& slice : Slices) {
    // Without keep or toggle the selection is replaced, so every slice starts unselected, even
    // hidden ones that the box test skips. With either flag, slices outside the box keep their
    // state.
    bool state = (keep || toggle) ? slice->Selected : false;
    if (slice->Visible || !visibleOnly) {
      const TOutboxRecord b = slice->GetOutbox();
      // The slice must lie completely inside the box in x and y; touching it is not enough. The
      // box's own z range is ignored: what counts is that the height z cuts the slice, give or
      // take 0.005, so a slice from 0 to 10 is taken at 10.004 but not at 10.006.
      const bool inside = b.Minimum.x >= box.Minimum.x && b.Maximum.x <= box.Maximum.x &&
                          b.Minimum.y >= box.Minimum.y && b.Maximum.y <= box.Maximum.y &&
                          z >= b.Minimum.z - 0.005f && z <= b.Maximum.z + 0.005f;
      // Toggle takes precedence over keep when both are set.
      if (inside) state = toggle ? !state : true;
    }
    slice->Selected = state;
  }
  for (const auto& group : Groups) group->SelectByBox(box, keep, toggle, visibleOnly, z);
}

// ---- trees ----------------------------------------------------------------------------------

TQGS_SliceTree::TQGS_SliceTree(bool withRoot)
    : LayerMap(std::make_unique<TQGS_LayerMap>(QGS_LAYERMAP_ZUNIT)) {
  // Without a root the tree is unusable until one is assigned. CreateFromRecord relies on this
  // form, as the groups it reads need a reference to an existing tree.
  if (withRoot) {
    RootGroup = std::make_unique<TQGS_SliceTreeGroup>(*this, nullptr, std::string());
    ID = TInternalIDGenerator::NewID();
  }
}

TQGS_SliceTree::TQGS_SliceTree() : TQGS_SliceTree(true) {}

std::unique_ptr<TQGS_SliceTree> TQGS_SliceTree::CreateFromRecord(
    const TQGS_SliceTreeRecord& record, std::vector<std::string>* missing) {
  std::unique_ptr<TQGS_SliceTree> tree(new TQGS_SliceTree(false));
  tree->RootGroup = TQGS_SliceTreeGroup::CreateFromRecord(*tree, record.Root, nullptr, missing);
  tree->ID = TInternalIDGenerator::NewID();
  tree->PlatformX = tree->PlatformY = tree->PlatformZ = 0;
  return tree;
}

void TQGS_SliceTree::SaveToXML(TXMLNode& node) const {
  RootGroup->SaveToXML(*node.AddChild("rootgroup"));
}

bool TQGS_SliceTree::DeleteSlice(TQGS_SliceTreeSlice* slice) {
  if (slice == nullptr) return false;
  // Looking the slice up by id makes sure it belongs to this tree before anything is destroyed.
  // The pointer passed in must still be alive, since its id is read, and is dead once this returns
  // true.
  TQGS_SliceTreeSlice* found = RootGroup->FindSliceByID(slice->GetID());
  if (found == nullptr) return false;
  found->GetParent()->RemoveSlice(found);
  return true;
}

TQGS_SliceTreeSlice* TQGS_SliceTree::GetSingleFocusedSlice() const {
  std::vector<TQGS_SliceTreeSlice*> slices;
  RootGroup->CollectSlices(slices, TSliceSelection::SelectedOnly);
  // Several selected slices give null just as none does, so null does not tell the caller which it
  // was.
  return slices.size() == 1 ? slices.front() : nullptr;
}

TQGS_SliceTreeSlice* TQGS_SliceTree::GetSingleSlice() const {
  std::vector<TQGS_SliceTreeSlice*> slices;
  RootGroup->CollectSlices(slices, TSliceSelection::All);
  return slices.size() == 1 ? slices.front() : nullptr;
}

int32_t TQGS_SliceTree::GetCommonColor(TSliceSelection which, int32_t defaultColor) const {
  std::vector<TQGS_SliceTreeSlice*> slices;
  RootGroup->CollectSlices(slices, which);
  if (slices.empty()) return defaultColor;
  // Mixed colours give the default, as does an empty selection, so the caller cannot tell these
  // cases from a common colour equal to the default.
  for (const TQGS_SliceTreeSlice* slice : slices)
    if (slice->Color != slices.front()->Color) return defaultColor;
  return slices.front()->Color;
}

void TQGS_SliceTree::UpdateLayerMap() {
  // The map depends on which slices there are, on their files' heights and on their z
  // transforms: it is built again only when one of them changed.
  std::vector<TQGS_SliceTreeSlice*> slices;
  RootGroup->CollectSlices(slices, TSliceSelection::All);
  std::vector<float> source;
  source.reserve(slices.size() * 4);
  for (const TQGS_SliceTreeSlice* slice : slices) {
    source.push_back(static_cast<float>(slice->GetID()));
    source.push_back(static_cast<float>(slice->GetLayerCount()));
    // Two heights are enough to notice a change of shift or scale: a position that doubles heights
    // and adds 5 gives 5 and 7. Moves in x and y leave these values alone and so do not cause a
    // rebuild.
    source.push_back(slice->GetPosition().TransformZ(0));
    source.push_back(slice->GetPosition().TransformZ(1));
  }
  if (!LayerMapInvalid && source == LayerMapSource) return;
  std::vector<int32_t> keys;
  RootGroup->AppendLayerKeys(keys);
  LayerMap->BuildFromList(std::move(keys));
  // Stored after the build, so a build that throws is not recorded as done.
  LayerMapSource = std::move(source);
  LayerMapInvalid = false;
  ++LayerMapBuilds;
}

int32_t TQGS_SliceTree::GetLayerCount() {
  // Each query brings the map up to date first. A layer index therefore holds only until slices
  // are added, removed or changed in height; after that it may mean another layer.
  UpdateLayerMap();
  return LayerMap->GetCount();
}

float TQGS_SliceTree::GetLayerZ(int32_t index) {
  UpdateLayerMap();
  return LayerMap->GetLayerZ(index);
}

int32_t TQGS_SliceTree::FindLayer(float z) {
  UpdateLayerMap();
  return LayerMap->FindLayer(z);
}

void TQGS_SliceTree::Draw(const TQGS_Position* interaction, float fraction) {
  // One counter runs through the whole tree, so draw numbers can be compared across groups. It
  // starts at 1 to stay above the 0 that FindNearestSlice begins with.
  int32_t counter = 1;
  RootGroup->DrawAll(counter, interaction, fraction);
}

// ---- handler entries ------------------------------------------------------------------------

TQGS_SliceTreeHandlerEntry::TQGS_SliceTreeHandlerEntry(TQGS_SliceTreeHandler& owner,
                                                       std::unique_ptr<TQGS_SliceTree> tree)
    : Tree(std::move(tree)), Owner(owner) {}

std::unique_ptr<TQGS_SliceTreeHandlerEntry> TQGS_SliceTreeHandlerEntry::CreateFromRecord(
    TQGS_SliceTreeHandler& owner, const TQGS_SliceTreeRecord& record,
    std::vector<std::string>* missing) {
  auto entry = std::make_unique<TQGS_SliceTreeHandlerEntry>(
      owner, TQGS_SliceTree::CreateFromRecord(record, missing));
  entry->ParamUUID.Assign(record.ParamUUID);
  entry->MoveX = record.MoveX;
  entry->MoveY = record.MoveY;
  entry->MoveZ = record.MoveZ;
  entry->Scale = record.Scale;
  entry->CurrentZ = record.CurrentZ;
  return entry;
}

TQGS_SliceTreeHandlerEntry::~TQGS_SliceTreeHandlerEntry() {
  try {
    // Runs before the members are destroyed, so the displayed entry lets go while the slice tree
    // still exists. A failure is logged under a fixed text, without the message of the exception
    // itself.
    ReleaseTreeEntry();
  } catch (const std::exception&) {
    LogException(EKorvane("releasing IQGS_KorvaneTreeInterface"), LogCategoryGeneral, 3);
  }
}

void TQGS_SliceTreeHandlerEntry::ReleaseTreeEntry() {
  // The displayed entry is told first and the pointer cleared after, so a second call does
  // nothing.
  if (TreeEntry != nullptr) TreeEntry->DetachHandlerEntry();
  TreeEntry = nullptr;
}

void TQGS_SliceTreeHandlerEntry::RebuildTreeEntry() {
  if (TreeEntry != nullptr) TreeEntry->Rebuild();
}

void TQGS_SliceTreeHandlerEntry::SaveToXML(TXMLNode& node) const {
  node.WriteString("paramuuid", ParamUUID.ToString(), false);
  node.WriteVector("movevector", MoveX, MoveY, MoveZ);
  node.WriteFloat("scale", Scale);
  node.WriteFloat("currentz", CurrentZ);
  Tree->SaveToXML(node);
}

TVector3f TQGS_SliceTreeHandlerEntry::ScreenToSlice(const TViewPort& viewPort, int32_t x,
                                                    int32_t y) const {
  // Screen y counts downwards and slice y upwards, hence the subtraction from the height. With
  // height 600, scale 2 and a move of 10, 20, pixel 100, 500 becomes 40, 30, and SliceToScreen
  // turns that back into 100, 500. The scale must not be zero.
  return {static_cast<float>(x) / Scale - MoveX,
          static_cast<float>(viewPort.GetHeight() - y) / Scale - MoveY, 0};
}

TIntPoint2D TQGS_SliceTreeHandlerEntry::SliceToScreen(const TViewPort& viewPort, float x,
                                                      float y) const {
  return {ToPixel((x + MoveX) * Scale),
          ToPixel(static_cast<float>(viewPort.GetHeight()) - (y + MoveY) * Scale)};
}

// ---- the handler ----------------------------------------------------------------------------

TQGS_SliceTreeHandler::TQGS_SliceTreeHandler() { Clear(); }

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::FindByTreeID(int32_t treeId) const {
  const auto found = ByTreeID.find(treeId);
  return found == ByTreeID.end() ? nullptr : found->second;
}

void TQGS_SliceTreeHandler::Append(std::unique_ptr<TQGS_SliceTreeHandlerEntry> entry) {
  // The map has to be filled before the entry is moved away on the next line. It does not own the
  // entries, so both containers must be changed together.
  ByTreeID[entry->GetTreeID()] = entry.get();
  Entries.push_back(std::move(entry));
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::AddEntry(const TUUID* uuid) {
  auto entry = std::make_unique<TQGS_SliceTreeHandlerEntry>(*this,
                                                            std::make_unique<TQGS_SliceTree>());
  // Without an id the entry keeps its initial one, which is how Clear and LoadFromXML create the
  // default entry.
  if (uuid != nullptr) entry->ParamUUID.Assign(*uuid);
  Append(std::move(entry));
  return Entries.back().get();
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::GetDefaultEntry() const {
  const TUUID zero;
  // The default entry is the first one whose id is all zero.
  for (const auto& entry : Entries)
    if (entry->ParamUUID.IsEqual(zero)) return entry.get();
  return nullptr;
}

TQGS_SliceTree* TQGS_SliceTreeHandler::GetDefaultSliceTree() const {
  TQGS_SliceTreeHandlerEntry* entry = GetDefaultEntry();
  return entry == nullptr ? nullptr : &entry->GetTree();
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::FindEntryBySliceID(int32_t groupID) const {
  for (const auto& entry : Entries)
    if (entry->GetTree().GetRootGroup().FindGroupByID(groupID) != nullptr) return entry.get();
  return nullptr;
}

void TQGS_SliceTreeHandler::Clear() {
  // The map goes first so that it never points at destroyed entries. A new default entry follows,
  // so the handler is not left without a tree.
  ByTreeID.clear();
  Entries.clear();
  AddEntry(nullptr);
}

void TQGS_SliceTreeHandler::SaveToXML(TXMLNode& node) const {
  for (const auto& entry : Entries) {
    const TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
    // A tree with an empty root is not written, and its move, scale and current height are lost
    // with it. LoadFromXML adds a default entry if none was stored.
    if (root.GetSliceCount() > 0 || root.GetGroupCount() > 0)
      entry->SaveToXML(*node.AddChild("slicetree"));
  }
}

void TQGS_SliceTreeHandler::LoadFromXML(const TXMLNode& node, const TQGS_SliceManager& manager,
                                        std::vector<std::string>* missing) {
  // The old trees go first: their slices release the files that only they held, so that the
  // lookups below never find a file about to be freed.
  ByTreeID.clear();
  Entries.clear();
  try {
    for (const TQGS_SliceTreeRecord& record : ReadSliceTreeRecords(node, manager))
      Append(TQGS_SliceTreeHandlerEntry::CreateFromRecord(*this, record, missing));
    if (GetDefaultEntry() == nullptr) AddEntry(nullptr);
  } catch (...) {
    // A failed load leaves one empty default tree, not a half-read set. The trees from before the
    // load are gone by now and do not come back.
    Clear();
    throw;
  }
}

void TQGS_SliceTreeHandler::MoveSliceToGroup(int32_t targetGroupID, int32_t sliceID,
                                             int32_t sourceTreeID) {
  TQGS_SliceTreeHandlerEntry* source = FindByTreeID(sourceTreeID);
  TQGS_SliceTreeHandlerEntry* target = FindEntryBySliceID(targetGroupID);
  if (source == nullptr || target == nullptr) return;
  TQGS_SliceTreeGroup* group = target->GetTree().GetRootGroup().FindGroupByID(targetGroupID);
  if (source == target) {
    // Within one tree the slice is really moved and keeps its id.
    if (group != nullptr) group->MoveSliceHere(sliceID);
    return;
  }
  TQGS_SliceTreeSlice* slice = source->GetTree().GetRootGroup().FindSliceByID(sliceID);
  if (slice == nullptr || group == nullptr) return;
  // Between trees the slice is copied: the original stays in its tree, and the copy has the same
  // name but a new id.
  TQGS_SliceTreeSlice* copy = group->AddSliceCopy(*slice, "");
  // The selection passes from the original to the copy. It is cleared before WriteSelectionToTree,
  // so that the displayed source tree picks up the new state.
  slice->Selected = false;
  if (source->GetTreeEntry() != nullptr) source->GetTreeEntry()->WriteSelectionToTree();
  copy->Selected = true;
}

void TQGS_SliceTreeHandler::MoveGroupToGroup(int32_t targetGroupID, int32_t groupID,
                                             int32_t sourceTreeID) {
  TQGS_SliceTreeHandlerEntry* source = FindByTreeID(sourceTreeID);
  TQGS_SliceTreeHandlerEntry* target = FindEntryBySliceID(targetGroupID);
  if (source == nullptr || target == nullptr) return;
  TQGS_SliceTreeGroup* targetGroup = target->GetTree().GetRootGroup().FindGroupByID(targetGroupID);
  if (targetGroup == nullptr) return;
  if (source == target) {
    targetGroup->MoveGroupHere(groupID);
    return;
  }
  if (TQGS_SliceTreeGroup* group = source->GetTree().GetRootGroup().FindGroupByID(groupID))
    targetGroup->AddGroupCopy(*group, "");
}

// ---- selection-box hit tests ----------------------------------------------------------------

int32_t PickBoxEdgeHandle(const TOutboxRecord& box, float x, float y, float t, float lower,
                          float upper) {
  const float x0 = box.Minimum.x, y0 = box.Minimum.y, x1 = box.Maximum.x, y1 = box.Maximum.y;
  const float dx = x1 - x0, dy = y1 - y0;
  // A handle covers only the middle part of its edge, widened by the tolerance. For an edge from 0
  // to 100 with limits 0.3 and 0.7 and tolerance 2, it reaches from 28 to 72.
  const bool inX = x0 + lower * dx - t <= x && x <= x0 + upper * dx + t;
  const bool inY = y0 + lower * dy - t <= y && y <= y0 + upper * dy + t;
  // Gives 3 for the edge at minimum x, 4 at maximum x, 2 at minimum y, 1 at maximum y, 5 for the
  // centre and 0 for none. The order decides on small boxes where several match: x edges before y
  // edges, and the centre last.
  if (std::fabs(x - x0) < t && inY) return 3;
  if (std::fabs(x - x1) < t && inY) return 4;
  if (std::fabs(y - y0) < t && inX) return 2;
  if (std::fabs(y - y1) < t && inX) return 1;
  if (std::fabs(x - (x0 + x1) * 0.5f) < t && std::fabs(y - (y0 + y1) * 0.5f) < t) return 5;
  return 0;
}

int32_t PickBoxCorner(const TOutboxRecord& box, float x, float y, float t) {
  const bool nearX0 = std::fabs(x - box.Minimum.x) < t, nearX1 = std::fabs(x - box.Maximum.x) < t;
  const bool nearY0 = std::fabs(y - box.Minimum.y) < t, nearY1 = std::fabs(y - box.Maximum.y) < t;
  int32_t corner = 0;
  // A later match overwrites an earlier one, so on a box smaller than the tolerance, where all
  // corners match, the result is 4, the corner at maximum x and y.
  if (nearY0 && nearX0) corner = 1;
  if (nearY0 && nearX1) corner = 2;
  if (nearY1 && nearX0) corner = 3;
  if (nearY1 && nearX1) corner = 4;
  return corner;
}

bool IsOnBoxOutline(const TOutboxRecord& box, float x, float y, float t) {
  const float x0 = box.Minimum.x, y0 = box.Minimum.y, x1 = box.Maximum.x, y1 = box.Maximum.y;
  // Each edge is lengthened by the tolerance at both ends, so the outside of the corners counts as
  // well. Points well inside the box do not.
  return ((std::fabs(x - x0) < t || std::fabs(x - x1) < t) && y0 - t <= y && y <= y1 + t) ||
         ((std::fabs(y - y0) < t || std::fabs(y - y1) < t) && x0 - t <= x && x <= x1 + t);
}

int32_t PickSelectionBox(const TOutboxRecord& box, int32_t& edgeKind, float x, float y,
                         float tolerance) {
  // Set even when a corner decides the result, so the caller should look at the return value
  // first.
  edgeKind = PickBoxEdgeHandle(box, x, y, tolerance, 0.3f, 0.7f);
  // Corners are tested before edges and outline, because a point at a corner also lies on the
  // outline. For a box from 0 to 100 with tolerance 2, the point 0, 0 gives 3, the point 0, 50
  // gives 2 with edge kind 3, and the point 0, 10 gives 1.
  if (PickBoxCorner(box, x, y, tolerance) != 0) return 3;
  if (edgeKind >= 1 && edgeKind <= 4) return 2;
  if (edgeKind == 5 || IsOnBoxOutline(box, x, y, tolerance)) return 1;
  return 0;
}

// ---- the process's handler ------------------------------------------------------------------

namespace {

std::unique_ptr<TQGS_SliceTreeHandler>& Instance() {
  // The slices release their manager entries when the handler goes: the manager, made first,
  // is destroyed after it at exit.
  SliceManager();
  static std::unique_ptr<TQGS_SliceTreeHandler> handler;
  return handler;
}

}  // namespace

TQGS_SliceTreeHandler& SliceTreeHandler() {
  // Made on first use. The reference stays valid until FreeSliceTreeHandler; a call after that
  // makes a new handler with one empty default tree.
  if (Instance() == nullptr) Instance() = std::make_unique<TQGS_SliceTreeHandler>();
  return *Instance();
}

// Lets a caller ask without creating the handler, which SliceTreeHandler would do.
bool SliceTreeHandlerExists() { return Instance() != nullptr; }

// Destroys all trees, and with them the slices' references to their manager entries. References
// and pointers obtained from the handler must not be used afterwards; a second call does nothing.
void FreeSliceTreeHandler() { Instance().reset(); }
