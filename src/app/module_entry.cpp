// Placeholder entry of the application module; the real start-up lands with the root view.
extern "C" int marvilo_module_placeholder() { return 0; }
