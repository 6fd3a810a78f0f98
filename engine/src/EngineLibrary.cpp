// The engine's shared library: the classes of engine_core, whole; the exports join them here.
