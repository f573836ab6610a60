// The script view of keyframes ("SequenceKeyframe": frame, length, stretch, disabled, channels by channel number)
// and of keyframe data (one class per key type, "Sequence...KeyframeData", each with channel and its own fields).
// Writes touch no change stamp; each counts as an edit (Sequence_Objects.h). Main thread only.
#pragma once

class CKeyframe;
class CTrackKeyBase;

void Keyframe_SetupScriptClass(CKeyframe* keyframe);
void TrackKey_SetupScriptClass(CTrackKeyBase* key);
