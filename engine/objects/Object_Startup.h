// What the start-up order, the chunk walk and the frame's step call of paths, timelines and motion: the path table's
// reset and release (CPath.h), the timeline table's start, preparation and the step's pass (CTimeLine.h), and the
// motion pass's steps of one instance (Instance_Motion.h). The object table's own entry points are in CObject.h.
// Main thread only.
#pragma once

#include "objects/CPath.h"
#include "objects/CTimeLine.h"
#include "objects/Instance_Motion.h"
