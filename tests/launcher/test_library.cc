// A shared library the test runtime needs at start: it loads only when the
// launcher has written it beside the runtime.
extern "C" int zeml_test_library_answer() { return 42; }
