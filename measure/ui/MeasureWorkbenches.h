// What the program registers at start-up for the measuring workbenches: the display class of
// the general analysis, the model-tree rows of part-analysis and mesh-repair documents and the
// factories of the part-analysis, measurement and inspection workbenches (after the parts
// workspace's factory, below which they live).
#pragma once

// Later calls change nothing.
void RegisterMeasureWorkbenches();
