// SPDX-License-Identifier: MIT
// Runs a function with standard output sent to a temporary file and returns what it wrote.
#ifndef CAPTURE_STDOUT_H
#define CAPTURE_STDOUT_H

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "../temp_file.h"

template <typename Fn> std::string capture_stdout(Fn &&fn) {
    std::fflush(stdout);
    FILE *sink = open_temp_file();
    if (sink == nullptr)
        throw std::runtime_error("no temporary file");
    int saved = dup(fileno(stdout));
    dup2(fileno(sink), fileno(stdout));
    fn();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);

    std::string text;
    std::rewind(sink);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0)
        text.append(buf, n);
    std::fclose(sink);
    return text;
}

#endif
