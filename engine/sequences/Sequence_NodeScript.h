// The script view of evaluated nodes: the class "SequenceEvalNode" with its 53 properties. A write stores the value
// and sets its parameter's bit in the node's value mask; position, rotation, scale and origin writes rebuild the
// node's matrix; each write counts as an edit (Sequence_Objects.h). Text values answer for text tracks' nodes only.
// Main thread only.
#pragma once

class TrackEvalNode;

void TrackEvalNode_SetupScriptClass(TrackEvalNode* node);
