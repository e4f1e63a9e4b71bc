// Preloaded (LD_PRELOAD) into every process of the AddressSanitizer run by
// tools/run-sanitizer-tests.sh: dlclose() keeps the library mapped. Mesa's
// OpenGL driver, unloaded when a window program closes its X display, keeps
// memory it still owns reachable only from its own globals; once those are
// unmapped, LeakSanitizer's check at exit would report that memory as leaked
// (and could no longer name the library it came from). Every process of a
// test run ends soon after, so nothing is lost by never unloading.
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
