// Slice files: the abstract stack of layers every reader, computed file and mesh-backed file
// derives from; the registry that recreates stored files by their persistent class id; and
// the slice manager that keeps every open slice file under a UUID with counted references.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Object.h"
#include "foundation/UUIDGenerator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TProgressHandler;
class TQGS_Position;
class TQGS_Slice;
class TQGS_SliceManager;
class TQGS_SliceManagerEntry;
class TStream;

// Travels with one layer request; grouped files report per-member progress through it.
struct TQGS_CalculationState {
  TProgressHandler* Progress = nullptr;
  void* Owner = nullptr;  // the creator's; no slice file reads it
};

// How files that refer to other slice files find them.
class IQGS_SliceManagerInterface {
public:
  virtual TQGS_SliceManagerEntry* FindEntryByUUID(const std::string& uuid) const = 0;

protected:
  ~IQGS_SliceManagerInterface() = default;
};

// Persistent class ids: stored in projects, they never change.
enum TQGS_SliceFileClassID : int32_t {
  QGS_CLASS_SLI = 1,
  QGS_CLASS_CLI = 2,
  QGS_CLASS_USF = 5,
  QGS_CLASS_GROUPED = 6,
  QGS_CLASS_BOOLEAN = 7,
  QGS_CLASS_INTERSECTION = 8,
  QGS_CLASS_SLC = 9,
  QGS_CLASS_REDUCEDPOINTS = 10,
  QGS_CLASS_SSL = 11,
  QGS_CLASS_CLS = 13,
  QGS_CLASS_OFFSET = 15,
  QGS_CLASS_SLM = 16,
  QGS_CLASS_CLF = 18,
  QGS_CLASS_EXPORTPREPARATION = 30,
  QGS_CLASS_DIRECTMESHSLICING = 33,
  QGS_CLASS_MIRROREDXY = 37,
  QGS_CLASS_BINVOX = 39,
  QGS_CLASS_THINWALLS = 42,
};

class TQGS_SliceFile : public TObject {
public:
  // The stream is freed with the file when ownsStream is set (also when the constructor of a
  // derived file fails).
  TQGS_SliceFile(TStream* stream, bool ownsStream);
  ~TQGS_SliceFile() override;
  TQGS_SliceFile(const TQGS_SliceFile&) = delete;
  TQGS_SliceFile& operator=(const TQGS_SliceFile&) = delete;

  virtual int32_t GetLayerCount() = 0;
  virtual TOutboxRecord GetOutbox() = 0;
  // Appends the layer to the target (not cleared first), every point mapped through the
  // position when one is given. processed asks a computed file for its result rather than the
  // union of its members. A layer outside the file delivers nothing as a rule.
  virtual void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed,
                         const TQGS_Position* position, TQGS_CalculationState* state) = 0;
  virtual float GetLayerZ(int32_t layer) = 0;
  // The layer as the parts it is made of, one slice per part in a fixed order (an empty slice
  // for a part without contours there), for formats that give each part an id. A file is one
  // part unless it says otherwise.
  virtual std::vector<std::unique_ptr<TQGS_Slice>> LoadSliceParts(int32_t layer, bool processed);
  virtual int32_t GetClassID() const = 0;
  virtual bool IsGrouped() const { return false; }
  // True outside 0 .. layer count - 1.
  virtual bool IsInvalidLayer(int32_t layer);
  // z of layer 1 minus z of layer 0; 0.01 with fewer than two layers.
  virtual float GetLayerThickness();

  // Frees the current stream when owned, then takes the new one.
  void SetStream(TStream* stream, bool ownsStream);
  TStream* GetStream() const { return Stream; }
  bool GetOwnsStream() const { return OwnedStream != nullptr; }

  // The length of one stored integer step of the file's coordinates.
  float Unit = 0.001f;

private:
  TStream* Stream = nullptr;
  std::unique_ptr<TStream> OwnedStream;
};

