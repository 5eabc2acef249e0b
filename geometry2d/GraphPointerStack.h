// Queue of record references of the planar graph (free points, lines and fractions).
#pragma once

#include "geometry2d/GraphIdStack.h"

using TGraphPointerStack = TSinglyLinkedList<void*>;
