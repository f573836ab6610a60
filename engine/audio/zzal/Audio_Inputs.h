// The recording inputs' life at shutdown (their operations are the host's, ZZAL.h).
#pragma once

// Every input's capture closed and the handles counted from 0 again (ZZAL_Quit).
void Audio_Inputs_DestroyAll();
