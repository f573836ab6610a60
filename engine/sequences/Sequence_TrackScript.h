// The script view of tracks and keyframe stores: each track gets the class of its type with one accessor per
// property ("SequenceTrack", or "SequenceRealTrack", "SequenceColourTrack", "SequenceAudioEffectTrack" with
// interpolation, "SequenceClipMaskTrack" with mask and subject); a store gets its own "keyframes" accessor.
// Writes change fields only (no change stamps; each counts as an edit, Sequence_Objects.h); a write that would make a
// track its own ancestor is refused.
// Main thread only.
#pragma once

class CKeyFrameStore;
class CSequenceBaseTrack;

void SequenceTrack_SetupScriptClass(CSequenceBaseTrack* track);
void KeyFrameStore_SetupScriptView(CKeyFrameStore* store);
