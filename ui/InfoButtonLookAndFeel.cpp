#include "ui/InfoButtonLookAndFeel.h"

#include "KlovIcons.h"

InfoButtonLookAndFeel::InfoButtonLookAndFeel()
    : IconButtonLookAndFeel (makeIcon (KlovIcons::info_icon_svg, KlovIcons::info_icon_svgSize))
{
}
