/* Debian's ruy archives were compiled against a newer C library, whose headers turn strtol into
   __isoc23_strtol. Debian 12's C library has no such symbol; for the decimal strings ruy parses
   (its environment variables) the two behave alike, so the call is forwarded. */
#include <stdlib.h>

long __isoc23_strtol (const char* text, char** end, int base)
{
    return strtol (text, end, base);
}
