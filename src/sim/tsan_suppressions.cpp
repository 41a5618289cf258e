// SPDX-License-Identifier: MIT
// Thread sanitizer builds: libumockdev runs a helper thread of its own, and glib and the preload
// library are not instrumented, so their accesses cannot be ordered against this process's.
// The simulator's own code runs on one thread.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libumockdev.so.0\n"
           "called_from_lib:libumockdev-preload.so.0\n"
           // glib's closedir and the testbed thread's accept reuse one descriptor number, which
           // the sanitizer sees as a race between uninstrumented calls.
           "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libumockdev.so.0\n";
}
