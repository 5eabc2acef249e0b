// The LF record reader and the CLF layer-file reader.
#include "slices/QGS_CLF.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"
#include "slices/QGS_Slice.h"

#include <algorithm>
#include <cstring>

namespace {

// Upper limit in bytes for both string reads. A longer length makes them return empty text without
// consuming anything, so the position stays at the start of the content and a CheckEntry that
// follows raises its message.
constexpr int64_t MaxStringLength = 65535;

// Top-level records.
constexpr int32_t ClfHeader = 0;
constexpr int32_t ClfLayerList = 1;
constexpr int32_t ClfLayer = 2;
constexpr int32_t ClfEnd = 3;

// Picks the shortest UTF-8 form by range: the lead byte holds the top bits and each continuation
// byte six more, highest first. U+20AC takes the third branch: 0xE0 | 2 is E2, then 0x80 | 02 is
// 82 and 0x80 | 2C is AC. Surrogate values are not filtered here; UTF16ToUTF8 replaces them before
// it calls.
void AppendUTF8(std::string& text, uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code >> 18);
    text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Unpaired surrogates become U+FFFD.
std::string UTF16ToUTF8(const uint8_t* units, int64_t count) {
  std::string text;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t unit = GetUInt16(units + 2 * i);
    // A high surrogate in the last unit has no partner to look at, so the bound on i + 1 keeps the
    // read inside the buffer and the unit falls through to the replacement below.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
      const uint32_t low = GetUInt16(units + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries ten bits above the base 0x10000. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200, which is 0x1F600. The extra increment of i consumes the low half, which
        // would otherwise be taken for an unpaired one.
        AppendUTF8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUTF8(text, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return text;
}

}  // namespace

// ---- LF primitives ----

uint8_t TLFFormatReader::ReadByte() {
  const int32_t c = Peek();
  // Peek reports the end of the stream as a negative value. It has to be tested before the cast,
  // since a narrowed -1 would pass for the data byte FF.
  if (c < 0) throw EReadError("Stream read error");
  Advance();
  return static_cast<uint8_t>(c);
}

void TLFFormatReader::SetPosition(int64_t position) {
  if (position < 0 || position > GetSize()) throw EReadError("Stream read error");
  Seek(position);
}

void TLFFormatReader::ReadBlock(void* target, int64_t count) {
  if (count <= 0) return;
  // The length is checked first, so a block that is too long moves nothing; a short read from the
  // stream raises the same error.
  if (count > GetRemaining() || Read(target, count) != count) throw EReadError("Stream read error");
}

void TLFFormatReader::ReadBlock(std::vector<uint8_t>& target, int64_t count) {
  if (count > GetRemaining()) throw EReadError("Stream read error");
  // A negative count empties the vector, and the block read below then returns at once.
  target.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
  ReadBlock(target.data(), count);
}

void TLFFormatReader::Skip(int64_t count) {
  if (count <= 0) return;
  if (count > GetRemaining()) throw EReadError("Stream read error");
  Seek(GetPosition() + count);
}

int64_t TLFFormatReader::ReadVarInt() {
  const uint8_t first = ReadByte();
  int64_t value = first & 0x1F;
  // The first byte alone fixes how many bytes follow. For 43 02 01 the top bits give 2 and the low
  // bits 3, so the value goes 3, then 3 * 256 + 2 = 770, then 770 * 256 + 1 = 197121.
  for (int32_t n = first >> 5; n > 0; --n) value = value << 8 | ReadByte();
  return value;
}

int32_t TLFFormatReader::ReadInt32() { return static_cast<int32_t>(ReadVarInt()); }

float TLFFormatReader::ReadFloat32() {
  uint8_t bytes[4];
  ReadBlock(bytes, 4);
  return GetFloat32(bytes);
}

TLFRecordHeader TLFFormatReader::ReadRecordHeader() {
  TLFRecordHeader record;
  record.StartPosition = GetPosition();
  record.Id = ReadInt32();
  record.Length = ReadVarInt();
  record.ContentPosition = GetPosition();
  return record;
}

bool TLFFormatReader::IsInsideRecord(const TLFRecordHeader& record) const {
  return GetPosition() < record.End();
}

void TLFFormatReader::SkipRecord(const TLFRecordHeader& record) { Skip(record.Length); }

std::string TLFFormatReader::ReadString(int64_t length) {
  if (length <= 0 || length > MaxStringLength) return {};
  std::string bytes(static_cast<size_t>(length), '\0');
  ReadBlock(bytes.data(), length);
  // Drops the terminator the length counts, whatever its value, so sixteen characters of text need
  // a length of 17.
  bytes.pop_back();
  return bytes;
}

std::string TLFFormatReader::ReadWideString(int64_t length) {
  if (length <= 0 || length > MaxStringLength) return {};
  std::vector<uint8_t> bytes;
  ReadBlock(bytes, length);
  // Halving turns bytes into units and the subtraction leaves out the terminator: 10 bytes give 4
  // characters' units. The lower bound covers a length of 1, which would otherwise give -1.
  return UTF16ToUTF8(bytes.data(), std::max<int64_t>(length / 2 - 1, 0));
}

// ---- CLF ----

TQGS_CLFFile::TQGS_CLFFile(TStream* stream, bool ownsStream, TProgressHandler*,
                           const IQGS_SliceManagerInterface*)
    : TQGS_SliceFile(stream, ownsStream) {
  // The reader starts where the stream stands, so the rewind has to come before it is created.
  // That reader is kept for the layer loads, which share its one position and so cannot be
  // interleaved.
  GetStream()->SetPosition(0);
  Reader = std::make_unique<TLFFormatReader>(*GetStream());
  for (;;) {
    const TLFRecordHeader record = Reader->ReadRecordHeader();
    if (record.Id == ClfHeader)
      ReadHeader(record);
    else if (record.Id == ClfLayerList)
      ReadLayerList(record);
    else
      Reader->SkipRecord(record);
    // Tested after the dispatch, so the end record's own content is passed over too. A file that
    // stops without an end record fails in the next header read instead of ending the loop
    // quietly.
    if (record.Id == ClfEnd) break;
  }
}

TQGS_CLFFile::~TQGS_CLFFile() = default;

std::unique_ptr<TQGS_CLFFile> TQGS_CLFFile::CreateFromFile(const std::string& fileName,
                                                           TProgressHandler* progress) {
  auto* stream = new TUniCodeFileStream(fileName, fmOpenRead | fmShareDenyWrite);
  return std::make_unique<TQGS_CLFFile>(stream, true, progress, nullptr);
}

void TQGS_CLFFile::CheckEntry(const TLFRecordHeader& record, const char* message) {
  if (Reader->IsInsideRecord(record)) throw EKorvane(message);
}

// The identifier has to be the first child; the rest may come in any order. A repeated version,
// count or box replaces the earlier one, while models accumulate. The layer table is made after
// the loop, so the count may stand anywhere among the children.
void TQGS_CLFFile::ReadHeader(const TLFRecordHeader& header) {
  TLFFormatReader& r = *Reader;
  const TLFRecordHeader identifier = r.ReadRecordHeader();
  if (identifier.Id != 0) throw EKorvane("CLF Read error: Invalid file header");
  if (r.ReadString(identifier.Length) != "Arcam Layer File")
    throw EKorvane("CLF Read error: Invalid file identifier");
  int32_t count = 0;
  while (r.IsInsideRecord(header)) {
    const TLFRecordHeader child = r.ReadRecordHeader();
    switch (child.Id) {
      case 1:
        VersionMajor = r.ReadInt32();
        VersionMinor = r.ReadInt32();
        if (VersionMajor != 1) throw EKorvane("CLF Read error: unknown file version");
        CheckEntry(child, "CLF Read error: invalid file version entry");
        break;
      case 2:
        count = r.ReadInt32();
        CheckEntry(child, "CLF Read error: invalid layer number entry");
        break;
      case 3: {
        float v[6];
        // Six floats in file order: the minimum corner's x, y and z, then the maximum corner's.
        for (float& value : v) value = r.ReadFloat32();
        CheckEntry(child, "CLF Read error: invalid bounding box entry");
        Box.Minimum = {v[0], v[1], v[2], 0};
        Box.Maximum = {v[3], v[4], v[5], 0};
        break;
      }
      case 4:
        ReadModel(child);
        break;
      default:
        r.SkipRecord(child);
    }
  }
  // Every layer of the table costs the file at least a byte, so a count beyond the file's
  // size is a damaged entry, not a reason to allocate.
  if (count > r.GetSize()) throw EKorvane("CLF Read error: invalid layer number entry");
  // A missing, zero or negative count still makes a table of one layer, whose SeekPosition stays 0
  // until the layer list fills it.
  LayerCount = std::max(count, 1);
  Layers.assign(static_cast<size_t>(LayerCount), {});
}

void TQGS_CLFFile::ReadModel(const TLFRecordHeader& record) {
  TLFFormatReader& r = *Reader;
  TQGS_CLFFileModel model;
  while (r.IsInsideRecord(record)) {
    const TLFRecordHeader child = r.ReadRecordHeader();
    switch (child.Id) {
      case 0:
        model.Id = r.ReadInt32();
        CheckEntry(child, "CLF Read error: invalid model id entry");
        break;
      case 1:
        model.Name = r.ReadWideString(child.Length);
        CheckEntry(child, "CLF Read error: invalid model id entry");
        break;
      case 2: {
        float v[6];
        for (float& value : v) value = r.ReadFloat32();
        CheckEntry(child, "CLF Read error: invalid bounding box entry");
        model.Box.Minimum = {v[0], v[1], v[2], 0};
        model.Box.Maximum = {v[3], v[4], v[5], 0};
        break;
      }
      case 3:
        model.LayerThickness = r.ReadFloat32();
        CheckEntry(child, "CLF Read error: invalid layer thickness entry");
        break;
      case 6:
        model.Text = r.ReadWideString(child.Length);
        CheckEntry(child, "CLF Read error: invalid model id entry");
        break;
      default:
        r.SkipRecord(child);
    }
  }
  // Id starts at -1, so a model record without an id entry is refused here, as is one whose id is
  // negative.
  if (model.Id < 0) throw EKorvane("CLF Read error: missing model information");
  Models.push_back(std::move(model));
}

// Entries have no index of their own: their place among the entries with id 0 is the layer number.
// An entry without a seek position still advances the number, so if the second of three lacks one,
// the third still lands in slot 2. Records with other ids do not count.
void TQGS_CLFFile::ReadLayerList(const TLFRecordHeader& list) {
  TLFFormatReader& r = *Reader;
  int64_t number = 0;
  while (r.IsInsideRecord(list)) {
    const TLFRecordHeader entry = r.ReadRecordHeader();
    if (entry.Id != 0) {
      r.SkipRecord(entry);
      continue;
    }
    TQGS_CLFFileLayer layer;
    while (r.IsInsideRecord(entry)) {
      const TLFRecordHeader child = r.ReadRecordHeader();
      if (child.Id == 0) {
        layer.Z = r.ReadFloat32();
        CheckEntry(child, "CLF Read error: invalid layer z level");
      } else if (child.Id == 1) {
        layer.SeekPosition = r.ReadVarInt();
        CheckEntry(child, "CLF Read error: invalid layer seek position");
      } else {
        r.SkipRecord(child);
      }
    }
    // Entries beyond the header's count, or read before the header made the table, drop.
    if (layer.SeekPosition != 0 && number < static_cast<int64_t>(Layers.size()))
      Layers[static_cast<size_t>(number)] = layer;
    ++number;
  }
}

float TQGS_CLFFile::GetLayerZ(int32_t layer) {
  if (layer < 0 || layer >= static_cast<int32_t>(Layers.size())) return 0;
  return Layers[layer].SeekPosition > 0 ? Layers[layer].Z : 0;
}

// Reads the layer's record twice, because the polygons refer to the shared point section just by
// their point counts and that section may come after them. A layer outside the table, or one
// without a point section, leaves the target as it was.
void TQGS_CLFFile::LoadSlice(int32_t layer, TQGS_Slice& target, bool, const TQGS_Position* position,
                             TQGS_CalculationState*) {
  if (layer < 0 || layer >= LayerCount || layer >= static_cast<int32_t>(Layers.size())) return;
  TLFFormatReader& r = *Reader;
  r.SetPosition(Layers[layer].SeekPosition);
  const TLFRecordHeader record = r.ReadRecordHeader();
  // A position from the layer table is taken as it stands, so this check is what stops a load that
  // lands on another kind of record.
  if (record.Id != ClfLayer) throw EKorvane("CLF Import - Invalid layer section!");

  // First pass: the point section, which the polygons draw from in order.
  int32_t pointCount = 0;
  std::vector<uint8_t> points;
  bool havePoints = false;
  while (r.IsInsideRecord(record)) {
    const TLFRecordHeader child = r.ReadRecordHeader();
    if (child.Id == 1) {
      pointCount = r.ReadInt32();
      CheckEntry(child, "CLF Import - Invalid layer point count!");
    } else if (child.Id == 3 && pointCount > 0) {
      if (havePoints) throw EKorvane("CLF Import - Duplicate point section!");
      // A point is two 32-bit floats, so 100 points need exactly 800 bytes. The product is formed
      // in 64 bits because a large count times 8 would not fit in 32.
      if (child.Length != 8 * int64_t{pointCount})
        throw EKorvane("CLF Import - Invalid point section!");
      r.ReadBlock(points, child.Length);
      havePoints = true;
    } else {
      r.SkipRecord(child);
    }
  }
  if (!havePoints) return;

  // Does no range check; the test of used + n against pointCount below keeps the index inside the
  // block.
  auto point = [&](int64_t i) {
    return std::pair{GetFloat32(points.data() + 8 * i), GetFloat32(points.data() + 8 * i + 4)};
  };
  int64_t used = 0;
  // Goes back to the start of the layer record; reading its header again puts the position at the
  // first child.
  r.SetPosition(record.StartPosition);
  r.ReadRecordHeader();
  while (r.IsInsideRecord(record)) {
    const TLFRecordHeader group = r.ReadRecordHeader();
    if (group.Id != 2) {
      r.SkipRecord(group);
      continue;
    }
    while (r.IsInsideRecord(group)) {
      const TLFRecordHeader polygon = r.ReadRecordHeader();
      if (polygon.Id != 2) {
        r.SkipRecord(polygon);
        continue;
      }
      int32_t format = 0, n = 0;
      while (r.IsInsideRecord(polygon)) {
        const TLFRecordHeader child = r.ReadRecordHeader();
        if (child.Id == 0) {
          // The type is read to get past it and to check the entry's length; the value is not
          // used.
          r.ReadInt32();
          CheckEntry(child, "CLF Import - Invalid layer polygon type!");
        } else if (child.Id == 1) {
          format = r.ReadInt32();
          CheckEntry(child, "CLF Import - Invalid layer polygon format!");
        } else if (child.Id == 3) {
          n = r.ReadInt32();
          CheckEntry(child, "CLF Import - Invalid layer polygon pointcount!");
        } else {
          r.SkipRecord(child);
        }
      }
      if (n <= 0) continue;
      // The sum is 64-bit, so two large counts cannot wrap round and pass the test.
      if (used + n > pointCount) throw EKorvane("CLF Import - too many points!");
      if (format == 0 || format == 1) {
        TQGS_SliceContour* contour = target.AddContour();
        for (int64_t i = used; i < used + n; ++i) {
          const auto [x, y] = point(i);
          target.AddPoint(contour, position, x, y);
        }
        // Repeats the first point at the end: a closed polygon of 4 points yields a contour of 5.
        if (format == 0) {
          const auto [x, y] = point(used);
          target.AddPoint(contour, position, x, y);
        }
      } else if (format == 2) {
        // Two consecutive points make one hatch. With an odd n the last point is left undrawn: 5
        // points give 2 hatches.
        for (int64_t k = 0; k < n / 2; ++k) {
          const auto [x1, y1] = point(used + 2 * k);
          const auto [x2, y2] = point(used + 2 * k + 1);
          target.AddHatch(position, x1, y1, x2, y2);
        }
      }
      // Advances by the full n even for an undrawn odd point or a format not handled above, so the
      // next polygon starts at its own points.
      used += n;
    }
  }
}
