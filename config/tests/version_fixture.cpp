// An empty library whose only content of note is the version the build
// gives it.
extern "C" int corvel_version_fixture() { return 0; }
