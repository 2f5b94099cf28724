/*
 * Passes the info icon compiled into the module to the icon button face.
 */
#include "ui/InfoButtonLookAndFeel.h"

#include "resources/KlovIcons.h"

InfoButtonLookAndFeel::InfoButtonLookAndFeel()
    : IconButtonLookAndFeel (makeIcon (KlovIcons::info_icon_svg, KlovIcons::info_icon_svgSize))
{
}
