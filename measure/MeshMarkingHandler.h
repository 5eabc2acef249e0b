// The markings of one measurement: ids, creation order, recalculation when parts move, the two
// drawing passes, picking, deletion together with the markings built on a marking, labels and
// the XML of all of them.
#pragma once

#include "measure/MeshMarking.h"

#include <memory>
#include <vector>

class TModuleOptionMeshContainer;
class TViewPort;
class TXMLNode;

class TMeshMarkingHandler {
public:
  TMeshMarkingHandler() = default;
  TMeshMarkingHandler(const TMeshMarkingHandler&) = delete;
  TMeshMarkingHandler& operator=(const TMeshMarkingHandler&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(Markings.size()); }
  // Raises for an index outside the list.
  TMeshMarking& GetMarking(int32_t index) const;
  // Gives the marking the next id and takes it over.
  TMeshMarking& AddMarking(std::unique_ptr<TMeshMarking> marking);
  TMeshMarking* FindMarking(int32_t id) const;
  // Frees every marking; ids go on growing.
  void Clear();
  // Deletes the marking and every marking that depends on it, through chains of references.
  void DeleteMarking(int32_t index);
  void RecalculateAll();
  // Copies each part's placement into the anchors on it (identity for a part that is gone),
  // then recalculates.
  void UpdateMeshMatrices(const TModuleOptionMeshContainer& container);
  // The visible markings of one depth pass.
  void Draw(bool depthPass, float arrowSize);
  void DrawAnchorPoints();
  // The first hit from the last marking to the first; 0 when none.
  uint8_t PickAnchor(TViewPort& viewport, int32_t x, int32_t y, TVector3f& point,
                     int32_t& markingId);
  void SetHighlighted(int32_t markingId);

  void DrawLabels(TViewPort& viewport, bool inspectionDisplay);
  bool HitTestLabels(TViewPort* viewport, int32_t x, int32_t y, bool inspectionDisplay) const;
  // Clears the selection, then selects the label drawn last under the point.
  bool SelectLabelAt(TViewPort* viewport, int32_t x, int32_t y, bool inspectionDisplay,
                     int32_t& markingId);
  // True when a marking was selected.
  bool ClearSelection();
  // Moves the selected labels by a mouse movement in pixels.
  void MoveSelectedTexts(const TViewPort& viewport, float dx, float dy);

  void SaveToXML(TXMLNode& node) const;
  // False when a marking could not be read or was dropped (unknown type, missing reference);
  // the others are loaded.
  bool LoadFromXML(const TXMLNode& node);
  // Reads one "marking" element; false when it was skipped or removed for a missing reference.
  bool LoadMarking(const TXMLNode& node);
  void ResolveAnchors();
  // Removes the markings with a missing reference and those built on them; true when one was.
  bool RemoveIncompleteMarkings();

  int32_t GetIdCounter() const { return IdCounter; }

private:
  // Removes the marked markings, last first.
  void RemoveMarked();

  std::vector<std::unique_ptr<TMeshMarking>> Markings;
  int32_t IdCounter = 0;
};
