// Deferred freeing of replaced menus and tool bars: a list emptied when the event loop that runs
// outside every event handler is about to wait.
#include "shell/DeferredRelease.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariant>

#include <vector>

namespace {

constexpr const char* AwaitingProperty = "korvaneAwaitingRelease";

struct TReleaseList {
  std::vector<QPointer<QObject>> Objects;
  QPointer<QAbstractEventDispatcher> WatchedDispatcher;
};

TReleaseList& Waiting() {
  static TReleaseList list;
  return list;
}

void FreeWaiting() {
  // A modal dialog's loop or a menu's own runs inside an event handler of the loop below it;
  // QObject::deleteLater would free there too, while the handler's sender may still be on the
  // stack. Only the program's own loop (level 1), or a wait outside any loop, is safe.
  if (QThread::currentThread()->loopLevel() > 1) return;
  std::vector<QPointer<QObject>> objects;
  objects.swap(Waiting().Objects);
  for (const QPointer<QObject>& object : objects) delete object.data();
}

void WatchDispatcher() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  TReleaseList& list = Waiting();
  if (dispatcher == nullptr || list.WatchedDispatcher == dispatcher) return;
  list.WatchedDispatcher = dispatcher;
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, FreeWaiting);
}

}  // namespace

void ReleaseAfterEvent(QObject* object) {
  if (object == nullptr || IsAwaitingRelease(object)) return;
  object->setProperty(AwaitingProperty, true);
  Waiting().Objects.emplace_back(object);
  WatchDispatcher();
}

bool IsAwaitingRelease(const QObject* object) {
  return object != nullptr && object->property(AwaitingProperty).toBool();
}
