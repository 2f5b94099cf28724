# The built-in model files, made at build time by the project's own tools and embedded into
# the engine (klov_engine):
#   1. klov_make_models writes each timbre model's training notes as a MIDI file;
#   2. fluidsynth renders them with the General MIDI sound font at 16000 Hz;
#   3. klov_make_models analyses each render and fits its model; it also writes the
#      feature-extraction model, which needs no material.
# Each step is a custom command of its own, so only what changed is redone, and the models are
# made in parallel. Every step is deterministic.

include(cmake/KlovRender.cmake)
find_program(KLOV_FLUIDSYNTH fluidsynth REQUIRED)
set(KLOV_SOUND_FONT /usr/share/sounds/sf2/FluidR3_GM.sf2 CACHE FILEPATH "General MIDI sound font the timbre models are fitted to")
if(NOT EXISTS "${KLOV_SOUND_FONT}")
    message(FATAL_ERROR "The sound font ${KLOV_SOUND_FONT} is missing (package fluid-soundfont-gm)")
endif()

# In library order: the order of the model selector.
set(KLOV_TIMBRE_MODELS Flute Violin Trumpet Saxophone Bassoon Clarinet Melodica Sitar Trombone Tuba Vowels)

add_library(klov_modelmaker STATIC
    tools/modelmaker/FeatureModelFile.cpp
    tools/modelmaker/Fft.cpp
    tools/modelmaker/GraphBuilder.cpp
    tools/modelmaker/HarmonicAnalysis.cpp
    tools/modelmaker/Instruments.cpp
    tools/modelmaker/MaterialAnalysis.cpp
    tools/modelmaker/ModelMetadataJson.cpp
    tools/modelmaker/PitchTrack.cpp
    tools/modelmaker/PitchTracker.cpp
    tools/modelmaker/RidgeRegression.cpp
    tools/modelmaker/SmfWriter.cpp
    tools/modelmaker/TimbreModelFile.cpp
    tools/modelmaker/TimbreNetwork.cpp
    tools/modelmaker/WavReader.cpp)
target_include_directories(klov_modelmaker PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(klov_modelmaker PUBLIC klov_modelwriter PRIVATE klov_warnings)
# The tools must compute the same bits in every build: optimise, but never contract a * b + c
# into a fused multiply-add (which would round differently on machines that have one). -O3
# vectorises loops whose elements are independent (the ridge sums, the dot products' fixed
# lanes) and never reorders a sum without -ffast-math, so the bits stay those of -O2.
target_compile_options(klov_modelmaker PRIVATE -O3 -ffp-contract=off)

add_executable(klov_make_models tools/modelmaker/MakeModels.cpp)
target_link_libraries(klov_make_models PRIVATE klov_modelmaker klov_warnings)
target_compile_options(klov_make_models PRIVATE -O2 -ffp-contract=off)

set(KLOV_MODEL_DIR ${CMAKE_CURRENT_BINARY_DIR}/models)
file(MAKE_DIRECTORY ${KLOV_MODEL_DIR})

set(klov_midi_files)
foreach(model IN LISTS KLOV_TIMBRE_MODELS)
    list(APPEND klov_midi_files ${KLOV_MODEL_DIR}/${model}.mid)
endforeach()
add_custom_command(
    OUTPUT ${klov_midi_files}
    COMMAND klov_make_models midi ${KLOV_MODEL_DIR}
    DEPENDS klov_make_models
    COMMENT "Writing the training notes of the timbre models"
    VERBATIM)

set(KLOV_MODEL_FILES)
foreach(model IN LISTS KLOV_TIMBRE_MODELS)
    set(midi ${KLOV_MODEL_DIR}/${model}.mid)
    set(render ${KLOV_MODEL_DIR}/${model}.wav)
    set(tflite ${KLOV_MODEL_DIR}/${model}.tflite)
    add_custom_command(
        OUTPUT ${render}
        COMMAND ${KLOV_FLUIDSYNTH} ${KLOV_RENDER_FLAGS} -F ${render} ${KLOV_SOUND_FONT} ${midi}
        DEPENDS ${midi} ${KLOV_SOUND_FONT} ${PROJECT_SOURCE_DIR}/cmake/KlovRender.cmake
        COMMENT "Rendering the training notes of ${model}"
        VERBATIM)
    add_custom_command(
        OUTPUT ${tflite}
        COMMAND klov_make_models timbre ${model} ${render} ${tflite}
        DEPENDS klov_make_models ${render}
        COMMENT "Fitting the timbre model ${model}"
        VERBATIM)
    list(APPEND KLOV_MODEL_FILES ${tflite})
endforeach()

set(KLOV_FEATURE_MODEL ${KLOV_MODEL_DIR}/extract_features_micro.tflite)
add_custom_command(
    OUTPUT ${KLOV_FEATURE_MODEL}
    COMMAND klov_make_models features ${KLOV_FEATURE_MODEL}
    DEPENDS klov_make_models
    COMMENT "Writing the feature-extraction model"
    VERBATIM)
list(APPEND KLOV_MODEL_FILES ${KLOV_FEATURE_MODEL})

add_custom_target(klov_models DEPENDS ${KLOV_MODEL_FILES})

# The embedded files: resources/BuiltInModels.cpp includes them with the assembler's .incbin,
# each aligned for TensorFlow Lite, which reads model data in place.
set_source_files_properties(resources/BuiltInModels.cpp PROPERTIES
    OBJECT_DEPENDS "${KLOV_MODEL_FILES}"
    COMPILE_DEFINITIONS "KLOV_MODEL_DIR=\"${KLOV_MODEL_DIR}\"")

# Measurements of the models, built with the project and run by hand:
#   build/klov_model_quality build/models    how close each model sounds to its instrument
add_executable(klov_model_quality tools/measure/ModelQuality.cpp tools/measure/SpectralDistance.cpp)
target_link_libraries(klov_model_quality PRIVATE klov_engine klov_modelmaker klov_warnings)
#   build/klov_model_loudness                 how loud the instrument plays each model
add_executable(klov_model_loudness tools/measure/ModelLoudness.cpp)
target_link_libraries(klov_model_loudness PRIVATE klov_variants klov_warnings)
#   build/klov_waveform_pitch_accuracy        the effect's analysis on bright band-limited tones
add_executable(klov_waveform_pitch_accuracy tools/measure/WaveformPitchAccuracy.cpp tests/support/BandLimitedWaves.cpp)
target_link_libraries(klov_waveform_pitch_accuracy PRIVATE klov_variants klov_warnings)
#   build/klov_pitch_accuracy <folder>        the feature model's pitch and power beside aubio's
find_program(KLOV_AUBIOPITCH aubiopitch)
if(KLOV_AUBIOPITCH)
    add_executable(klov_pitch_accuracy tools/measure/PitchAccuracy.cpp)
    target_link_libraries(klov_pitch_accuracy PRIVATE klov_engine klov_modelmaker klov_warnings)
    target_compile_definitions(klov_pitch_accuracy PRIVATE
        KLOV_FLUIDSYNTH="${KLOV_FLUIDSYNTH}" KLOV_FLUIDSYNTH_OPTIONS="${KLOV_FLUIDSYNTH_OPTIONS_TEXT}"
        KLOV_SOUND_FONT="${KLOV_SOUND_FONT}" KLOV_AUBIOPITCH="${KLOV_AUBIOPITCH}")
endif()
