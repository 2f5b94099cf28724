#include "resources/KlovIcons.h"

#include "resources/EmbeddedFile.h"

// KLOV_RESOURCE_DIR is this folder, set by the build.
KLOV_EMBED_FILE (refresh_icon_svg, KLOV_RESOURCE_DIR "/refresh_icon.svg", 1)
KLOV_EMBED_FILE (folder_icon_svg, KLOV_RESOURCE_DIR "/folder_icon.svg", 1)
KLOV_EMBED_FILE (info_icon_svg, KLOV_RESOURCE_DIR "/info_icon.svg", 1)
KLOV_EMBED_FILE (logo_thin_svg, KLOV_RESOURCE_DIR "/logo_thin.svg", 1)
