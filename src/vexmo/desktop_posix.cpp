// SPDX-License-Identifier: MIT
// A POSIX terminal is never the program's own window, so the double-click run is never taken
// and no Documents folder is asked for. A page opens with xdg-open, the desktop's own choice of
// program on Linux.
#include "desktop.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char **environ;

namespace vexmo {

bool console_is_own() { return false; }

bool documents_folder(std::filesystem::path *, std::string *problem) {
    *problem = "there is no Documents folder here";
    return false;
}

open_failure open_with_default_program(const std::filesystem::path &file, std::string *detail) {
    std::string program = "xdg-open", path = file.string();
    char *argv[] = {program.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (spawned != 0) {
        *detail = spawned == ENOENT
                      ? std::string("there is no xdg-open here to open it")
                      : "xdg-open could not be started: " + std::string(std::strerror(spawned));
        return open_failure::other;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            *detail = std::string("xdg-open was lost: ") + std::strerror(errno);
            return open_failure::other;
        }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return open_failure::none;
    *detail = WIFEXITED(status)
                  ? "xdg-open failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                  : std::string("xdg-open ended by a signal");
    return open_failure::other;
}

} // namespace vexmo
