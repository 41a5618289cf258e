// SPDX-License-Identifier: MIT
// vexmo report: the library's report (vexmolog.h) with the program's messages.
#include <vector>

#include "commands.h"
#include "console.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

// Hands one or more download folders to the library, which writes a single report to out_file, and
// returns its result.
void on_message(int32_t level, const char *text, void *) { say(message_level(level), text); }

} // namespace

int cmd_report(const std::vector<std::string> &dirs, const std::string &out_file) {
    vexmolog_report_options o;
    vexmolog_report_defaults(&o);
    o.verbose = options().verbose;
    o.message = on_message;
    // The pointers borrow from the strings in dirs, which must stay unchanged until the library
    // call returns.
    std::vector<const char *> texts;
    for (const auto &d : dirs)
        texts.push_back(d.c_str());
    return vexmolog_report_folders(texts.data(), int32_t(texts.size()), out_file.c_str(), &o);
}

int cmd_report(const std::string &dir, const std::string &out_file) {
    return cmd_report(std::vector<std::string>{dir}, out_file);
}

} // namespace vexmo
