/* A module that needs a library no Debian 12 desktop is sure to have (ALSA's): the module check
   must say so. */
#include <alsa/asoundlib.h>

const char* klovFixtureAlsaVersion (void)
{
    return snd_asoundlib_version();
}
