// The planar graph on number-universe rationals.
#include "geometry2d/NUGraphContainer.h"

#include "geometry2d/GenericGraphContainerImpl.h"

// Emits the one instantiation that the header's extern declaration refers to; the constructor only
// stores its arguments.
template class TGenericGraphContainer<TNUGraphTraits>;

TNUGraphContainer::TNUGraphContainer(TNumberUniverse32* universe, bool keepLineData)
    : TGenericGraphContainer(keepLineData), Universe(universe) {}
