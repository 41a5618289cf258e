// SPDX-License-Identifier: MIT
// The library's run for one command: started before anything talks to an instrument and
// stopped when the command ends.
#ifndef VEXMO_LIBRARY_RUN_H
#define VEXMO_LIBRARY_RUN_H

#include "vexmolog.h"

namespace vexmo {

class library_run {
public:
    library_run() { vexmolog_library_start(&lib_); }
    ~library_run() { vexmolog_library_stop(lib_); }
    library_run(const library_run &) = delete;
    library_run &operator=(const library_run &) = delete;

    bool started() const { return lib_ != nullptr; }

private:
    vexmolog_library *lib_ = nullptr;
};

} // namespace vexmo

#endif
