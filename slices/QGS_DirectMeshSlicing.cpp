// Mesh-backed slice files, the export preparation and the slice-export thread.
#include "slices/QGS_DirectMeshSlicing.h"

#include "foundation/FileStreams.h"
#include "foundation/LittleEndian.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh.h"
#include "slices/QGS_Slice.h"
#include "slices/QTCTopologySlicer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Null until SetSlicingMeshSource is called; until then, constructing a direct mesh slicing file
// raises "invalid direct mesh entry!".
IQGS_SlicingMeshSource* SlicingMeshSource = nullptr;

// The description holds the sign at 0, the 16 matrix floats at 4, the UUID at 68, the thickness at
// 84, the resolution at 88 and the name from here. The constructor and CreateFromMesh must agree
// on these offsets.
constexpr size_t NameOffset = 92;
constexpr size_t NameBytes = 255;

// At most 255 bytes, never splitting a UTF-8 character.
std::string CutName(const std::string& name) {
  if (name.size() <= NameBytes) return name;
  // name[cut] is the first byte dropped. While it is a continuation byte, the cut would split a
  // character, so it moves back: with a three-byte character at 254 to 256, the cut goes from 255
  // to 254 and drops the whole character.
  size_t cut = NameBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// "%d" placeholders filled in order.
std::string FormatCounts(std::string text, int32_t first, int32_t second) {
  // A replaced placeholder leaves only digits, so the next search finds the following one: "%d /
  // %d" with 3 and 10 becomes "3 / 10". A text with a single placeholder takes just the first
  // value.
  for (int32_t value : {first, second}) {
    const size_t at = text.find("%d");
    if (at == std::string::npos) break;
    text.replace(at, 2, IntToStr(value));
  }
  return text;
}

}  // namespace

void SetSlicingMeshSource(IQGS_SlicingMeshSource* source) { SlicingMeshSource = source; }

IQGS_SlicingMeshSource* GetSlicingMeshSource() { return SlicingMeshSource; }

// ---- direct mesh slicing ----

TQGS_SliceFile_DirectMeshSlicing::TQGS_SliceFile_DirectMeshSlicing(
    TStream* stream, bool ownsStream, TProgressHandler*, const IQGS_SliceManagerInterface*)
    : TQGS_SliceFile(stream, ownsStream) {
  uint8_t data[DIRECT_MESH_SLICING_SIZE];
  stream->ReadBuffer(data, DIRECT_MESH_SLICING_SIZE);
  Resolution = GetFloat32(data + 88);
  // Written as a negated comparison so that a NaN resolution is refused too; the thickness test
  // below works the same way.
  if (GetUInt32(data) != DIRECT_MESH_SLICING_SIGN || !(Resolution >= 0.00001f))
    throw EKorvane("invalid direct mesh slicing sign");
  float matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = GetFloat32(data + 4 + 4 * i);
  Matrix = TMMatrix::CreateFromArray(matrix);
  const char* name = reinterpret_cast<const char*>(data + NameOffset);
  // A name that fills all 255 bytes has no terminating zero, so the length is bounded.
  Name.assign(name, strnlen(name, NameBytes));
  uint8_t uuid[16];
  std::memcpy(uuid, data + 68, 16);
  IQGS_SlicingMeshEntry* entry =
      SlicingMeshSource != nullptr ? SlicingMeshSource->FindSlicingEntry(TUUID::CreateFromBytes(uuid))
                                   : nullptr;
  if (entry == nullptr) throw EKorvane("invalid direct mesh entry!");
  Box = entry->GetSlicingMesh().GetOutbox(&Matrix);
  Thickness = GetFloat32(data + 84);
  if (!(Thickness > 0.00001f)) throw EKorvane("invalid direct mesh slicing layer size!");
  // The bottom moves down to a multiple of the thickness and the layers are counted from there.
  // With a thickness of 0.05, a part from 0.07 to 0.21 starts at 0.05 and gets ceil(0.16 / 0.05) =
  // 4 layers.
  Box.Minimum.z =
      static_cast<float>(std::floor(static_cast<long double>(Box.Minimum.z) / Thickness) * Thickness);
  const long double layers =
      std::ceil((static_cast<long double>(Box.Maximum.z) - Box.Minimum.z) / Thickness);
  // Clamped before the cast, since converting a value beyond the int32 range is undefined.
  LayerCount = static_cast<int32_t>(std::clamp<long double>(layers, 0, 1 << 30));
  // The reference is taken after the last check: the destructor does not run for a constructor
  // that throws, so a reference taken earlier would never be released.
  Entry = entry;
  Entry->AddRef();
}

