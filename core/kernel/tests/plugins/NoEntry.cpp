// A shared object named like a plug-in but without zeph_DllMain2.
extern "C" __attribute__((visibility("default"))) int zeph_test_not_a_plugin() { return 1; }
