// The QApplication of the shell widget tests, made on first use (the tests run offscreen).
#pragma once

void EnsureWidgetApplication();
