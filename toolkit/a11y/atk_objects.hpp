#pragma once
// The GObject types of the ATK objects that stand for a window's accessibility tree
// (window_mirror.hpp). Each object is a thin face of one node: its virtual functions
// look the node up in its WindowMirror and answer from there, and hand requests to it.
// Which ATK interfaces an object has follows from its node's role: all have
// Component; buttons and list items Action; entries Text and EditableText; combo
// boxes Action and Selection; lists Selection; images Image; frames Window.
//
// Threads: the accessibility thread only, like the mirror.

#include <atk/atk.h>

#include "toolkit/a11y/tree.hpp"

namespace trellis::a11y {

class WindowMirror;

// A new object (one reference, the caller's) for the node `key` of `mirror`.
AtkObject* new_node_object(Role role, WindowMirror* mirror, const Key& key);
// Cuts the object off from its mirror: from now on it answers as defunct.
void make_defunct(AtkObject* object);
// The node an object stands for, or nullptr (not one of ours, or defunct).
WindowMirror* mirror_of(AtkObject* object);
Key key_of(AtkObject* object);

AtkStateType atk_state_of(State state);

// Makes sure every type and ATK interface the bridge looks for is registered, with
// its signals.
void register_atk_types();

}  // namespace trellis::a11y
