// Slice stacks combined under positions: the layer map (sorted layer heights on an integer
// grid), the list of member files with their positions, and the grouped slice file that
// presents such a list as one stack. Every computed slice file derives from the group.
#pragma once

#include "slices/QGS_Position.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TXMLNode;

class TQGS_LayerMap : public TObject {
public:
  // Every map of the program uses a grid of 0.0001.
  explicit TQGS_LayerMap(float zUnit);
  static std::unique_ptr<TQGS_LayerMap> CreateFromSliceFile(TQGS_SliceFile& file, float zUnit,
                                                            const TQGS_Position* position);

  void Clear() { Keys.clear(); }
  // Replaces the keys by the file's layer heights, mapped through the position's z part.
  void AddSliceFile(TQGS_SliceFile& file, const TQGS_Position* position);
  void AppendKeys(std::vector<int32_t>& list, const TQGS_Position* position) const;
  // Sorted, without repeats.
  void BuildFromList(std::vector<int32_t> list);
  void Merge(const TQGS_LayerMap& other, const TQGS_Position* position);

  // 0 outside the map.
  float GetLayerZ(int32_t index) const;
  float GetMaxZ() const;
  // The layer whose height is the last one not above z (on the grid); -1 below the first or
  // above the last height, and for an empty map.
  int32_t FindLayer(float z) const;
  int32_t GetCount() const { return static_cast<int32_t>(Keys.size()); }
  const std::vector<int32_t>& GetKeys() const { return Keys; }
  float GetZUnit() const { return ZUnit; }

private:
  int32_t KeyOf(float z) const;

  float ZUnit;
  std::vector<int32_t> Keys;
};

inline constexpr float QGS_LAYERMAP_ZUNIT = 0.0001f;

class TQGS_SliceFileListEntry : public TObject {
public:
  // Holds a reference on the manager entry for its lifetime.
  TQGS_SliceFileListEntry(TQGS_SliceManagerEntry& entry, const TQGS_Position* position,
                          std::string name);
  ~TQGS_SliceFileListEntry() override;
  TQGS_SliceFileListEntry(const TQGS_SliceFileListEntry&) = delete;
  TQGS_SliceFileListEntry& operator=(const TQGS_SliceFileListEntry&) = delete;

  // Position, name, invert flag and tag; not the layer map.
  static std::unique_ptr<TQGS_SliceFileListEntry> CreateCopy(const TQGS_SliceFileListEntry& other);
  // A UUID the manager does not know raises an exception with an empty message; a missing
  // "uuid" or "name" the XML model's missing-value error.
  static std::unique_ptr<TQGS_SliceFileListEntry> CreateFromXML(
      const TXMLNode& node, const IQGS_SliceManagerInterface* manager);
  void SaveToXML(TXMLNode& node) const;

  // Built at the first request from the member's heights under its position at that moment;
  // later moves are not followed until the group's Update builds it again.
  TQGS_LayerMap& GetLayerMap();
  void ResetLayerMap() { LayerMap.reset(); }

  TQGS_SliceManagerEntry& GetManagerEntry() const { return Entry; }
  TQGS_SliceFile& GetSliceFile() const { return Entry.GetSliceFile(); }

  TQGS_Position Position;
  std::string Name;
  int32_t Invert = 0;
  uintptr_t Tag = 0;  // the list creator's own identifier; not stored

private:
  TQGS_SliceManagerEntry& Entry;
  std::unique_ptr<TQGS_LayerMap> LayerMap;
};

class TQGS_SliceFileList : public TObject {
public:
  TQGS_SliceFileList() = default;
  TQGS_SliceFileList(const TQGS_SliceFileList& other);
  TQGS_SliceFileList& operator=(const TQGS_SliceFileList&) = delete;

  TQGS_SliceFileListEntry* AddEntry(TQGS_SliceManagerEntry& entry, const std::string& name,
                                    const TQGS_Position* position);
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  TQGS_SliceFileListEntry* GetEntry(int32_t index) const { return Entries.at(index).get(); }
  // The entry's former index, or -1 when the list does not hold it; the entry is freed.
  int32_t Remove(TQGS_SliceFileListEntry* entry);
  void Clear() { Entries.clear(); }
  void SaveToXML(TXMLNode& node) const;
  void LoadFromXML(const TXMLNode& node, const IQGS_SliceManagerInterface* manager);
  // The manager of the first entry; null for an empty list.
  TQGS_SliceManager* GetSliceManager() const;

private:
  std::vector<std::unique_ptr<TQGS_SliceFileListEntry>> Entries;
};

class TQGS_SliceFile_Grouped : public TQGS_SliceFile {
public:
  // Reads the group's XML document from the whole stream.
  TQGS_SliceFile_Grouped(TStream* stream, bool ownsStream, TProgressHandler* progress,
                         const IQGS_SliceManagerInterface* manager);
  // A copy of the list; the file's stream becomes the XML document of it.
  explicit TQGS_SliceFile_Grouped(const TQGS_SliceFileList& list);

  int32_t GetLayerCount() override { return LayerMap.GetCount(); }
  TOutboxRecord GetOutbox() override { return Box; }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  float GetLayerZ(int32_t layer) override { return LayerMap.GetLayerZ(layer); }
  int32_t GetClassID() const override { return QGS_CLASS_GROUPED; }
  bool IsGrouped() const override { return true; }
  // Invalid only when every member that has the layer calls it invalid.
  bool IsInvalidLayer(int32_t layer) override;

  // A derived file's own settings under the document's root.
  virtual void LoadParameters(const TXMLNode&) {}
  virtual void SaveParameters(TXMLNode&) const {}

  void RebuildLayerMap();
  void RecomputeOutbox();
  // After members or their positions changed.
  void Update();

  TQGS_SliceFileList& GetList() { return List; }
  const TQGS_LayerMap& GetLayerMap() const { return LayerMap; }

protected:
  // For derived files with settings of their own: they set them, then call
  // InitialiseFromStream or InitialiseFromList, so that the virtual parameter calls reach them.
  struct TDeferred {};
  explicit TQGS_SliceFile_Grouped(TDeferred);
  void InitialiseFromStream(const IQGS_SliceManagerInterface* manager);
  void InitialiseFromList(const TQGS_SliceFileList& list);

  // Appends the member's layer at the group height z: its own position, then the outer one
  // in 2D; reversed contours for an inverted member. z is the group layer's own height: the
  // caller chose that layer through its position already, so z must not go through it again.
  static void LoadMemberLayer(TQGS_SliceFileListEntry& member, float z, TQGS_Slice& target,
                              bool processed, const TQGS_Position* position,
                              TQGS_CalculationState* state);

private:
  TQGS_SliceFileList List;
  TQGS_LayerMap LayerMap{QGS_LAYERMAP_ZUNIT};
  TOutboxRecord Box{};
};
