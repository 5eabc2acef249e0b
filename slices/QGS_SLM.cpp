// The SLM layer-file reader.
#include "slices/QGS_SLM.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"
#include "foundation/ProgressHandler.h"
#include "slices/QGS_Position.h"
#include "slices/QGS_Slice.h"

#include <zlib.h>

#include <algorithm>

namespace {

// Top-level records.
constexpr int32_t SlmHeader = 1;
// ReadSeekTable handles this record both when the top-level loop meets it and when the constructor
// jumps to the position named in the header.
constexpr int32_t SlmSeekTable = 8;
constexpr int32_t SlmLayer = 10;
// The top-level loop ends at this record, so a record placed after it is not visited there.
constexpr int32_t SlmCRC = 21;

// Layer children and their coordinate records.
constexpr int32_t SlmPolygon = 11;
constexpr int32_t SlmHatches = 12;
constexpr int32_t SlmPointSequence = 28;
constexpr int32_t SlmLaserInfo = 18;
// Holds eight bytes per point, two 32-bit floats x and y; point sequences use the same layout,
// while a hatch takes sixteen bytes for its two ends.
constexpr int32_t SlmPolygonCoordinates = 19;
constexpr int32_t SlmHatchCoordinates = 20;
constexpr int32_t SlmPointCoordinates = 29;

// The checksum is computed in pieces of 64 KiB, so checking a large file does not need the whole
// file in memory.
constexpr int32_t CRCChunk = 1 << 16;

// The comparison is exact and case-sensitive; a hyphen and a blank are both accepted between the
// words.
bool IsIdentifier(const std::string& text) {
  return text == "SLM-Layerfile" || text == "SLM Layerfile" || text == "MTT-Layerfile" ||
         text == "MTT Layerfile";
}

}  // namespace

// Works in two passes. The first walks the top-level records in file order up to the checksum; the
// second follows the header's seek table position and measures the layers. The header must come
// before a seek table, because ReadHeader sizes Layers and ReadSeekTable drops entries beyond that
// size.
TQGS_SLMFile::TQGS_SLMFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
                           const IQGS_SliceManagerInterface*)
    : TQGS_IndexedSliceFile(stream, ownsStream) {
  GetStream()->SetPosition(0);
  Reader = std::make_unique<TLFFormatReader>(*GetStream());
  TLFFormatReader& r = *Reader;
  for (;;) {
    const TLFRecordHeader record = r.ReadRecordHeader();
    if (record.Id == SlmHeader) {
      ReadHeader(record);
    } else if (record.Id == SlmSeekTable) {
      ReadSeekTable(record);
    } else if (record.Id == SlmLayer) {
      while (r.IsInsideRecord(record)) r.SkipRecord(r.ReadRecordHeader());
    } else if (record.Id == SlmCRC) {
      // The check reads the file from its start again and then moves behind the stored value, so
      // it belongs at the end of this pass.
      CheckCRCSection(record);
      break;
    } else {
      r.SkipRecord(record);
    }
  }
  // This table is read last, so where it gives a layer a non-zero position it replaces an entry
  // taken from a table met during the first pass.
  r.SetPosition(SeekTablePosition);
  const TLFRecordHeader table = r.ReadRecordHeader();
  if (table.Id != SlmSeekTable) throw EKorvane("invalid SLM seek table");
  ReadSeekTable(table);
  const int32_t count = GetLayerCount();
  for (int32_t i = 0; i < count; ++i) {
    // Without a slice ReadLayer sends the coordinates to the box, so a malformed coordinate record
    // already raises here and not at the first LoadSlice.
    ReadLayer(i, nullptr, nullptr);
    // The product is formed in 64 bits because i * 100 would overflow 32 bits beyond about 21
    // million layers. With 50 layers the last report is 49 * 100 / 50 = 98.
    if (progress != nullptr)
      progress->SetProgress(static_cast<int32_t>(int64_t{i} * 100 / count), "");
  }
}

TQGS_SLMFile::~TQGS_SLMFile() = default;

std::unique_ptr<TQGS_SLMFile> TQGS_SLMFile::CreateFromFile(const std::string& fileName,
                                                           TProgressHandler* progress) {
  // The file object is told to own the stream, so the caller has nothing to release.
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_SLMFile>(stream, true, progress, nullptr);
}

