# JUCE's modules compiled once into static libraries, which the plug-ins, the tests, the tools
# and the benchmarks all link, instead of every target compiling the modules again.
#
#   klov_juce       the modules the plug-ins use
#   klov_juce_host  the same modules with JUCE's VST3 hosting, for the host-level tests

# Every module the plug-ins need, dependencies included: each one's availability flag is
# exported below, so that all code sees the same module set.
set(KLOV_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_formats
    juce_audio_processors_headless
    juce_audio_processors
    juce_dsp)
list(TRANSFORM KLOV_JUCE_MODULES PREPEND "JUCE_MODULE_AVAILABLE_" OUTPUT_VARIABLE KLOV_JUCE_AVAILABLE)
list(TRANSFORM KLOV_JUCE_AVAILABLE APPEND "=1")
list(TRANSFORM KLOV_JUCE_MODULES PREPEND "juce::")

function(klov_add_juce_library name)
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${KLOV_JUCE_MODULES} juce::pkgconfig_JUCE_DEBIAN_graphics_DEPS
        PUBLIC juce::juce_recommended_config_flags Threads::Threads ${CMAKE_DL_LIBS})
    target_compile_definitions(${name}
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
            ${KLOV_JUCE_CODEC_SETTINGS}
            ${KLOV_JUCE_AVAILABLE}
            ${ARGN}
        INTERFACE
            $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    # The modules are someone else's code: no project warnings, and their own headers are system.
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

klov_add_juce_library(klov_juce)
klov_add_juce_library(klov_juce_host JUCE_PLUGINHOST_VST3=1)

# A plug-in's shared code links JUCE's plug-in client, which would compile every module into each
# plug-in again; point it at the precompiled modules instead.
set_property(TARGET juce_audio_plugin_client PROPERTY INTERFACE_LINK_LIBRARIES klov_juce)
