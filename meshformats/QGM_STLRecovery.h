// Salvages a binary STL file whose size does not fit its facet count: the complete facet
// records the body holds, whether the count promises more or fewer, are copied to a new stream,
// without those whose corners lie absurdly far apart or are no finite numbers. The STL import
// uses it before it gives up on a damaged file.
#pragma once

class TStream;

class TInvalidSTLRecovery {
public:
  // The damaged file's stream (not owned).
  explicit TInvalidSTLRecovery(TStream& source);

  // Writes the good records and their count from byte 80 of the target on (the caller's new
  // file holds its header) and returns the target; nullptr when the recovery failed: a count
  // above 50,000,000, no complete record, or fewer than half of the records good. Never raises
  // for a short or long source; failures of the target's writes reach the caller.
  TStream* Recover(TStream& target);

private:
  TStream& Source;
};
