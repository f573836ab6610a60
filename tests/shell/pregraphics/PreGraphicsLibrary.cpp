// The pre-graphics library of the options tests: its entry leaves its argument where the test reads it.
#include <cstdlib>

extern "C" void PreGraphicsInitialisation(const char* argument)
{
    setenv("TOVRICK_PREGRAPHICS_ARGUMENT", argument, 1);
}
