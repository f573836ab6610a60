// What the start-up order, the frame and the end of a game call of audio (the bridge, audio/Audio_Interface.h).
#pragma once

#include "audio/Audio_Interface.h"
