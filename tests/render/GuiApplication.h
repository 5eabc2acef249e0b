// A QGuiApplication for the tests that draw with Qt (fonts need one); the render tests run on
// Qt's offscreen platform.
#pragma once

void EnsureGuiApplication();
