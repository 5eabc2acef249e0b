// The registry of parametric primitives: one instance of every primitive type, looked up by its
// name. The creator and the gallery each own one.
#pragma once

#include "foundation/Object.h"
#include "primitives/QGPrimitive_Entity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TQGPrimitive_Handler : public TObject {
public:
  TQGPrimitive_Handler() = default;
  ~TQGPrimitive_Handler() override;
  TQGPrimitive_Handler(const TQGPrimitive_Handler&) = delete;
  TQGPrimitive_Handler& operator=(const TQGPrimitive_Handler&) = delete;

  // Takes the primitive over; a name already registered raises "primitive already registered:
  // <name>", the primitive passed in is freed and the registry keeps what it had.
  TQGPrimitive_Entity* Register(std::unique_ptr<TQGPrimitive_Entity> primitive);
  // Case-sensitive; nothing for a name not registered.
  TQGPrimitive_Entity* Find(const std::string& name) const;
  int32_t Count() const { return static_cast<int32_t>(Primitives.size()); }
  // In registration order, from 0.
  TQGPrimitive_Entity* Get(int32_t index) const { return Primitives.at(index).get(); }

private:
  std::vector<std::unique_ptr<TQGPrimitive_Entity>> Primitives;
  std::map<std::string, TQGPrimitive_Entity*> Map;
};

// The registry of the built-in primitives, in the order the gallery lists them.
class TQGPrimitive_Handler_korvane : public TQGPrimitive_Handler {
public:
  TQGPrimitive_Handler_korvane();
};
