// SPDX-License-Identifier: MIT
#include "frame_reader.h"

#include <algorithm>

#include "mxx_frame.h"

namespace vexsim {

// Buffers received bytes and cuts them into frames whose checks pass. feed appends, next consumes
// from start_, and the consumed front is erased only when nothing else is left or it reaches 65536
// bytes, which saves moving the rest for each frame.
void frame_reader::feed(const uint8_t *data, size_t n) {
    if (start_ > 0 && (start_ == buf_.size() || start_ >= 65536)) {
        buf_.erase(buf_.begin(), buf_.begin() + long(start_));
        start_ = 0;
    }
    buf_.insert(buf_.end(), data, data + n);
}

void frame_reader::skip(size_t n) {
    start_ += n;
    skipped_ += n;
}

// The count of skipped bytes survives a reset.
void frame_reader::reset() {
    buf_.clear();
    start_ = 0;
}

void frame_reader::drop_partial() {
    // Skipping one byte is enough to break the marker, and next() then searches what follows for a
    // real frame.
    if (has_partial())
        skip(1);
}

bool frame_reader::next(frame &out) {
    for (;;) {
        const uint8_t *begin = buf_.data() + start_;
        const uint8_t *end = buf_.data() + buf_.size();
        const uint8_t *m = std::search(begin, end, mxx::marker, mxx::marker + 4);
        if (m == end) {
            // Keep the longest tail that could still grow into a marker.
            size_t avail = size_t(end - begin);
            size_t keep = std::min<size_t>(3, avail);
            while (keep > 0 && !std::equal(end - keep, end, mxx::marker))
                --keep;
            skip(avail - keep);
            return false;
        }
        skip(size_t(m - begin));
        size_t avail = buf_.size() - start_;
        if (avail < size_t(mxx::header_size))
            return false;
        const uint8_t *h = buf_.data() + start_;
        uint16_t length = mxx::get_u16(h + 6);
        // Length includes the payload's check byte, so 0 cannot occur in a real frame and 1 means
        // an empty payload.
        if (mxx::xor_bytes(h, mxx::header_size) != 0 || length == 0) {
            skip(1);
            continue;
        }
        size_t total = size_t(mxx::header_size) + length;
        if (avail < total)
            return false;
        if (mxx::xor_bytes(h + mxx::header_size, length) != 0) {
            skip(1);
            continue;
        }
        out.code = mxx::get_u16(h + 4);
        out.param = mxx::get_u16(h + 8);
        out.status = h[10];
        out.payload.assign(h + mxx::header_size, h + mxx::header_size + length - 1);
        // Advances start_ directly because skip() would count a good frame as junk.
        start_ += total;
        return true;
    }
}

} // namespace vexsim
