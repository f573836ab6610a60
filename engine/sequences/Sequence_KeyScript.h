// The script view of keyframes ("SequenceKeyframe": frame, length, stretch, disabled, channels by channel number)
// and of keyframe data (one class per key type, "Sequence...KeyframeData", each with channel and its own fields).
// Main thread only.
#pragma once

class CKeyframe;
class CTrackKeyBase;

void Keyframe_SetupScriptClass(CKeyframe* keyframe);
void TrackKey_SetupScriptClass(CTrackKeyBase* key);
