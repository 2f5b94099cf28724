# Which system libraries Debian's JUCE links into every target on Linux. JUCE's package keeps a
# pkg-config target of its own name that already exists, so these are made before it is loaded.
#
# A plug-in module may need only what every Debian 12 desktop has. JUCE's image codecs run on the
# system's libpng and libjpeg; WebP is off (nothing uses it); the audio codecs (FLAC, Ogg Vorbis,
# Opus) are linked by no plug-in: a module that needed libopusfile would not load where it is
# missing. The host-level tests read WAV files only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KLOV_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg)

add_library(pkgconfig_JUCE_DEBIAN_graphics_DEPS INTERFACE)
target_link_libraries(pkgconfig_JUCE_DEBIAN_graphics_DEPS INTERFACE PkgConfig::KLOV_IMAGE_CODECS)
add_library(juce::pkgconfig_JUCE_DEBIAN_graphics_DEPS ALIAS pkgconfig_JUCE_DEBIAN_graphics_DEPS)

foreach(codec IN ITEMS opus oggvorbis flac)
    add_library(pkgconfig_JUCE_DEBIAN_${codec}_DEPS INTERFACE)
    add_library(juce::pkgconfig_JUCE_DEBIAN_${codec}_DEPS ALIAS pkgconfig_JUCE_DEBIAN_${codec}_DEPS)
endforeach()

# The compile-time side of the same choice, for every library of JUCE's modules.
set(KLOV_JUCE_CODEC_SETTINGS JUCE_USE_WEBP=0 JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_OPUS=0)