TQGS_SliceFile_DirectMeshSlicing::~TQGS_SliceFile_DirectMeshSlicing() {
  Result.reset();
  if (Entry != nullptr) Entry->Release();
}

std::unique_ptr<TQGS_SliceFile_DirectMeshSlicing> TQGS_SliceFile_DirectMeshSlicing::CreateFromMesh(
    const std::string& name, IQGS_SlicingMeshEntry& entry, const TMMatrix* matrix,
    float thickness, float resolution) {
  // Zero-filled, so a name shorter than its field ends in a zero byte and the unused tail has a
  // fixed content.
  uint8_t data[DIRECT_MESH_SLICING_SIZE] = {};
  PutUInt32(data, DIRECT_MESH_SLICING_SIGN);
  float values[16];
  (matrix != nullptr ? *matrix : TMMatrix()).GetTransposedArray(values);
  for (int i = 0; i < 16; ++i) PutFloat32(data + 4 + 4 * i, values[i]);
  // Only the UUID of the entry is stored. The constructor called below looks the mesh up again by
  // it, so the slicing mesh source must be set and must know this entry.
  std::memcpy(data + 68, entry.GetSlicingUUID().GetBytes().data(), 16);
  PutFloat32(data + 84, thickness);
  PutFloat32(data + 88, resolution);
  const std::string cut = CutName(name);
  std::memcpy(data + NameOffset, cut.data(), cut.size());
  auto* stream = new TMemoryStream;
  stream->WriteBuffer(data, DIRECT_MESH_SLICING_SIZE);
  stream->SetPosition(0);
  return std::make_unique<TQGS_SliceFile_DirectMeshSlicing>(stream, true, nullptr, nullptr);
}

float TQGS_SliceFile_DirectMeshSlicing::GetLayerZ(int32_t layer) {
  if (layer < 0 || layer >= GetLayerCount()) return 0;
  // Once sliced, the heights follow the last run instead of the stored thickness: with FirstSample
  // 3, LastStep 0.1 and SampleOrigin 0.02, layer 2 lies at 0.52.
  if (Result) return static_cast<float>(FirstSample + layer) * LastStep + SampleOrigin;
  return static_cast<float>(layer) * Thickness + Box.Minimum.z;
}

