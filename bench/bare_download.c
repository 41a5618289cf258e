// SPDX-License-Identifier: MIT
// The floor a download through the library is measured against: one thread, a blocking tty, the
// request frames built by hand, every answer read straight into a buffer. It reads the parameter
// block, the whole entry table and every record file of the table in reads of 3996 bytes, as
// vexmo does, and writes each record to OUT_DIR/measNNNN.dat when a folder is given.
//
//   bare_download PTY [OUT_DIR]
//
// Prints "records N requests M" on stdout. Exit status 0 when every request was answered, 1 on
// any failure (no answer within two seconds, a broken frame, a write error), 2 on bad arguments.
#define _DEFAULT_SOURCE // cfmakeraw, O_CLOEXEC under a strict -std
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

enum {
    header_size = 12,
    code_get_params = 8201,
    code_entry_list = 8204,
    code_read_file = 8211,
    answer_offset = 1000,
    params_count_offset = 94,
    entries_per_slice = 32,
    entry_size = 5,
    record_size = 4063,
    read_max = 3996,
    timeout_ds = 20, // deciseconds without a byte before an answer counts as lost
    rx_cap = 8192,
};

static const uint8_t marker[4] = {0x51, 0x41, 0x52, 0x56};

struct link {
    int fd;
    uint8_t rx[rx_cap];
    size_t have; // bytes in rx, the next frame's first byte at rx[0]
    long requests;
};

static uint8_t xor_of(const uint8_t *p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i)
        x ^= p[i];
    return x;
}

static void put_u16(uint8_t *p, unsigned v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

static unsigned get_u16(const uint8_t *p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }

static uint32_t get_u32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int open_raw(const char *path) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        close(fd);
        return -1;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // A read returns whatever has arrived, or nothing after timeout_ds of silence.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = timeout_ds;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    return fd;
}

static int write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

// Sends one request and reads frames until the one with the answer code: its payload goes to
// out (at most cap bytes), its length to *len and its status to *status. 0, or -1 on failure.
static int command(struct link *l, unsigned code, const uint8_t *payload, size_t size, uint8_t *out,
                   size_t cap, size_t *len, unsigned *status) {
    uint8_t req[header_size + 64 + 1];
    if (size > 64)
        return -1;
    memcpy(req, marker, 4);
    put_u16(req + 4, code);
    put_u16(req + 6, (unsigned)size + 1);
    put_u16(req + 8, 800);
    req[10] = 0;
    req[11] = xor_of(req, 11);
    if (size > 0)
        memcpy(req + header_size, payload, size);
    req[header_size + size] = xor_of(req + header_size, size);
    if (write_all(l->fd, req, header_size + size + 1) != 0)
        return -1;
    ++l->requests;

    for (;;) {
        // Drop bytes up to the next marker; a frame is complete once its declared length is in.
        while (l->have >= 4 && memcmp(l->rx, marker, 4) != 0) {
            memmove(l->rx, l->rx + 1, l->have - 1);
            --l->have;
        }
        if (l->have >= header_size) {
            if (xor_of(l->rx, 11) != l->rx[11]) {
                memmove(l->rx, l->rx + 1, l->have - 1); // not a header after all
                --l->have;
                continue;
            }
            size_t body = get_u16(l->rx + 6); // payload and its check byte
            size_t whole = header_size + body;
            if (body == 0 || whole > rx_cap)
                return -1;
            if (l->have >= whole) {
                const uint8_t *p = l->rx + header_size;
                size_t n = body - 1;
                int ok = xor_of(p, n) == p[n];
                int mine = get_u16(l->rx + 4) == code + answer_offset;
                if (ok && mine) {
                    if (n > cap)
                        return -1;
                    memcpy(out, p, n);
                    *len = n;
                    *status = l->rx[10];
                }
                memmove(l->rx, l->rx + whole, l->have - whole);
                l->have -= whole;
                if (ok && mine)
                    return 0;
                continue;
            }
        }
        ssize_t r = read(l->fd, l->rx + l->have, rx_cap - l->have);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1; // silence for timeout_ds, or the link is gone
        l->have += (size_t)r;
    }
}

static int save(const char *dir, int index, const uint8_t *bytes, size_t n) {
    char path[4096];
    snprintf(path, sizeof path, "%s/meas%.4d.dat", dir, index);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    int rc = write_all(fd, bytes, n);
    return close(fd) == 0 ? rc : -1;
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: bare_download PTY [OUT_DIR]\n");
        return 2;
    }
    static struct link l;
    l.fd = open_raw(argv[1]);
    if (l.fd < 0) {
        fprintf(stderr, "bare_download: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    static uint8_t answer[4096];
    size_t len = 0;
    unsigned status = 0;
    if (command(&l, code_get_params, NULL, 0, answer, sizeof answer, &len, &status) != 0 ||
        status != 0 || len < params_count_offset + 4) {
        fprintf(stderr, "bare_download: no parameter block\n");
        return 1;
    }
    const uint32_t entries = get_u32(answer + params_count_offset);
    long records = 0;
    for (uint32_t first = 0; first < entries; first += entries_per_slice) {
        uint8_t arg[4];
        put_u32(arg, first);
        if (command(&l, code_entry_list, arg, sizeof arg, answer, sizeof answer, &len, &status) !=
                0 ||
            status != 0) {
            fprintf(stderr, "bare_download: no entry list at %u\n", (unsigned)first);
            return 1;
        }
        const size_t in_slice = len / entry_size; // the reads below reuse answer and len
        for (size_t e = 0; e < in_slice; ++e) {
            const int index = (int)(first + e);
            uint8_t record[record_size];
            size_t got = 0;
            while (got < record_size) {
                uint8_t req[40] = {0};
                snprintf((char *)req, 32, "meas/meas%.4d.dat", index);
                size_t want = record_size - got < read_max ? record_size - got : read_max;
                put_u32(req + 32, (uint32_t)got);
                put_u32(req + 36, (uint32_t)want);
                if (command(&l, code_read_file, req, sizeof req, answer, sizeof answer, &len,
                            &status) != 0) {
                    fprintf(stderr, "bare_download: no answer reading record %d\n", index);
                    return 1;
                }
                const uint32_t count = len >= 4 ? get_u32(answer) : 0;
                if (status != 0 || count == 0 || count > want || count + 4 > len)
                    break; // an entry without a record file
                memcpy(record + got, answer + 4, count);
                got += count;
            }
            if (got != record_size)
                continue;
            ++records;
            if (argc == 3 && save(argv[2], index, record, got) != 0) {
                fprintf(stderr, "bare_download: cannot write record %d: %s\n", index,
                        strerror(errno));
                return 1;
            }
        }
    }
    printf("records %ld requests %ld\n", records, l.requests);
    return 0;
}
