// A small shared object that the module tests load: one entry point with C linkage.
extern "C" int KyrTestAnswer() {
    return 42;
}
