// The moment the held checks of new parts run.
#include "program/DeferredMeshChecks.h"

bool TDeferredMeshChecks::Due(bool frameWaits, int32_t framesDrawn, TClock::time_point now) {
  if (!frameWaits) return true;
  if (!FramesWhenSeen) {
    FramesWhenSeen = framesDrawn;
    SeenAt = now;
    return false;
  }
  return framesDrawn != *FramesWhenSeen || now - *SeenAt >= MaximumWait;
}

void TDeferredMeshChecks::Reset() {
  FramesWhenSeen.reset();
  SeenAt.reset();
}
