/*
 * Hands the icon button base an icon made from the embedded folder SVG data.
 */
#include "ui/OpenFolderButtonLookAndFeel.h"

#include "resources/KlovIcons.h"

OpenFolderButtonLookAndFeel::OpenFolderButtonLookAndFeel()
    : IconButtonLookAndFeel (makeIcon (KlovIcons::folder_icon_svg, KlovIcons::folder_icon_svgSize))
{
}
