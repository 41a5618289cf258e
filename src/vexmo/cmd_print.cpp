// SPDX-License-Identifier: MIT
// vexmo print: the library's printout (vexmolog.h) on stdout, its messages on stderr.
#include <cstdio>
#include <string>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "standard_input.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

void on_text(const char *text, int64_t length, void *) {
    std::fwrite(text, 1, size_t(length), stdout);
}

void on_message(int32_t level, const char *text, void *) {
    std::fflush(stdout); // the records printed so far come before what is said of the next
    say(message_level(level), text);
}

} // namespace

namespace {

// "-": one record sent on standard input, with nothing to check it against.
int print_standard_input(const vexmolog_print_options &o) {
    std::string data, problem;
    if (!read_standard_input(VEXMOLOG_RECORD_SIZE, &data, &problem)) {
        error(problem);
        return exit_failure;
    }
    if (data.size() != VEXMOLOG_RECORD_SIZE) {
        error("standard input: " +
              (data.size() > VEXMOLOG_RECORD_SIZE ? "more than " + std::to_string(data.size() - 1)
                                                  : std::to_string(data.size())) +
              " bytes where a record has " + std::to_string(VEXMOLOG_RECORD_SIZE));
        return exit_failure;
    }
    return vexmolog_print_record(reinterpret_cast<const uint8_t *>(data.data()),
                                 int64_t(data.size()), &o);
}

} // namespace

int cmd_print(const std::string &path) {
    vexmolog_print_options o;
    vexmolog_print_defaults(&o);
    o.verbose = options().verbose;
    o.text = on_text;
    o.message = on_message;
    if (path == "-")
        return print_standard_input(o);
    return vexmolog_print(path.c_str(), &o);
}

} // namespace vexmo
