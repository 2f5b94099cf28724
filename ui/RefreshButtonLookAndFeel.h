#pragma once

#include "ui/IconButtonLookAndFeel.h"

/** An icon button face showing the circular arrow of refresh_icon.svg. */
class RefreshButtonLookAndFeel : public IconButtonLookAndFeel
{
public:
    RefreshButtonLookAndFeel();
};
