# JUCE's modules compiled once into static libraries, which the plug-ins, the tests, the tools
# and the benchmarks all link, instead of every target compiling the modules again.
#
#   klov_juce_base  every module but the two of plug-in processing, shared by the two below
#   klov_juce       the modules the plug-ins use
#   klov_juce_host  the same modules with JUCE's VST3 hosting, for the host-level tests
#
# Only the processing modules read JUCE_PLUGINHOST_VST3, so only they are compiled twice.

# Every module the plug-ins need, dependencies included: each one's availability flag is
# exported below, so that all code sees the same module set.
set(KLOV_JUCE_BASE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_formats
    juce_dsp)
set(KLOV_JUCE_PROCESSING_MODULES
    juce_audio_processors_headless
    juce_audio_processors)
list(TRANSFORM KLOV_JUCE_BASE_MODULES PREPEND "JUCE_MODULE_AVAILABLE_" OUTPUT_VARIABLE KLOV_JUCE_AVAILABLE)
list(TRANSFORM KLOV_JUCE_PROCESSING_MODULES PREPEND "JUCE_MODULE_AVAILABLE_" OUTPUT_VARIABLE klovProcessingAvailable)
list(APPEND KLOV_JUCE_AVAILABLE ${klovProcessingAvailable})
list(TRANSFORM KLOV_JUCE_AVAILABLE APPEND "=1")

# The modules are someone else's code: no project warnings, and their own headers are system.
function(klov_set_juce_library_properties name)
    target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

set(klovBaseTargets ${KLOV_JUCE_BASE_MODULES})
list(TRANSFORM klovBaseTargets PREPEND "juce::")
add_library(klov_juce_base STATIC)
target_link_libraries(klov_juce_base
    PRIVATE ${klovBaseTargets} juce::pkgconfig_JUCE_DEBIAN_graphics_DEPS
    PUBLIC juce::juce_recommended_config_flags Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(klov_juce_base
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        ${KLOV_JUCE_CODEC_SETTINGS}
        ${KLOV_JUCE_AVAILABLE}
    INTERFACE
        $<TARGET_PROPERTY:klov_juce_base,COMPILE_DEFINITIONS>)
klov_set_juce_library_properties(klov_juce_base)

# The processing modules' own sources, compiled over klov_juce_base: linking their JUCE targets
# would compile every module they depend on again.
set(klovProcessingSources)
foreach(module IN LISTS KLOV_JUCE_PROCESSING_MODULES)
    get_target_property(sources juce::${module} INTERFACE_JUCE_MODULE_SOURCES)
    list(APPEND klovProcessingSources ${sources})
endforeach()

function(klov_add_juce_library name)
    add_library(${name} STATIC ${klovProcessingSources})
    target_link_libraries(${name}
        PRIVATE juce::juce_vst3_headers juce::juce_lilv_headers juce::juce_ara_headers
        PUBLIC klov_juce_base)
    foreach(module IN ITEMS juce_core ${KLOV_JUCE_PROCESSING_MODULES})
        target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    target_compile_definitions(${name} PUBLIC ${ARGN})
    klov_set_juce_library_properties(${name})
endfunction()

klov_add_juce_library(klov_juce)
klov_add_juce_library(klov_juce_host JUCE_PLUGINHOST_VST3=1)

# A plug-in's shared code links JUCE's plug-in client, which would compile every module into each
# plug-in again; point it at the precompiled modules instead.
set_property(TARGET juce_audio_plugin_client PROPERTY INTERFACE_LINK_LIBRARIES klov_juce)
