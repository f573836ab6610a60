# A two-layer tree for the layer check's own test: core below shell, and a core that reaches up twice.
list(APPEND LAYER_NAMES engine_core engine_shell)
list(APPEND LAYER_ROOTS core shell script)
set(LAYER_engine_core_FOLDERS engine/core)
set(LAYER_engine_core_SEES core)
set(LAYER_engine_shell_FOLDERS engine/shell)
set(LAYER_engine_shell_SEES shell core)
