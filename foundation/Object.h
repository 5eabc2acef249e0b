// The root of korvane's object classes: whatever a container may free through a base reference
// (object maps, owned-object lists) derives from it.
#pragma once

class TObject {
public:
  virtual ~TObject() = default;
};