void TQGS_SliceFile_DirectMeshSlicing::SliceToUSF(TProgressHandler* progress, float lowest,
                                                  float highest, float step) {
  // The old result goes first, so if slicing throws, the file is back in its unsliced state and
  // the height fields of the earlier run are not used.
  Result.reset();
  // The sampling heights skipped below the part; a thousandth of a step of slack keeps a
  // bottom that lies on a sampling height from losing it to rounding.
  const long double below =
      std::floor((static_cast<long double>(Box.Minimum.z) - lowest) / step + 0.001L);
  // A lowest above the part's bottom gives a negative count, which becomes 0: sampling then starts
  // at lowest itself.
  const auto first = static_cast<int32_t>(std::clamp<long double>(below, 0, 1 << 30));
  const float low = static_cast<float>(first) * step + lowest;
  // The extra step lets the range reach the first sampling height at or above the top.
  const float high = std::min(highest, Box.Maximum.z) + step;
  // The slicer lays its planes on multiples of the step below low: a low between two of them
  // is reached by lowering the part by the difference.
  const auto grid = static_cast<float>(
      std::floor(static_cast<long double>(low) / step + 0.001L) * step);
  // With lowest 0.02, step 0.1 and a bottom at 0.35, first is 3, low is 0.32 and grid is 0.3. The
  // part is lowered by 0.02, so the plane at 0.3 cuts it where 0.32 would have.
  const float shift = low - grid;
  // A copy takes the shift, so repeated runs do not add up their shifts in the member.
  TMMatrix matrix = Matrix;
  if (shift != 0) matrix.MultiplyLeft(TMMatrix::CreateTranslationXYZ(0, 0, -shift));
  const auto slicer = TQTCTopologySlicer::CreateSimple(Entry->GetSlicingMesh(), step, Resolution,
                                                       &matrix, grid, high - shift);
  auto stream = std::make_unique<TTempFileStream>();
  slicer->WriteUSF(*stream, progress, {});
  stream->SetPosition(0);
  // The USF file takes over the temporary stream, which has to be rewound first because writing
  // left it at its end.
  Result = std::make_unique<TQGS_USFFile>(stream.release(), true, nullptr, nullptr);
  LastStep = step;
  SampleOrigin = lowest;
  FirstSample = first;
}

void TQGS_SliceFile_DirectMeshSlicing::LoadSlice(int32_t layer, TQGS_Slice& target,
                                                 bool processed, const TQGS_Position* position,
                                                 TQGS_CalculationState* state) {
  if (!Result) throw EKorvane("direct mesh slicing can not export single slices!");
  // The result's layers are the file's, and it serves nothing outside them.
  Result->LoadSlice(layer, target, processed, position, state);
}

// ---- export preparation ----

TQGS_SliceFile_ExportPreparation::TQGS_SliceFile_ExportPreparation(
    TStream* stream, bool ownsStream, TProgressHandler* progress,
    const IQGS_SliceManagerInterface* manager)
    : TQGS_SliceFile_Grouped(stream, ownsStream, progress, manager) {}

TQGS_SliceFile_ExportPreparation::TQGS_SliceFile_ExportPreparation(const TQGS_SliceFileList& list)
    : TQGS_SliceFile_Grouped(list) {}

// Properties are keyed by tag, so members that share a tag share one property and are enabled or
// disabled together.
TQGS_SliceFile_ExportPreparationProperty& TQGS_SliceFile_ExportPreparation::GetProperty(
    uintptr_t tag) {
  std::unique_ptr<TQGS_SliceFile_ExportPreparationProperty>& property = Properties[tag];
  if (!property) {
    property = std::make_unique<TQGS_SliceFile_ExportPreparationProperty>();
    property->Tag = tag;
  }
  return *property;
}

// Enabled is left as it is, so setting the other values does not switch a disabled member back on.
void TQGS_SliceFile_ExportPreparation::SetProperty(uintptr_t tag, const std::string& name,
                                                   float layerThickness,
                                                   const TOutboxRecord& box) {
  TQGS_SliceFile_ExportPreparationProperty& property = GetProperty(tag);
  property.Name = name;
  property.LayerThickness = layerThickness;
  property.Box = box;
}

void TQGS_SliceFile_ExportPreparation::MoveXY(float dx, float dy) {
  for (int32_t i = 0; i < GetList().GetCount(); ++i) GetList().GetEntry(i)->Position.MoveXY(dx, dy);
  // The members are moved behind the group's back, so its layer map is rebuilt, once after the
  // whole loop.
  RebuildLayerMap();
}

void TQGS_SliceFile_ExportPreparation::LoadSlice(int32_t layer, TQGS_Slice& target,
                                                 bool processed, const TQGS_Position* position,
                                                 TQGS_CalculationState* state) {
  if (layer < 0 || layer >= GetLayerCount()) return;
  // Members are addressed by height rather than by layer index, because the same index can mean
  // different heights in differently sliced members.
  const float z = GetLayerZ(layer);
  for (int32_t i = 0; i < GetList().GetCount(); ++i) {
    TQGS_SliceFileListEntry& member = *GetList().GetEntry(i);
    if (!GetProperty(member.Tag).Enabled) continue;
    LoadMemberLayer(member, z, target, processed, position, state);
  }
}

