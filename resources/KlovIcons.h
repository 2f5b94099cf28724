#pragma once

/** The editor's icons and logo, SVG files compiled into the module (resources/KlovIcons.cpp). */
namespace KlovIcons
{
extern "C"
{
    extern const char refresh_icon_svg[];
    extern const int refresh_icon_svgSize;
    extern const char folder_icon_svg[];
    extern const int folder_icon_svgSize;
    extern const char info_icon_svg[];
    extern const int info_icon_svgSize;
    extern const char logo_thin_svg[];
    extern const int logo_thin_svgSize;
}
} // namespace KlovIcons