// Call this right after reading an entry's value. If the reader is still inside the record, the
// stored length is larger than the value: a 32-bit entry with length 6 leaves two bytes over and
// raises the caller's message.
void TQGS_SLMFile::CheckEntry(const TLFRecordHeader& record, const char* message) {
  if (Reader->IsInsideRecord(record)) throw EKorvane(message);
}

// The identifier must be the first child; the remaining children may come in any order, and
// unknown ones are skipped by their length.
void TQGS_SLMFile::ReadHeader(const TLFRecordHeader& header) {
  TLFFormatReader& r = *Reader;
  const TLFRecordHeader identifier = r.ReadRecordHeader();
  if (identifier.Id != 2) throw EKorvane("SLM Read error: Invalid file header");
  if (!IsIdentifier(r.ReadString(identifier.Length)))
    throw EKorvane("SLM Read error: Invalid file identifier");
  while (r.IsInsideRecord(header)) {
    const TLFRecordHeader child = r.ReadRecordHeader();
    switch (child.Id) {
      case 3:
        VersionMajor = r.ReadInt32();
        VersionMinor = r.ReadInt32();
        // Only the major number decides whether the file is accepted; the minor one is just
        // stored.
        if (VersionMajor != 1) throw EKorvane("SLM Read error: unknown file version");
        CheckEntry(child, "SLM Read error: invalid file version entry");
        break;
      case 4:
        SeekTablePosition = r.ReadVarInt();
        CheckEntry(child, "SLM Read error: invalid seektable position");
        break;
      case 5:
        ReadModel(child);
        break;
      case 27:
        ZUnit = r.ReadInt32();
        CheckEntry(child, "SLM Read error: invalid z unit entry");
        // The z unit divides the z levels in GetLayerZ and ReadLayer, so zero must not get
        // through. Without this entry the default of 1000 stays in force.
        if (ZUnit <= 0) throw EKorvane("SLM Read error: invalid z unit");
        break;
      default:
        r.SkipRecord(child);
    }
  }
  // The table can be sized only now, when the models' top slices are known. Top slices of 120 and
  // 85 give 120 layers; no model, or none above zero, gives one. New entries have seek position 0
  // until ReadSeekTable fills them.
  Layers.assign(static_cast<size_t>(std::max(HighestTopSlice, 1)), {});
}

void TQGS_SLMFile::ReadModel(const TLFRecordHeader& record) {
  TLFFormatReader& r = *Reader;
  // The reference stays valid while the children are read, since no other model is appended before
  // this method returns.
  TQGS_SLMFileModel& model = Models.emplace_back();
  while (r.IsInsideRecord(record)) {
    const TLFRecordHeader child = r.ReadRecordHeader();
    switch (child.Id) {
      case 6:
        model.Id = r.ReadInt32();
        CheckEntry(child, "SLM Read error: invalid model id entry");
        break;
      case 7:
        model.Name = r.ReadString(child.Length);
        CheckEntry(child, "SLM Read error: invalid model id entry");
        break;
      case 13:
        ReadBuildStyle(child, model.BuildStyles.emplace_back());
        break;
      case 22:
        model.TopSlice = r.ReadInt32();
        CheckEntry(child, "SLM Read error: invalid model top slice entry");
        // Every layer of the table costs the file at least a byte, so a top slice beyond the
        // file's size is a damaged entry, not a reason to allocate.
        if (model.TopSlice > r.GetSize())
          throw EKorvane("SLM Read error: invalid model top slice entry");
        // The maximum runs over the models of the header, and ReadHeader takes it as the layer
        // count.
        HighestTopSlice = std::max(HighestTopSlice, model.TopSlice);
        break;
      default:
        r.SkipRecord(child);
    }
  }
}

// Values are stored as they stand in the file, without conversion; an entry that is absent leaves
// its field at zero.
void TQGS_SLMFile::ReadBuildStyle(const TLFRecordHeader& record,
                                  TQGS_SLMFileModelBuildStyle& style) {
  TLFFormatReader& r = *Reader;
  while (r.IsInsideRecord(record)) {
    const TLFRecordHeader child = r.ReadRecordHeader();
    switch (child.Id) {
      case 14:
        style.Id = r.ReadInt32();
        CheckEntry(child, "SLM Read error: invalid build style id entry");
        break;
      case 15:
        style.LaserSpeed = r.ReadFloat32();
        CheckEntry(child, "SLM Read error: invalid laser speed entry");
        break;
      case 16:
        style.LaserPower = r.ReadFloat32();
        CheckEntry(child, "SLM Read error: invalid laser power entry");
        break;
      case 17:
        style.LaserFocus = r.ReadFloat32();
        CheckEntry(child, "SLM Read error: invalid laser focus entry");
        break;
      case 25:
        style.PointDistance = r.ReadInt32();
        CheckEntry(child, "SLM Read error: invalid point distance entry");
        break;
      case 26:
        style.PointExposureTime = r.ReadInt32();
        CheckEntry(child, "SLM Read error: invalid point exposure time entry");
        break;
      case 34:
        style.LaserNumber = r.ReadInt32();
        CheckEntry(child, "SLM Read error: laser number time entry");
        break;
      default:
        r.SkipRecord(child);
    }
  }
}

