// SPDX-License-Identifier: MIT
// Headless Chromium for the report's pages: a page's serialized DOM or a screenshot, and the
// console messages and uncaught exceptions it logged.
#ifndef E2E_CHROMIUM_RUN_H
#define E2E_CHROMIUM_RUN_H

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "run_program.h"

namespace e2e {

// Empty when Chromium is not installed (Debian package chromium).
inline std::string chromium_path() {
    for (const char *p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

struct browser_run {
    std::string dom, log;
    int exit_code;
};

// Opens url with a profile folder of the caller's; extra adds --dump-dom, --screenshot=...
inline browser_run chromium(const std::filesystem::path &profile, const std::string &url,
                            const std::vector<std::string> &extra = {}, int limit_ms = 120000) {
    std::vector<std::string> argv = {chromium_path(),
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-sandbox",
                                     "--no-first-run",
                                     "--user-data-dir=" + profile.string(),
                                     "--enable-logging=stderr",
                                     "--v=0",
                                     "--virtual-time-budget=5000"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    auto r = run_program(argv, limit_ms);
    return {r.out, r.err, r.exit_code};
}

// Console messages and uncaught exceptions of the page, as Chromium logs them.
inline std::string page_errors(const std::string &log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        if (line.find("CONSOLE") != std::string::npos || line.find("Uncaught") != std::string::npos)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

// The <body ...> tag of a serialized DOM, where the page's scripts leave their marks.
inline std::string dom_body_tag(const std::string &dom) {
    size_t at = dom.find("<body");
    return at == std::string::npos ? "" : dom.substr(at, dom.find('>', at) - at);
}

} // namespace e2e

#endif
