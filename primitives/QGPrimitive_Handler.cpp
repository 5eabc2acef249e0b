// The registry of parametric primitives.
#include "primitives/QGPrimitive_Handler.h"

#include "foundation/KorvaneException.h"
#include "primitives/QGPrimitive_Box.h"
#include "primitives/QGPrimitive_Ellipsoid.h"
#include "primitives/QGPrimitive_FrustumPyramid.h"
#include "primitives/QGPrimitive_Helix.h"
#include "primitives/QGPrimitive_KleinBottle.h"
#include "primitives/QGPrimitive_MengerSponge.h"
#include "primitives/QGPrimitive_MoebiusStrip.h"
#include "primitives/QGPrimitive_Rhombenkuboktaeder.h"
#include "primitives/QGPrimitive_SierpinskiPyramid.h"
#include "primitives/QGPrimitive_Torus.h"

// Owns the primitives and finds them again by name or position. Register puts each one into an
// owning list, which keeps the order, and into a map of plain pointers for lookup by name; both
// change together, so a mapped pointer stays good as long as the list holds its primitive. The
// derived registry fills itself in its constructor. Members are destroyed in reverse order of
// declaration, which would drop the map first, so the list is emptied by hand here.
TQGPrimitive_Handler::~TQGPrimitive_Handler() {
  // The primitives go before the map that points at them; each still reaches this registry.
  Primitives.clear();
}

TQGPrimitive_Entity* TQGPrimitive_Handler::Register(std::unique_ptr<TQGPrimitive_Entity> primitive) {
  if (Map.count(primitive->Name)) throw EKorvane("primitive already registered: " + primitive->Name);
  // The plain pointer is taken before the move below, which leaves the parameter null; the map and
  // the caller both need it.
  TQGPrimitive_Entity* raw = primitive.get();
  Map.emplace(raw->Name, raw);
  Primitives.push_back(std::move(primitive));
  return raw;
}

TQGPrimitive_Entity* TQGPrimitive_Handler::Find(const std::string& name) const {
  const auto it = Map.find(name);
  return it == Map.end() ? nullptr : it->second;
}

TQGPrimitive_Handler_korvane::TQGPrimitive_Handler_korvane() {
  // Registration order is the index order of Get, so moving a line here renumbers the primitives.
  Register(std::make_unique<TQGPrimitive_Box>(this));
  Register(std::make_unique<TQGPrimitive_FConeSPF_Pyramid>(this));
  Register(std::make_unique<TQGPrimitive_FrustumPyramid>(this));
  Register(std::make_unique<TQGPrimitive_FConeSPF_Cylinder>(this));
  Register(std::make_unique<TQGPrimitive_FConeSPF_Cone>(this));
  Register(std::make_unique<TQGPrimitive_FrustumCone>(this));
  Register(std::make_unique<TQGPrimitive_Sphere>(this));
  Register(std::make_unique<TQGPrimitive_Ellipsoid>(this));
  Register(std::make_unique<TQGPrimitive_Torus>(this));
  Register(std::make_unique<TQGPrimitive_Elliptical_Torus>(this));
  Register(std::make_unique<TQGPrimitive_Helix>(this));
  Register(std::make_unique<TQGPrimitive_Rhombenkuboktaeder>(this));
  Register(std::make_unique<TQGPrimitive_MoebiusStrip>(this));
  Register(std::make_unique<TQGPrimitive_KleinBottle>(this));
  Register(std::make_unique<TQGPrimitive_MengerSponge>(this));
  Register(std::make_unique<TQGPrimitive_SierpinskiPyramid>(this));
}
