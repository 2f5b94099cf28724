#pragma once

#include "ui/IconButtonLookAndFeel.h"

/** An icon button face showing the letter i in a ring of info_icon.svg. */
class InfoButtonLookAndFeel : public IconButtonLookAndFeel
{
public:
    InfoButtonLookAndFeel();
};
