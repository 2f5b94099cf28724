# The editor's icons and logo, compiled in as byte arrays: KlovIcons::refresh_icon_svg,
# folder_icon_svg, info_icon_svg and logo_thin_svg, each with its ...Size, from "KlovIcons.h".
juce_add_binary_data(klov_icons
    NAMESPACE KlovIcons
    HEADER_NAME KlovIcons.h
    SOURCES
        ${PROJECT_SOURCE_DIR}/resources/refresh_icon.svg
        ${PROJECT_SOURCE_DIR}/resources/folder_icon.svg
        ${PROJECT_SOURCE_DIR}/resources/info_icon.svg
        ${PROJECT_SOURCE_DIR}/resources/logo_thin.svg)
