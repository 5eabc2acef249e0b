/*
 * Keeps the markings of a measurement in creation order and runs the operations that span the
 * whole list. New markings enter through AddMarking, which numbers them; loading builds the
 * anchors first, then the marking, then turns stored ids into pointers and drops what stays
 * incomplete. Deletion flags through DeleteMark first and erases afterwards, so dependencies are
 * tested while the objects still exist. Picking and label hits walk the list backwards, so the
 * marking drawn last wins. Recalculation follows list order, which lets a marking read the fresh
 * result of an earlier one.
 */
#include "measure/MeshMarkingHandler.h"

#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "measure/MeshMarkingKinds.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "view/ViewPort.h"

#include <algorithm>

TMeshMarking& TMeshMarkingHandler::GetMarking(int32_t index) const {
  if (index < 0 || index >= GetCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return *Markings[index];
}

TMeshMarking& TMeshMarkingHandler::AddMarking(std::unique_ptr<TMeshMarking> marking) {
  // Counting up before the assignment makes the first id 1. A deletion does not lower the counter,
  // so freed ids are not handed out again until LoadFromXML restarts it.
  ++IdCounter;
  marking->Id = IdCounter;
  Markings.push_back(std::move(marking));
  return *Markings.back();
}

TMeshMarking* TMeshMarkingHandler::FindMarking(int32_t id) const {
  for (const auto& marking : Markings)
    if (marking->Id == id) return marking.get();
  return nullptr;
}

void TMeshMarkingHandler::Clear() { Markings.clear(); }

void TMeshMarkingHandler::RemoveMarked() {
  // Going backwards keeps the indexes still to be visited valid, since an erase shifts only the
  // entries behind it. The condition tests i before lowering it, so an empty list ends at once.
  for (size_t i = Markings.size(); i-- > 0;)
    if (Markings[i]->DeleteMark) Markings.erase(Markings.begin() + static_cast<ptrdiff_t>(i));
}

void TMeshMarkingHandler::DeleteMarking(int32_t index) {
  // The index is checked here before a flag changes. The reference dies in RemoveMarked and must
  // not be used after that call.
  const TMeshMarking& target = GetMarking(index);
  // Plain assignment also overwrites flags left by an earlier operation.
  for (const auto& marking : Markings) marking->DeleteMark = marking->DependsOn(&target);
  Markings[index]->DeleteMark = true;
  RemoveMarked();
}

void TMeshMarkingHandler::RecalculateAll() {
  for (const auto& marking : Markings) marking->Recalculate();
}

void TMeshMarkingHandler::UpdateMeshMatrices(const TModuleOptionMeshContainer& container) {
  for (const auto& marking : Markings) {
    for (int32_t i = 0; i < marking->GetAnchorCount(); ++i) {
      auto* anchor = dynamic_cast<TMeshMarking_MeshObjectAnchor*>(&marking->GetAnchor(i));
      // Other anchor kinds carry no part placement to refresh; constructed anchors follow the
      // markings they refer to.
      if (!anchor) continue;
      if (const TModuleOptionMeshContainerEntry* entry =
              container.FindEntryByTreeUUID(anchor->PartUUID))
        anchor->Placement.Assign(entry->Matrix);
      else
        anchor->Placement.SetIdentity();
    }
  }
  // Results are computed from anchor positions, so this must follow the placement loop.
  RecalculateAll();
}

void TMeshMarkingHandler::Draw(bool depthPass, float arrowSize) {
  // A marking belongs to exactly one pass: UseZBuffer markings when depthPass is true, the others
  // when it is false. A full picture needs both calls.
  for (const auto& marking : Markings)
    if (marking->Visible && marking->UseZBuffer == depthPass) marking->Draw(arrowSize);
}

void TMeshMarkingHandler::DrawAnchorPoints() {
  for (const auto& marking : Markings)
    if (marking->Visible) marking->DrawAnchorPoints();
}

uint8_t TMeshMarkingHandler::PickAnchor(TViewPort& viewport, int32_t x, int32_t y,
                                        TVector3f& point, int32_t& markingId) {
  // markingId is written only on a hit; otherwise the caller's value stays.
  for (size_t i = Markings.size(); i-- > 0;) {
    const uint8_t code = Markings[i]->PickAnchor(viewport, x, y, point);
    if (code != pcNothing) {
      markingId = Markings[i]->Id;
      return code;
    }
  }
  return pcNothing;
}

void TMeshMarkingHandler::SetHighlighted(int32_t markingId) {
  // An id that matches no marking switches every highlight off.
  for (const auto& marking : Markings) marking->Highlighted = marking->Id == markingId;
}

void TMeshMarkingHandler::DrawLabels(TViewPort& viewport, bool inspectionDisplay) {
  for (const auto& marking : Markings)
    if (marking->Visible) marking->DrawLabel(viewport, inspectionDisplay);
}

bool TMeshMarkingHandler::HitTestLabels(TViewPort* viewport, int32_t x, int32_t y,
                                        bool inspectionDisplay) const {
  if (!viewport) return false;
  for (size_t i = Markings.size(); i-- > 0;)
    if (Markings[i]->HitTestLabel(*viewport, x, y, inspectionDisplay)) return true;
  return false;
}

bool TMeshMarkingHandler::SelectLabelAt(TViewPort* viewport, int32_t x, int32_t y,
                                        bool inspectionDisplay, int32_t& markingId) {
  // Done before the viewport test, so a null viewport or a click beside the labels still leaves
  // nothing selected.
  ClearSelection();
  if (!viewport) return false;
  for (size_t i = Markings.size(); i-- > 0;) {
    if (!Markings[i]->HitTestLabel(*viewport, x, y, inspectionDisplay)) continue;
    Markings[i]->Selected = true;
    markingId = Markings[i]->Id;
    return true;
  }
  return false;
}

bool TMeshMarkingHandler::ClearSelection() {
  bool any = false;
  for (const auto& marking : Markings) {
    any = any || marking->Selected;
    marking->Selected = false;
  }
  return any;
}

void TMeshMarkingHandler::MoveSelectedTexts(const TViewPort& viewport, float dx, float dy) {
  const int32_t width = viewport.GetWidth();
  // Guards the divisions by width below.
  if (width <= 0) return;
  const float zoom = viewport.GetZoom();
  // Pixels become view units by zoom / width on both axes, and y is negated because screen y grows
  // downwards. With width 800 and zoom 200, dx 40 and dy 20 give (10, -5, 0).
  const TMVector view(dx * zoom / width, -dy * zoom / width, 0);
  // The model-view matrix leads from world to view, so its inverse brings the movement back. It is
  // applied as a direction, because a translation must not add to a difference.
  const TMMatrix inverse = TMMatrix::CreateFromArray(viewport.GetModelView()).Inverted();
  const TMVector world = inverse.TransformDirection(view);
  const TVector3f delta{world.GetX(), world.GetY(), world.GetZ()};
  for (const auto& marking : Markings)
    if (marking->Selected) marking->MoveText(delta);
}

// ---------------------------------------------------------------------------------------------
// XML

void TMeshMarkingHandler::SaveToXML(TXMLNode& node) const {
  for (const auto& marking : Markings) marking->SaveToXML(*node.AddChild("marking"));
}

bool TMeshMarkingHandler::LoadFromXML(const TXMLNode& node) {
  Clear();
  // The list is empty now, so numbering can restart without meeting ids of the replaced markings.
  IdCounter = 0;
  bool result = true;
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode& child = *node.GetChild(i);
    if (child.Name != "marking") continue;
    // An unreadable marking costs only itself: the exception becomes a false result and the loop
    // goes on with the next child.
    try {
      if (!LoadMarking(child)) result = false;
    } catch (const std::exception&) {
      result = false;
    }
  }
  return result;
}

