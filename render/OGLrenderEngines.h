// The render engines the program knows, registered with the engine registry at start-up:
// id 1 the fixed-function engine, 2 the standard shader engine, 3 the shadow engine (which the
// registry never prefers).
#pragma once

void RegisterOGLrenderEngineClasses();
