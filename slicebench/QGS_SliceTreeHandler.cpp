// The slice trees and their process-wide handler.
#include "slicebench/QGS_SliceTreeHandler.h"

#include "foundation/InterfacedObjectNoRefCount.h"

TQGS_SliceTreeGroup::TQGS_SliceTreeGroup(TQGS_SliceTree& tree, TQGS_SliceTreeGroup* parent,
                                         std::string name)
    : Name(std::move(name)), ID(TInternalIDGenerator::NewID()), Tree(tree), Parent(parent) {}

TQGS_SliceTree::TQGS_SliceTree()
    : ID(TInternalIDGenerator::NewID()),
      RootGroup(std::make_unique<TQGS_SliceTreeGroup>(*this, nullptr, std::string())) {}

TQGS_SliceTreeHandlerEntry::TQGS_SliceTreeHandlerEntry(TQGS_SliceTreeHandler& owner,
                                                       std::unique_ptr<TQGS_SliceTree> tree)
    : Tree(std::move(tree)), Owner(owner) {}

TQGS_SliceTreeHandler::TQGS_SliceTreeHandler() { Clear(); }

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::FindByTreeID(int32_t treeId) const {
  const auto found = ByTreeID.find(treeId);
  return found == ByTreeID.end() ? nullptr : found->second;
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::AddEntry(const TUUID* uuid) {
  auto entry = std::make_unique<TQGS_SliceTreeHandlerEntry>(*this,
                                                            std::make_unique<TQGS_SliceTree>());
  if (uuid != nullptr) entry->ParamUUID.Assign(*uuid);
  ByTreeID[entry->GetTreeID()] = entry.get();
  Entries.push_back(std::move(entry));
  return Entries.back().get();
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::GetDefaultEntry() const {
  const TUUID zero;
  for (const auto& entry : Entries)
    if (entry->ParamUUID.IsEqual(zero)) return entry.get();
  return nullptr;
}

TQGS_SliceTree* TQGS_SliceTreeHandler::GetDefaultSliceTree() const {
  TQGS_SliceTreeHandlerEntry* entry = GetDefaultEntry();
  return entry == nullptr ? nullptr : &entry->GetTree();
}

void TQGS_SliceTreeHandler::Clear() {
  ByTreeID.clear();
  Entries.clear();
  AddEntry(nullptr);
}

namespace {

std::unique_ptr<TQGS_SliceTreeHandler>& Instance() {
  static std::unique_ptr<TQGS_SliceTreeHandler> handler;
  return handler;
}

}  // namespace

TQGS_SliceTreeHandler& SliceTreeHandler() {
  if (Instance() == nullptr) Instance() = std::make_unique<TQGS_SliceTreeHandler>();
  return *Instance();
}

void FreeSliceTreeHandler() { Instance().reset(); }
