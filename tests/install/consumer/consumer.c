// SPDX-License-Identifier: MIT
/* A host program as an integrator writes it: reads the serial number of the instrument at the
 * connection string argv[1] and prints it. Built once through pkg-config, once through CMake. */
#include <stdio.h>
#include <vexmoint.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CONNECTION_STRING\n", argv[0]);
        return 2;
    }
    if (vexmo_library_init() != 0) {
        fprintf(stderr, "vexmo_library_init failed\n");
        return 1;
    }
    int rc = 1;
    int32_t handle = -1;
    if (vexmo_connect(argv[1], &handle, 5000) != 0) {
        fprintf(stderr, "vexmo_connect(%s): %s\n", argv[1], vexmo_strerror(vexmo_last_error()));
    } else {
        char serial[M17_SERIAL_TEXT_SIZE] = {0};
        int32_t r = vexmo_get_serial(handle, serial);
        if (r == 0) {
            printf("%s\n", serial);
            rc = 0;
        } else {
            fprintf(stderr, "vexmo_get_serial: %s\n", vexmo_strerror(r));
        }
        r = vexmo_disconnect(handle);
        if (r != 0) {
            fprintf(stderr, "vexmo_disconnect: %s\n", vexmo_strerror(r));
            rc = 1;
        }
    }
    vexmo_library_shut();
    return rc;
}
