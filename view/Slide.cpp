// Reading stored views from XML.
#include "view/Slide.h"

#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/UUIDGenerator.h"

#include <chrono>
#include <ctime>

namespace {

// Now as a date-time: days since 30 December 1899, in local time.
double NowAsDateTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The zone offset, in seconds east of UTC, turns the count into local time before it is split
  // into days. At Unix second 43200 with an offset of 3600 the result is about 25569.5417, 13:00
  // on 1 January 1970.
  const double unixSeconds =
      std::chrono::duration<double>(now.time_since_epoch()).count() + local.tm_gmtoff;
  return unixSeconds / 86400.0 + 25569.0;
}

}  // namespace

// Four zeroed bytes per pixel. The cast comes first so the whole product is computed in size_t;
// 30000 x 20000 x 4 would overflow 32 bits. Neither dimension may be negative.
TSlideBitmap::TSlideBitmap(int32_t width, int32_t height)
    : Width(width), Height(height), Pixels(static_cast<size_t>(width) * height * 4, 0) {}

std::unique_ptr<TSlideBauteil> TSlideBauteil::CreateFromXML(const TXMLNode& node) {
  auto part = std::make_unique<TSlideBauteil>();
  part->Visible = node.ReadInteger("visible") != 0;
  part->Selected = node.ReadInteger("selected") != 0;
  part->Color = node.ReadInteger("color");
  part->PartID = node.ReadInteger("bauteilid");
  // The hash is stored as UUID text but kept as raw bytes.
  part->PartHash = TUUID::CreateFromString(node.ReadValue("bauteilhash")).GetBytes();
  part->Placement.FromText(node.ReadValue("matrix"));
  return part;
}

// A new slide counts as changed now; CreateFromXML overwrites that with the stored time.
TSlide::TSlide() : LastChange(NowAsDateTime()) { Marking.Name = "marking"; }

std::unique_ptr<TSlide> TSlide::CreateFromXML(const TXMLNode& node) {
  auto slide = std::make_unique<TSlide>();
  slide->LastChange = node.ReadFloat("lastchange");
  slide->Description = node.ReadValue("description");
  if (const TXMLNode* marking = node.FindChild("marking", false)) slide->Marking.Assign(*marking);
  // The camera reads from the slide's own node, not from a child.
  slide->Camera.LoadFromXML(node);
  LoadCullingSettings(slide->CullingSettings, node.FindChild("Culling", false));
  slide->ID = node.ReadInteger("id");
  if (const TXMLNode* locked = node.FindChild("locked", false)) {
    int32_t value = 0;
    // Text that is not a number leaves the slide unlocked, as does 0.
    slide->Locked = TryStrToInt(locked->Value, value) && value != 0;
  }
  for (int i = 0; i < node.GetChildCount(); ++i) {
    const TXMLNode* child = node.GetChild(i);
    // Parts keep the order of their nodes, which is the index GetPart takes; other children are
    // passed over.
    if (child->Name == "bauteil") slide->Parts.push_back(TSlideBauteil::CreateFromXML(*child));
  }
  return slide;
}

TSlideBauteil& TSlide::GetPart(int32_t index) const {
  // Checked while still signed, because -1 cast to size_t would become a huge index. With 3 parts,
  // 0 to 2 pass and 3 raises.
  if (index < 0 || index >= GetPartCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return *Parts[static_cast<size_t>(index)];
}
