# How fluidsynth renders training material: the build's model steps and the reproducibility
# check include this one definition. Reverb and chorus off, 16000 Hz, stereo float WAV (the
# analysis folds it to mono).
set(KLOV_RENDER_FLAGS -n -i -q -R 0 -C 0 -g 0.5 -r 16000 -O float -T wav)
