// Slice files that compute their layers from the members of a group: booleans, intersections,
// reduced points, offsets, mirrored copies and thin-wall centre lines. Nothing is cached: every
// processed layer is computed again from the members on each request.
#pragma once

#include "slices/QGS_SliceFile_Grouped.h"

#include <cstdint>
#include <string>

// The members' layers combined exactly at each group height, their hatches passed on;
// unprocessed layers are the plain group layers.
class TQGS_SliceFile_Combining : public TQGS_SliceFile_Grouped {
public:
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;

protected:
  TQGS_SliceFile_Combining(TStream* stream, bool ownsStream, TProgressHandler* progress,
                           const IQGS_SliceManagerInterface* manager, bool intersection)
      : TQGS_SliceFile_Grouped(stream, ownsStream, progress, manager),
        Intersection(intersection) {}
  TQGS_SliceFile_Combining(const TQGS_SliceFileList& list, bool intersection)
      : TQGS_SliceFile_Grouped(list), Intersection(intersection) {}

private:
  bool Intersection;
};

// Union of the members, inverted members subtracted.
class TQGS_SliceFile_Boolean : public TQGS_SliceFile_Combining {
public:
  TQGS_SliceFile_Boolean(TStream* stream, bool ownsStream, TProgressHandler* progress,
                         const IQGS_SliceManagerInterface* manager)
      : TQGS_SliceFile_Combining(stream, ownsStream, progress, manager, false) {}
  explicit TQGS_SliceFile_Boolean(const TQGS_SliceFileList& list)
      : TQGS_SliceFile_Combining(list, false) {}
  int32_t GetClassID() const override { return QGS_CLASS_BOOLEAN; }
};

// The regions every member covers; a member without a layer at the height empties it.
class TQGS_SliceFile_Intersection : public TQGS_SliceFile_Combining {
public:
  TQGS_SliceFile_Intersection(TStream* stream, bool ownsStream, TProgressHandler* progress,
                              const IQGS_SliceManagerInterface* manager)
      : TQGS_SliceFile_Combining(stream, ownsStream, progress, manager, true) {}
  explicit TQGS_SliceFile_Intersection(const TQGS_SliceFileList& list)
      : TQGS_SliceFile_Combining(list, true) {}
  int32_t GetClassID() const override { return QGS_CLASS_INTERSECTION; }
};

// The first member's layers with their contours thinned at the tolerance.
class TQGS_SliceFile_ReducedPoints : public TQGS_SliceFile_Grouped {
public:
  TQGS_SliceFile_ReducedPoints(TStream* stream, bool ownsStream, TProgressHandler* progress,
                               const IQGS_SliceManagerInterface* manager);
  TQGS_SliceFile_ReducedPoints(const TQGS_SliceFileList& list, float tolerance);
  int32_t GetClassID() const override { return QGS_CLASS_REDUCEDPOINTS; }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  void LoadParameters(const TXMLNode& node) override;
  void SaveParameters(TXMLNode& node) const override;
  float GetTolerance() const { return Tolerance; }

private:
  float Tolerance = 0;
};

// The group layer grown (or shrunk) by the offset with round joins; quick requests get the raw
// offset without its exact cleaning.
class TQGS_SliceFile_Offset : public TQGS_SliceFile_Grouped {
public:
  TQGS_SliceFile_Offset(TStream* stream, bool ownsStream, TProgressHandler* progress,
                        const IQGS_SliceManagerInterface* manager);
  TQGS_SliceFile_Offset(const TQGS_SliceFileList& list, float offset, float roundness,
                        bool inner);
  int32_t GetClassID() const override { return QGS_CLASS_OFFSET; }
  TOutboxRecord GetOutbox() override;
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  void LoadParameters(const TXMLNode& node) override;
  void SaveParameters(TXMLNode& node) const override;
  float GetOffset() const { return Offset; }
  float GetRoundness() const { return Roundness; }
  bool GetInner() const { return Inner; }

private:
  float Offset = 0;
  float Roundness = 0;  // the largest angle (radians) of one piece of an arc join
  bool Inner = false;
};

// The group layer mirrored across x = axis (type 0) or y = axis (type 1); other types copy.
class TQGS_SliceFile_MirroredXY : public TQGS_SliceFile_Grouped {
public:
  TQGS_SliceFile_MirroredXY(TStream* stream, bool ownsStream, TProgressHandler* progress,
                            const IQGS_SliceManagerInterface* manager);
  static std::unique_ptr<TQGS_SliceFile_MirroredXY> CreateMirrored(TQGS_SliceManagerEntry& entry,
                                                                   const std::string& name,
                                                                   uint8_t mirrorType,
                                                                   float axisValue,
                                                                   const TQGS_Position* position);
  int32_t GetClassID() const override { return QGS_CLASS_MIRROREDXY; }
  TOutboxRecord GetOutbox() override;
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  void LoadParameters(const TXMLNode& node) override;
  void SaveParameters(TXMLNode& node) const override;
  uint8_t GetMirrorType() const { return MirrorType; }
  float GetAxisValue() const { return AxisValue; }

private:
  TQGS_SliceFile_MirroredXY(uint8_t mirrorType, float axisValue);
  void Mirror(float& x, float& y) const;

  uint8_t MirrorType = 0;
  float AxisValue = 0;
};

// Thin-wall centre lines as hatches, with the group layer's open contours and hatches.
class TQGS_SliceFile_ThinWalls : public TQGS_SliceFile_Grouped {
public:
  TQGS_SliceFile_ThinWalls(TStream* stream, bool ownsStream, TProgressHandler* progress,
                           const IQGS_SliceManagerInterface* manager);
  TQGS_SliceFile_ThinWalls(const TQGS_SliceFileList& list, float offset, float terminalShortening);
  int32_t GetClassID() const override { return QGS_CLASS_THINWALLS; }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  void LoadParameters(const TXMLNode& node) override;
  void SaveParameters(TXMLNode& node) const override;

private:
  float Offset = 0;
  float TerminalShortening = 0;
};
