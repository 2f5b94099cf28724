/*
 * Hands the icon button base an icon made from the embedded refresh SVG data.
 */
#include "ui/RefreshButtonLookAndFeel.h"

#include "resources/KlovIcons.h"

RefreshButtonLookAndFeel::RefreshButtonLookAndFeel()
    : IconButtonLookAndFeel (makeIcon (KlovIcons::refresh_icon_svg, KlovIcons::refresh_icon_svgSize))
{
}
