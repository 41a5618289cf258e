// SPDX-License-Identifier: MIT
// The library's share of a download, without any program around it: the same requests as
// bare_download (parameter block, entry table, every record in reads of 3996 bytes) through the
// public API, as vexmoint-test uses it, and each record to OUT_DIR/measNNNN.dat when a folder is
// given.
//
//   lib_download CONNECTION [OUT_DIR]
//
// Prints "records N requests M" on stdout. Exit status 0 when every command succeeded, 1 on any
// failure, 2 on bad arguments.
#define _DEFAULT_SOURCE // cfmakeraw, O_CLOEXEC under a strict -std
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "vexmoint.h"

enum { record_size = 4063, connect_timeout_ms = 5000 };

static int save(const char *dir, int index, const uint8_t *bytes, size_t n) {
    char path[4096];
    snprintf(path, sizeof path, "%s/meas%.4d.dat", dir, index);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    int rc = write(fd, bytes, n) == (ssize_t)n ? 0 : -1;
    return close(fd) == 0 ? rc : -1;
}

static int download(int32_t handle, const char *dir) {
    static M21_param_block params;
    long requests = 1;
    if (vexmo_get_params(handle, &params, 1) != 0) {
        fprintf(stderr, "lib_download: no parameter block\n");
        return 1;
    }
    const uint8_t *c = params.bytes + M21_PARAM_ENTRY_COUNT_OFFSET;
    const int32_t entries = (int32_t)(c[0] | c[1] << 8 | c[2] << 16 | (uint32_t)c[3] << 24);
    long records = 0;
    for (int32_t first = 0; first < entries; first += M21_LOG_ENTRIES_PER_SLICE) {
        log_entry slice[M21_LOG_ENTRIES_PER_SLICE];
        ++requests;
        if (vexmo_get_meas_log_entry_list(handle, first, slice, 1) != 0) {
            fprintf(stderr, "lib_download: no entry list at %d\n", (int)first);
            return 1;
        }
        for (int32_t index = first; index < entries && index < first + M21_LOG_ENTRIES_PER_SLICE;
             ++index) {
            char name[M21_FILE_NAME_SIZE];
            snprintf(name, sizeof name, "meas/meas%.4d.dat", (int)index);
            uint8_t record[record_size];
            int32_t got = 0;
            while (got < record_size) {
                const int32_t want =
                    record_size - got < M21_READ_MAX ? record_size - got : M21_READ_MAX;
                int32_t count = 0;
                ++requests;
                const int32_t r = vexmo_read_file(handle, name, record + got, got, want, &count, 1);
                if (r == 255) {
                    fprintf(stderr, "lib_download: no answer reading record %d\n", (int)index);
                    return 1;
                }
                if (r != 0 || count <= 0 || count > want)
                    break; // an entry without a record file
                got += count;
            }
            if (got != record_size)
                continue;
            ++records;
            if (dir && save(dir, index, record, (size_t)got) != 0) {
                fprintf(stderr, "lib_download: cannot write record %d\n", (int)index);
                return 1;
            }
        }
    }
    printf("records %ld requests %ld\n", records, requests);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: lib_download CONNECTION [OUT_DIR]\n");
        return 2;
    }
    if (vexmo_library_init() == -1) {
        fprintf(stderr, "lib_download: the transport did not start\n");
        return 1;
    }
    int32_t handle = -1;
    int rc = 1;
    if (vexmo_connect(argv[1], &handle, connect_timeout_ms) != 0) {
        fprintf(stderr, "lib_download: connect: %s\n", vexmo_strerror(vexmo_last_error()));
    } else {
        rc = download(handle, argc == 3 ? argv[2] : NULL);
        vexmo_disconnect(handle);
    }
    vexmo_library_shut();
    return rc;
}