// A layer's index is the ordinal of its entry within the table, since the entries' own fields hold
// only position and z level. Records with another id are skipped without being counted.
void TQGS_SLMFile::ReadSeekTable(const TLFRecordHeader& table) {
  TLFFormatReader& r = *Reader;
  int64_t number = 0;
  while (r.IsInsideRecord(table)) {
    const TLFRecordHeader entry = r.ReadRecordHeader();
    if (entry.Id != 9) {
      r.SkipRecord(entry);
      continue;
    }
    // A fresh object per entry keeps a missing position or z level from inheriting the value of
    // the entry before.
    TQGS_SLMFileLayer layer;
    while (r.IsInsideRecord(entry)) {
      const TLFRecordHeader child = r.ReadRecordHeader();
      if (child.Id == 23) {
        layer.SeekPosition = r.ReadVarInt();
        CheckEntry(child, "SLM Read error: invalid layer seek position");
      } else if (child.Id == 24) {
        layer.ZLevel = r.ReadInt32();
        CheckEntry(child, "SLM Read error: invalid layer z level");
      } else {
        r.SkipRecord(child);
      }
    }
    // An entry without a position leaves its slot as it was but still uses up its number. If the
    // second of three entries has none, the first and third still land at indexes 0 and 2.
    if (layer.SeekPosition != 0 && number < static_cast<int64_t>(Layers.size()))
      Layers[static_cast<size_t>(number)] = layer;
    ++number;
  }
}

void TQGS_SLMFile::CheckCRCSection(const TLFRecordHeader& record) {
  TLFFormatReader& r = *Reader;
  if (record.Length != 4) throw EKorvane("SLM Read error: invalid crc section");
  // This is the offset of the stored value, just behind the record's id and length, and therefore
  // also the number of bytes the checksum covers.
  const int64_t p = r.GetPosition();
  uint8_t stored[4];
  r.ReadBlock(stored, 4);
  // Everything before the stored value, this record's id and length included, in pieces.
  std::vector<uint8_t> chunk(CRCChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  r.SetPosition(0);
  // For p = 150000 the pieces are 65536, 65536 and 18928 bytes; crc32 carries its running value
  // from one to the next, which gives the same result as a single call.
  for (int64_t done = 0; done < p;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(p - done, CRCChunk));
    r.ReadBlock(chunk.data(), n);
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    done += n;
  }
  if (static_cast<uint32_t>(crc) != GetUInt32(stored))
    throw EKorvane("SLM Read error: Checksum check failed");
  r.SetPosition(p + 4);
}

// An index outside the table and a layer without a seek position both yield 0 instead of raising,
// so 0 alone does not prove that the layer exists.
float TQGS_SLMFile::GetLayerZ(int32_t layer) {
  if (layer < 0 || layer >= static_cast<int32_t>(Layers.size())) return 0;
  const TQGS_SLMFileLayer& entry = Layers[layer];
  if (entry.SeekPosition <= 0) return 0;
  // A level of 1250 with a unit of 1000 gives 1.25. The division is done in double because a float
  // cannot hold every integer above 16777216.
  return static_cast<float>(static_cast<double>(entry.ZLevel) / ZUnit);
}

void TQGS_SLMFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool, const TQGS_Position* position,
                             TQGS_CalculationState*) {
  ReadLayer(layer, &target, position);
}