std::vector<std::unique_ptr<TQGS_Slice>> TQGS_SliceFile_ExportPreparation::LoadSliceParts(
    int32_t layer, bool processed) {
  std::vector<std::unique_ptr<TQGS_Slice>> parts;
  const bool inside = layer >= 0 && layer < GetLayerCount();
  const float z = inside ? GetLayerZ(layer) : 0;
  for (int32_t i = 0; i < GetList().GetCount(); ++i) {
    // The part is added before the enabled test, so index i in the result belongs to list entry i
    // even for disabled members. Outside the layers every part is empty, but the count stays the
    // same.
    parts.push_back(std::make_unique<TQGS_Slice>());
    TQGS_SliceFileListEntry& member = *GetList().GetEntry(i);
    if (inside && GetProperty(member.Tag).Enabled)
      LoadMemberLayer(member, z, *parts.back(), processed, nullptr, nullptr);
  }
  return parts;
}

// ---- export thread ----

TCalculationThread_NewSliceExport::TCalculationThread_NewSliceExport(TQGS_SliceExporter& exporter,
                                                                     TQGS_SliceFile& file,
                                                                     float startHeight,
                                                                     float layerStep)
    : TCalculationThread_NewSliceExport(MainThreadDispatcher(), exporter, file, startHeight,
                                        layerStep) {}

TCalculationThread_NewSliceExport::TCalculationThread_NewSliceExport(
    IMainThreadDispatcher& dispatcher, TQGS_SliceExporter& exporter, TQGS_SliceFile& file,
    float startHeight, float layerStep)
    : TCalculationThread(dispatcher),
      Exporter(exporter),
      File(file),
      FirstHeight(startHeight - exporter.GetZOffset()),
      LayerStep(layerStep),
      LayerMap(TQGS_LayerMap::CreateFromSliceFile(file, QGS_LAYERMAP_ZUNIT, nullptr)),
      ProgressText(StringResources().GetString("FORM_LAMINOR_EXPORTPROGRESS")),
      FinishText(StringResources().GetString("FORM_LAMINOR_EXPORTFINISH")) {}

// Execute uses this object's members, so they must outlive it. This only waits for the run to end
// and does not ask it to stop.
TCalculationThread_NewSliceExport::~TCalculationThread_NewSliceExport() { WaitFor(); }

void TCalculationThread_NewSliceExport::Execute() {
  RunWithProgress([this](TProgressHandler& progress) {
    const int32_t count = Exporter.GetLayerCount();
    // The end test sits at the bottom: the layer in hand is completed before a stop takes effect,
    // and one layer is exported even when the count is 0.
    for (int32_t i = 0;; ++i) {
      // Computed from the index rather than by adding up steps, which keeps rounding errors from
      // growing with the layers. Direct mesh slicing computes its heights by the same expression.
      const float z = static_cast<float>(i) * LayerStep + FirstHeight;
      // The 64-bit product keeps i * 100 from overflowing beyond about 21 million layers. Three
      // layers report 0, 33 and 66 percent, each before its layer is written.
      progress.SetProgress(count > 0 ? static_cast<int32_t>(int64_t{i} * 100 / count) : 0,
                           FormatCounts(ProgressText, i + 1, count));
      Exporter.ExportLayer(File, LayerMap->FindLayer(z), z);
      if (i >= count - 1 || GetTerminated()) break;
    }
    progress.SetProgress(0, FinishText);
    // Reached after a stop as well as after the last layer; an exception from ExportLayer leaves
    // the lambda before it.
    Exporter.Finish(&progress);
    progress.SetProgress(0, "");
  });
}
