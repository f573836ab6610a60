// Drawing a sequence element: its playing sequence brought up to date (draw-pass update), then the track tree walked
// in step with the evaluated nodes. Graphic, text, instance, particle and nested-sequence tracks draw; group, audio
// and sprite-frames tracks pass their transform to their sub-tracks; a clip mask draws its subject only where its
// mask drew, through the stencil buffer.
//
// Each track's world matrix (its node's matrix under its parent's, under the element's placement) is worked out here
// and passed down the tree; a graphic track's quad goes into the batch already placed by it, and only the draws that
// go through the renderer's world matrix (text, particles, instances, sprites the batch cannot place) set it.
// Every way out (also a script error from an instance's Draw event) restores the world matrix, the evaluation path
// and the render states a clip mask pushed. Each clip mask pushes and pops its own render states, so nested clip
// masks leave the outer one's states as they found them. A sprite frame of -1 (a sprite's own sequence with no key
// at its head) draws nothing. Main thread only, inside the room's draw pass.
#pragma once

class CLayer;
struct CLayerSequenceElement;

void Layer_DrawSequenceElement(CLayer* layer, CLayerSequenceElement* element);
