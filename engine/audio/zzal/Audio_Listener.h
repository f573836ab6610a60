// The one listener (index 0, named "default", mask bit 1): the point from which everything is heard. Its
// values reach the context at every tick; its gain reaches it at once. Also the global listener mask that new
// voices and emitters start with. Runs on the main thread.
#pragma once

#include "zzal/ZZAL.h"

#include <cstdint>

struct AudioListenerState {
    float position[3] = {};
    float velocity[3] = {};
    float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f}; // the at-vector, then the up-vector
    float gain = 1.0f;
};

// Null until Listener_Create.
AudioListenerState* Listener();
void Listener_Create();
void Listener_Destroy();

// 2 "Audio listener has not been initialised\n" without a listener.
ZZAL_Result Listener_SetPosition(float x, float y, float z);
ZZAL_Result Listener_SetVelocity(float x, float y, float z);
ZZAL_Result Listener_SetOrientation(const float atAndUp[6]);
// Stores the gain and sets it on the context's listener at once.
void SetGain(AudioListenerState* listener, float gain);
// Position, velocity and orientation onto the context's listener.
void Update(const AudioListenerState* listener);

uint32_t Listener_GlobalMask();
void Listener_SetGlobalMask(uint32_t mask);
