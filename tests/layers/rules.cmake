# A small tree for the layer check's own test: core below shell, a core that reaches up twice, and a library of
# its own inside core's folder (as the audio library sits in the audio folder) that stands on nothing.
list(APPEND LAYER_NAMES engine_core engine_shell codec)
list(APPEND LAYER_ROOTS core shell script codec)
set(LAYER_engine_core_FOLDERS engine/core)
set(LAYER_engine_core_SEES core)
set(LAYER_engine_shell_FOLDERS engine/shell)
set(LAYER_engine_shell_SEES shell core)
set(LAYER_codec_FOLDERS engine/core/codec)
set(LAYER_codec_SEES codec)
