/* SPDX-License-Identifier: MIT */
/* A C program on the DLLs' ABI with a folder named as the user likes: its name comes from the
 * UTF-16 command line, goes to libvexmolog as UTF-8, and what the library gives back is printed
 * as UTF-8 bytes, for unicode_names.sh to compare.
 * Usage: c_abi_names <connection string> <folder> */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "vexmoint.h"
#include "vexmolog.h"

static char *utf8(const wchar_t *text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char *out = n > 0 ? malloc((size_t)n) : NULL;
    if (!out || WideCharToMultiByte(CP_UTF8, 0, text, -1, out, n, NULL, NULL) != n) {
        fputs("cannot convert an argument to UTF-8\n", stderr);
        exit(2);
    }
    return out;
}

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) {
        fputs("usage: c_abi_names <connection string> <folder>\n", stderr);
        return 2;
    }
    char *conn = utf8(argv[1]), *dir = utf8(argv[2]);
    if (vexmo_library_init() != 0) {
        fputs("vexmo_library_init failed\n", stderr);
        return 1;
    }
    char written[4096] = {0}, error[512] = {0};
    int32_t rc = vexmolog_download(conn, dir, NULL, written, (int32_t)sizeof written);
    printf("download %d into %s\n", (int)rc, written);
    vexmolog_folder *folder = NULL;
    int32_t open_rc = vexmolog_folder_open(dir, &folder, error, (int32_t)sizeof error);
    if (!folder) {
        printf("open %d: %s\n", (int)open_rc, error);
        vexmo_library_shut();
        return 1;
    }
    int32_t verified = 0, count = vexmolog_folder_entry_count(folder);
    for (int32_t i = 0; i < count; ++i) {
        vexmolog_folder_item item;
        if (vexmolog_folder_entry(folder, i, &item) == VEXMOLOG_OK &&
            item.state == VEXMOLOG_VERIFIED)
            ++verified;
    }
    printf("open %d: %d records, %d verified\n", (int)open_rc, (int)count, (int)verified);
    vexmolog_folder_close(folder);
    vexmo_library_shut();
    free(conn);
    free(dir);
    return rc == VEXMOLOG_OK && open_rc == VEXMOLOG_OK && count > 0 && verified == count ? 0 : 1;
}
