// Waiting for the running program to come to rest, in place of letting the loop run for a fixed
// time: the module events it queued are handled, the view's camera flights and animations are
// over, and the event loop has since run out of work twice in a row. What a step started inside
// the program is then done, however slow the machine; what comes from outside it (the window
// system's exposes, a thread's result) is still waited for by its own condition.
#pragma once

#include "foundation/QMS_ModuleEvents.h"
#include "program/form_Viewer.h"
#include "shell/KorvaneModuleHandler.h"
#include "tests/program_gl/ProgramLoop.h"
#include "view/ui/KorvaneModule_OGL.h"

#include <QAbstractEventDispatcher>
#include <QObject>

#include <cstdint>
#include <cstdlib>

// Whether a module of the window still animates: the active one, and the one given (a view that
// flies while another workbench is in front).
inline bool ProgramAnimates(TKorvaneForm& form, const TKorvaneModule_Virtual* also = nullptr) {
  TKorvaneModuleHandler* modules = form.GetModuleHandler();
  if (modules == nullptr) return false;
  for (const TKorvaneModule_Virtual* module : {static_cast<const TKorvaneModule_Virtual*>(
                                                   modules->GetActiveModule()),
                                               also})
    if (const auto* view = dynamic_cast<const TKorvaneModule_OGL_Virtual*>(module))
      if (view->GetAnimationCount() > 0) return true;
  return false;
}

// Waits until the program rests: no module event queued, no animation running, and the loop
// has gone to sleep twice since it was last found busy or the view last painted. False when the deadline passed first.
inline bool ProgramRests(TKorvaneForm& form, int milliseconds = 60000,
                         const TKorvaneModule_Virtual* also = nullptr) {
  int32_t sleeps = 0;
  QObject counter;
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &counter,
                     [&sleeps] { ++sleeps; });
  int32_t quietFrom = 0;
  int32_t paints = form.GetPaintCount();
  return WaitFor(
      [&] {
        if (ModuleEventHandler().GetQueueCount() != 0 || ProgramAnimates(form, also) ||
            form.GetPaintCount() != paints) {
          quietFrom = sleeps;
          paints = form.GetPaintCount();
          return false;
        }
        return sleeps - quietFrom >= 2;
      },
      milliseconds);
}

// A picture of the screen is kept only when a folder for it is named: then the window system
// is given the time to show the last paints before it is taken.
inline void LetPaintsLandForPicture(int milliseconds) {
  if (std::getenv("KORVANE_SCREENSHOTS") != nullptr) Settle(milliseconds);
}
