#pragma once

#include "ui/IconButtonLookAndFeel.h"

/** An icon button face showing the folder of folder_icon.svg. */
class OpenFolderButtonLookAndFeel : public IconButtonLookAndFeel
{
public:
    OpenFolderButtonLookAndFeel();
};
