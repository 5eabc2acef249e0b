// The engine base.
#include "scene/KorvaneEngine.h"

TKorvaneEngine::TKorvaneEngine() : InternalId(TInternalIDGenerator::NewID()) {}
