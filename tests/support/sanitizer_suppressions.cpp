// What the sanitizers report of the libraries under us, not of us. Every
// test binary is built with this file (tests/CMakeLists.txt, olm_test): any
// suite that draws through Mesa meets the software rasteriser's threads, and
// the window's suites meet Qt's and GLib's.
//
// Fontconfig keeps caches for the life of the process, and so does the
// D-Bus connection Qt opens on a real X display; leak checking counts them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

// Qt's painting pool and its network thread (which the update check starts)
// sync through Qt's and GLib's own atomics, which the thread checker cannot
// see in the uninstrumented libraries; races with a frame in them are theirs.
// So do the software rasteriser's own threads, which wait on its fences
// through bare futexes (and free a mutex that glXSwapBuffers made while one
// of them still holds it).
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Gui.so\nrace:libQt6Core.so\nrace:libQt6Network.so\nrace:libglib-2.0.so\n"
         "race:swrast_dri.so\n";
}