// A file read from disk that indexes its layers once: the table of its layers' entries and the
// box gathered while indexing; each layer is read from the file again on request.
template <class TEntry>
class TQGS_IndexedSliceFile : public TQGS_SliceFile {
public:
  using TQGS_SliceFile::TQGS_SliceFile;
  int32_t GetLayerCount() override { return static_cast<int32_t>(Layers.size()); }
  TOutboxRecord GetOutbox() override { return Box.GetBox(); }

protected:
  std::vector<TEntry> Layers;
  TMOutbox Box;
};

// The virtual constructor of a class: stream, owns flag, progress handler (or null), the
// manager's interface (or null).
using TQGS_SliceFileFactory = std::function<std::unique_ptr<TQGS_SliceFile>(
    TStream* stream, bool ownsStream, TProgressHandler* progress,
    const IQGS_SliceManagerInterface* manager)>;

struct TQGS_SliceFileClassEntry {
  int32_t ClassID;
  TQGS_SliceFileFactory Create;
};

class TQGS_SliceFileClassRegistrator {
public:
  // Raises "slice class <id> already registered!" and registers nothing for a taken id.
  void RegisterClass(int32_t classID, TQGS_SliceFileFactory create);
  const TQGS_SliceFileClassEntry* FindClass(int32_t classID) const;
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }

private:
  std::vector<TQGS_SliceFileClassEntry> Entries;
};

// The process's registry, holding every slice-file class of the program.
TQGS_SliceFileClassRegistrator& SliceFileClassRegistrator();

class TQGS_SliceManagerEntry : public TObject {
public:
  TQGS_SliceManagerEntry(TQGS_SliceManager& manager, std::unique_ptr<TQGS_SliceFile> file,
                         const TUUID& uuid);
  ~TQGS_SliceManagerEntry() override;

  void AddRef() { ++RefCount; }
  // At a count of 0 or less the entry removes itself from its manager, which frees it and its
  // file: the entry must not be used afterwards.
  void Release();

  TQGS_SliceManager& GetManager() const { return Manager; }
  TQGS_SliceFile& GetSliceFile() const { return *SliceFile; }
  const TUUID& GetUUID() const { return UUID; }
  int32_t GetRefCount() const { return RefCount; }
  // Set and read only by the project container.
  void* ProjectLink = nullptr;

private:
  TQGS_SliceManager& Manager;
  std::unique_ptr<TQGS_SliceFile> SliceFile;
  TUUID UUID;
  int32_t RefCount = 0;
};

class TQGS_SliceManager : public IQGS_SliceManagerInterface {
public:
  TQGS_SliceManager() = default;
  ~TQGS_SliceManager();
  TQGS_SliceManager(const TQGS_SliceManager&) = delete;
  TQGS_SliceManager& operator=(const TQGS_SliceManager&) = delete;

  // Takes the file under a new UUID; the entry starts with reference count 0.
  TQGS_SliceManagerEntry* AddSliceFile(std::unique_ptr<TQGS_SliceFile> file);
  // Recreates a stored file by its class id from the stream (rewound to 0) under the UUID.
  // Raises "slice file class not found: <id>" for an unknown class; a failing constructor
  // adds nothing.
  TQGS_SliceManagerEntry* LoadSliceFile(TStream* stream, int32_t classID, const TUUID& uuid,
                                        bool ownsStream);
  void RemoveEntry(TQGS_SliceManagerEntry* entry);
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  TQGS_SliceManagerEntry* GetEntry(int32_t index) const { return Entries.at(index).get(); }
  TQGS_SliceManagerEntry* FindEntryByUUID(const std::string& uuid) const override;
  // Removes every entry that nobody references.
  void PurgeUnused();

  // The registry LoadSliceFile looks classes up in; the process's one by default.
  void SetRegistrator(const TQGS_SliceFileClassRegistrator* registrator) {
    Registrator = registrator;
  }

private:
  TQGS_SliceManagerEntry* Append(std::unique_ptr<TQGS_SliceFile> file, const TUUID& uuid);

  std::vector<std::unique_ptr<TQGS_SliceManagerEntry>> Entries;
  std::map<std::string, TQGS_SliceManagerEntry*> ByUUID;
  const TQGS_SliceFileClassRegistrator* Registrator = nullptr;
  bool Destroying = false;
};

// The process's slice manager.
TQGS_SliceManager& SliceManager();
