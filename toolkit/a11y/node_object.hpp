#pragma once
// The instance struct of the ATK objects (atk_objects.hpp) and the lookups their
// interface functions share; only for the files that implement those interfaces.
//
// Threads: the accessibility thread only, like the mirror.

#include <atk/atk.h>

#include "toolkit/a11y/tree.hpp"
#include "toolkit/a11y/window_mirror.hpp"

namespace trellis::a11y {

// The instance: an AtkObject and the node it stands for. GLib allocates it zeroed and
// never runs constructors; both fields are plain values.
struct NodeObject {
  AtkObject parent;
  WindowMirror* mirror;  // nullptr once defunct
  Key key;
};

inline NodeObject* self(void* object) {
  return static_cast<NodeObject*>(object);
}

// The node the object stands for now, or nullptr once defunct. The pointer is good
// until the mirror syncs, which every request that waits for its answer does.
inline const Node* node_of(void* object) {
  NodeObject* o = self(object);
  return o->mirror ? o->mirror->node(o->key) : nullptr;
}

inline const AccessibleText* text_of(void* object) {
  const Node* n = node_of(object);
  return n && n->text ? &*n->text : nullptr;
}

// The interfaces' vtables (atk_text.cpp).
void text_init(gpointer iface, gpointer);
void editable_init(gpointer iface, gpointer);

}  // namespace trellis::a11y
