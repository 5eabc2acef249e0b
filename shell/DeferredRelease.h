// Menus, actions and tool bars that a command replaces while one of them may still be delivering
// the event whose handler ran the command: a menu entry that switches the workbench rebuilds the
// very menu Qt is still inside. Such objects leave the screen at once and are freed once control
// is back in the outermost event loop, where no event of theirs can be on the stack.
#pragma once

class QObject;

// Frees the object (and its children) when the outermost event loop next waits for events; until
// then it stays with its parent, which frees it should the parent go first.
void ReleaseAfterEvent(QObject* object);

// Whether the object was handed to ReleaseAfterEvent and is not freed yet: lists of a parent's
// children pass over it.
bool IsAwaitingRelease(const QObject* object);