namespace {

TAnchorPtr ReadAnchor(const TXMLNode& node) {
  const std::string type = node.ReadValue("type");
  if (type == "mesh") return TMeshMarking_MeshObjectAnchor::CreateFromXML(node);
  if (type == "foreign") return TMeshMarking_ForeignAnchor::CreateFromXML(node);
  if (type == "circlecenter") return TMeshMarking_CircleCenterAnchor::CreateFromXML(node);
  if (type == "distancecenter") return TMeshMarking_DistanceCenterAnchor::CreateFromXML(node);
  return nullptr;
}

std::unique_ptr<TMeshMarking> CreateMarking(TMeshMarkingKind kind, std::vector<TAnchorPtr>& a) {
  // Returns an rvalue reference without moving anything; the anchor changes owner in the marking's
  // constructor. A case uses each index once, so the order in which arguments are evaluated does
  // not matter. A list that is too short raises.
  auto at = [&a](size_t index) -> TAnchorPtr&& {
    if (index >= a.size())
      throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
    return std::move(a[index]);
  };
  switch (kind) {
    case TMeshMarkingKind::PointPoint:
      return std::make_unique<TMeshMarking_Distance_PointPoint>(at(0), at(1));
    case TMeshMarkingKind::PointEdge:
      return std::make_unique<TMeshMarking_Distance_PointLine>(at(0), at(1));
    case TMeshMarkingKind::PointFace:
      return std::make_unique<TMeshMarking_PointFace>(at(0), at(1));
    case TMeshMarkingKind::EdgeEdge:
      return std::make_unique<TMeshMarking_Distance_LineLine>(at(0), at(1));
    case TMeshMarkingKind::Annotation:
      return std::make_unique<TMeshMarking_Annotation>(at(0));
    case TMeshMarkingKind::Circle:
      return std::make_unique<TMeshMarking_CircleRadius>(at(0), at(1), at(2));
    case TMeshMarkingKind::Sphere:
      return std::make_unique<TMeshMarking_Sphere>(at(0), at(1), at(2), at(3));
    case TMeshMarkingKind::Angle:
      return std::make_unique<TMeshMarking_Angle>(at(0), at(1), at(2));
    case TMeshMarkingKind::WallThickness:
      return std::make_unique<TMeshMarking_WallThickness>(at(0), at(1));
    case TMeshMarkingKind::AngleEdgeEdge:
      return std::make_unique<TMeshMarking_Angle_LineLine>(at(0), at(1));
    case TMeshMarkingKind::None:
      break;
  }
  return nullptr;
}

}  // namespace