// Loading and measuring share this code so that both accept the same records. An index outside the
// table returns without touching the slice or the box.
void TQGS_SLMFile::ReadLayer(int32_t layer, TQGS_Slice* target, const TQGS_Position* position) {
  if (layer < 0 || layer >= static_cast<int32_t>(Layers.size())) return;
  TLFFormatReader& r = *Reader;
  const TQGS_SLMFileLayer& entry = Layers[layer];
  const float z = static_cast<float>(static_cast<double>(entry.ZLevel) / ZUnit);
  r.SetPosition(entry.SeekPosition);
  const TLFRecordHeader record = r.ReadRecordHeader();
  // A position that leads to some other record gives an empty layer, not an error. A layer left at
  // position 0 ends here when the file begins with its header.
  if (record.Id != SlmLayer) return;

  // This buffer is shared by the two lambdas below: readCoordinates replaces its contents and
  // point reads from them, so point is valid only for the record read last.
  std::vector<uint8_t> block;
  auto readCoordinates = [&](const TLFRecordHeader& child, int64_t size, const char* message) {
    // A remainder means a cut-off point or hatch. With whole items only, the count returned keeps
    // the later index arithmetic inside the buffer.
    if (child.Length % size != 0) throw EKorvane(message);
    r.ReadBlock(block, child.Length);
    return child.Length / size;
  };
  // The index counts points of eight bytes, so hatch i consists of points 2 * i and 2 * i + 1. The
  // position is applied here, which is why callers using these coordinates pass a null position
  // on.
  auto point = [&](int64_t i) {
    float x = GetFloat32(block.data() + 8 * i);
    float y = GetFloat32(block.data() + 8 * i + 4);
    if (position != nullptr) position->TransformXY(x, y);
    return std::pair{x, y};
  };

  while (r.IsInsideRecord(record)) {
    const TLFRecordHeader item = r.ReadRecordHeader();
    if (item.Id != SlmPolygon && item.Id != SlmHatches && item.Id != SlmPointSequence) {
      r.SkipRecord(item);
      continue;
    }
    while (r.IsInsideRecord(item)) {
      const TLFRecordHeader child = r.ReadRecordHeader();
      // The laser information is read while loading and passed over for the box, except in a
      // point sequence, where both read it.
      if (child.Id == SlmLaserInfo && (target != nullptr || item.Id == SlmPointSequence)) {
        r.ReadVarInt();
        r.ReadVarInt();
      } else if (item.Id == SlmPolygon && child.Id == SlmPolygonCoordinates) {
        const int64_t n =
            readCoordinates(child, 8, "SLM Read error: invalid polygon coordinate count");
        // An empty polygon must be left out before the loop, which would otherwise run once and
        // compute i % 0.
        if (n == 0) continue;
        TQGS_SliceContour* contour = target != nullptr ? target->AddContour() : nullptr;
        // The loop goes one step past the end to close the contour: for n = 4 the points are 0, 1,
        // 2, 3, 0. The box skips the repeated point, which cannot widen it.
        for (int64_t i = 0; i <= n; ++i) {
          const auto [x, y] = point(i % n);
          if (contour != nullptr)
            target->AddPoint(contour, nullptr, x, y);
          else if (i < n)
            Box.AddPoint(nullptr, x, y, z);
        }
      } else if (item.Id == SlmHatches && child.Id == SlmHatchCoordinates) {
        const int64_t n =
            readCoordinates(child, 16, "SLM Read error: invalid hatch coordinate count");
        for (int64_t i = 0; i < n; ++i) {
          const auto [x1, y1] = point(2 * i);
          const auto [x2, y2] = point(2 * i + 1);
          if (target != nullptr) {
            target->AddHatch(nullptr, x1, y1, x2, y2);
          } else {
            Box.AddPoint(nullptr, x1, y1, z);
            Box.AddPoint(nullptr, x2, y2, z);
          }
        }
      } else if (item.Id == SlmPointSequence && child.Id == SlmPointCoordinates) {
        const int64_t n =
            readCoordinates(child, 8, "SLM Read error: invalid point sequence coordinate count");
        for (int64_t i = 0; i < n; ++i) {
          if (target != nullptr) {
            // The mark runs along x from the point as stored, then both ends are placed.
            const float x = GetFloat32(block.data() + 8 * i);
            const float y = GetFloat32(block.data() + 8 * i + 4);
            // Here the position is handed over with untransformed coordinates, so that the mark's
            // offset along x is added before the placement.
            target->AddHatch(position, x, y, x + PointMarkLength, y);
          } else {
            const auto [x, y] = point(i);
            Box.AddPoint(nullptr, x, y, z);
          }
        }
      } else {
        // Stepping over the record by its length keeps the reader aligned; laser information in
        // polygons and hatches also passes through here while measuring.
        r.SkipRecord(child);
      }
    }
  }
}
