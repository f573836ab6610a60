// The built-ins of sequence elements (layer element kind 8): layer_sequence_* and sequence_instance_exists. An element
// argument is an element id in the target room; a missing element, one of another kind or one waiting for removal is
// not found. The placement setters (x, y, scales, angle) warn about an unknown element and mark the element's dirty
// mask; the built-ins of the playing sequence act on the element's live sequence instance and do nothing without
// one. Registered in the platform group after the rooms' layer built-ins. Main thread only.
#pragma once

// The element's dirty bits: one per changed property, numbered by the sequence parameter ids.
constexpr unsigned long long kSequenceDirtyAngle = 0x100;
constexpr unsigned long long kSequenceDirtyPosition = 0x4000;
constexpr unsigned long long kSequenceDirtyScale = 0x8000;
constexpr unsigned long long kSequenceDirtyHead = 0x1000000000000;

void LayerSequence_RegisterBuiltins();