bool TMeshMarkingHandler::LoadMarking(const TXMLNode& node) {
  const TMeshMarkingKind kind = FindMarkingKind(node.ReadValue("type"));
  // Anchors not taken over by a marking are freed with this list, also on an error.
  std::vector<TAnchorPtr> anchors;
  // An anchor of unknown type is left out and later ones move down. If anchor0 of a point-to-point
  // marking is unknown, anchor1 lands at index 0 and CreateMarking raises at index 1.
  for (int32_t i = 0; i < GetMarkingAnchorCount(kind); ++i) {
    const TXMLNode* child = node.FindChild("anchor" + std::to_string(i), true);
    if (TAnchorPtr anchor = ReadAnchor(*child)) anchors.push_back(std::move(anchor));
  }
  std::unique_ptr<TMeshMarking> created = CreateMarking(kind, anchors);
  if (!created) return false;  // an unknown type: skipped, but the caller learns of it

  TMeshMarking& marking = AddMarking(std::move(created));
  try {
    marking.LoadFromXML(node);
  } catch (...) {
    // Half-read keys leave a temporary id that a later stored id could repeat: drop it.
    Markings.pop_back();
    throw;
  }
  // Keeps new ids above loaded ones: with temporary id 3 and stored id 7 the counter becomes 7,
  // and the next marking gets 8.
  IdCounter = std::max(IdCounter, marking.Id);
  // Runs after each marking, so a reference must name a marking that is already loaded. One that
  // comes later in the XML is not found yet, and the referring marking is removed below.
  ResolveAnchors();
  return !RemoveIncompleteMarkings();
}

void TMeshMarkingHandler::ResolveAnchors() {
  for (const auto& marking : Markings) {
    for (int32_t i = 0; i < marking->GetAnchorCount(); ++i) {
      auto* anchor = dynamic_cast<TMeshMarking_ConstructedAnchor*>(&marking->GetAnchor(i));
      if (!anchor) continue;
      // An id without a marking stores null, which replaces any earlier pointer.
      for (int32_t k = 0; k < anchor->GetMarkingCount(); ++k)
        anchor->SetMarking(k, FindMarking(anchor->GetMarkingId(k)));
    }
  }
}

bool TMeshMarkingHandler::RemoveIncompleteMarkings() {
  // The loops below only ever set flags, so they must start cleared.
  for (const auto& marking : Markings) marking->DeleteMark = false;
  bool any = false;
  for (const auto& marking : Markings) {
    for (int32_t i = 0; i < marking->GetAnchorCount() && !marking->DeleteMark; ++i)
      if (!marking->GetAnchor(i).IsComplete()) marking->DeleteMark = true;
    if (!marking->DeleteMark) continue;
    any = true;
    // Dependents are flagged while the marking they refer to still exists; erasing waits until the
    // whole list has been checked.
    for (const auto& other : Markings)
      if (other->DependsOn(marking.get())) other->DeleteMark = true;
  }
  RemoveMarked();
  return any;
}
