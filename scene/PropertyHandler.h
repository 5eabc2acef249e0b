// Typed properties of parts and groups: at most one entry per kind, each with the level that
// decides whether a group's entry overrides the entries below it.
#pragma once

#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TPropertyEntry : public TObject {
public:
  // Kind of the class: 0 for the base, which is never placed in a handler.
  virtual int32_t GetKind() const { return 0; }
  // Copies level and value of an entry of the same kind.
  virtual void AssignFrom(const TPropertyEntry& other) { Level = other.Level; }

  uint32_t Level = 0;
};

class TPropertyEntryColor : public TPropertyEntry {
public:
  static constexpr int32_t Kind = 1;
  int32_t GetKind() const override { return Kind; }
  void AssignFrom(const TPropertyEntry& other) override;
  // 24-bit colour, red in the low byte.
  uint32_t Value = 0;
};

class TPropertyEntryName : public TPropertyEntry {
public:
  static constexpr int32_t Kind = 2;
  int32_t GetKind() const override { return Kind; }
  void AssignFrom(const TPropertyEntry& other) override;
  std::string Value;
};

class TPropertyEntryShowTriangleMesh : public TPropertyEntry {
public:
  static constexpr int32_t Kind = 3;
  int32_t GetKind() const override { return Kind; }
  void AssignFrom(const TPropertyEntry& other) override;
  bool Value = false;
};

class TPropertyEntryExportGroup : public TPropertyEntry {
public:
  static constexpr int32_t Kind = 4;
  int32_t GetKind() const override { return Kind; }
  void AssignFrom(const TPropertyEntry& other) override;
  int32_t Value = 0;
};

class TPropertyEntryPartNumber : public TPropertyEntry {
public:
  static constexpr int32_t Kind = 5;
  int32_t GetKind() const override { return Kind; }
  void AssignFrom(const TPropertyEntry& other) override;
  int32_t Value = 0;
};

class TPropertyHandler : public TObject {
public:
  int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
  // None outside 0 .. count - 1.
  TPropertyEntry* GetEntry(int32_t index) const;
  // The first entry of the kind, or none.
  TPropertyEntry* FindEntry(int32_t kind) const;
  // The entry of the kind, appended with its default value and level 0 when missing; none
  // (and nothing added) for a kind outside 1 .. 5.
  TPropertyEntry* NeedEntry(int32_t kind);
  // Every entry of the other handler, in its order, is found or created here and takes the
  // other's level and value; entries of kinds the other lacks stay. Nothing for none.
  void Assign(const TPropertyHandler* other);

  // Typed look-ups of FindEntry / NeedEntry.
  template <class T>
  T* Find() const {
    return static_cast<T*>(FindEntry(T::Kind));
  }
  template <class T>
  T* Need() {
    return static_cast<T*>(NeedEntry(T::Kind));
  }

private:
  std::vector<std::unique_ptr<TPropertyEntry>> Entries;
};
