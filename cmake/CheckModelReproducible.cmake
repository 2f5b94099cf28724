# Makes one built-in model file again from scratch in a folder of its own and compares it byte
# for byte with the build's: the model-making steps must be deterministic.
#   cmake -DTOOL=<klov_make_models> -DFLUIDSYNTH=<fluidsynth> -DSOUND_FONT=<sf2>
#         -DMODEL=<timbre model name, or "features"> -DBUILT=<the build's file> -DWORK=<folder>
#         -P CheckModelReproducible.cmake
include(${CMAKE_CURRENT_LIST_DIR}/KlovRender.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(made ${WORK}/model.tflite)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}")
    endif()
endfunction()

if(MODEL STREQUAL "features")
    run(${TOOL} features ${made})
else()
    run(${TOOL} midi ${WORK})
    run(${FLUIDSYNTH} ${KLOV_RENDER_FLAGS} -F ${WORK}/${MODEL}.wav ${SOUND_FONT} ${WORK}/${MODEL}.mid)
    run(${TOOL} timbre ${MODEL} ${WORK}/${MODEL}.wav ${made})
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${made} ${BUILT} RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "${MODEL}: a second generation differs from ${BUILT}")
endif()
file(REMOVE_RECURSE ${WORK})
