# klov_add_plugin(<target> PRODUCT_NAME <name> PLUGIN_CODE <code> VARIANT Instrument|Effect
#                 IS_SYNTH <bool> NEEDS_MIDI_INPUT <bool> VST3_CATEGORIES <category>...)
#
# One VST3 plug-in over the engine, the variants' parts and the editor. Its only source is the
# entry point, compiled with the variant's definition; JUCE's modules come precompiled from
# klov_juce.
function(klov_add_plugin target)
    cmake_parse_arguments(PLUGIN "" "PRODUCT_NAME;PLUGIN_CODE;VARIANT;IS_SYNTH;NEEDS_MIDI_INPUT"
                          "VST3_CATEGORIES" ${ARGN})
    juce_add_plugin(${target}
        PRODUCT_NAME "${PLUGIN_PRODUCT_NAME}"
        COMPANY_NAME "Corvale"
        PLUGIN_MANUFACTURER_CODE Corv
        PLUGIN_CODE ${PLUGIN_PLUGIN_CODE}
        VERSION ${PROJECT_VERSION}
        IS_SYNTH ${PLUGIN_IS_SYNTH}
        NEEDS_MIDI_INPUT ${PLUGIN_NEEDS_MIDI_INPUT}
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES ${PLUGIN_VST3_CATEGORIES}
        FORMATS VST3
        COPY_PLUGIN_AFTER_BUILD FALSE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/variants/PluginEntry.cpp)
    target_compile_definitions(${target} PRIVATE KLOV_VARIANT=klov::Variant::${PLUGIN_VARIANT})
    target_link_libraries(${target} PRIVATE klov_ui klov_variants klov_engine klov_warnings)
    # A module that loads in any host on Debian 12 or newer: its own C++ runtime, every static
    # library's symbols kept inside, only the VST3 entry points shown, unused sections dropped,
    # and every symbol resolved at link time, so that a library the user may lack fails the
    # build instead of the host's scan.
    target_link_options(${target}_VST3 PRIVATE
        -static-libstdc++ -static-libgcc
        -Wl,--exclude-libs,ALL -Wl,--gc-sections -Wl,-z,defs -Wl,--as-needed
        -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/PluginExports.map)
    set_property(TARGET ${target}_VST3 APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/PluginExports.map)
    # The editor's help and training links open sections of this README, beside the module.
    add_custom_command(TARGET ${target}_VST3 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PROJECT_SOURCE_DIR}/README.md"
                "$<TARGET_FILE_DIR:${target}_VST3>/../Resources/README.md"
        VERBATIM)
endfunction()
