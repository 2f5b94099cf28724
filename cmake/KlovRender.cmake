# How fluidsynth renders notes: the build's model steps and the reproducibility check include
# this one definition, and the programs and tests that render notes of their own get the options
# as KLOV_FLUIDSYNTH_OPTIONS. Reverb and chorus off, stereo float WAV (the analysis folds it to
# mono); the training material at the models' 16000 Hz.
set(KLOV_FLUIDSYNTH_OPTIONS -n -i -q -R 0 -C 0 -g 0.5 -O float -T wav)
set(KLOV_RENDER_FLAGS ${KLOV_FLUIDSYNTH_OPTIONS} -r 16000)
string(JOIN " " KLOV_FLUIDSYNTH_OPTIONS_TEXT ${KLOV_FLUIDSYNTH_OPTIONS})
