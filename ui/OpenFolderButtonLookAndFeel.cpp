#include "ui/OpenFolderButtonLookAndFeel.h"

#include "KlovIcons.h"

OpenFolderButtonLookAndFeel::OpenFolderButtonLookAndFeel()
    : IconButtonLookAndFeel (makeIcon (KlovIcons::folder_icon_svg, KlovIcons::folder_icon_svgSize))
{
}
