// A tiny library for the loading tests; its one export is visible despite -fvisibility=hidden.
extern "C" __attribute__((visibility("default"))) int platform_fixture_triple(int x) {
    return 3 * x;
}
