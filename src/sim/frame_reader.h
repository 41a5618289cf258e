// SPDX-License-Identifier: MIT
// Splits a received byte stream into checked frames.
#ifndef VEXSIM_FRAME_READER_H
#define VEXSIM_FRAME_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexsim {

struct frame {
    uint16_t code = 0;
    uint16_t param = 0;
    uint8_t status = 0;
    std::vector<uint8_t> payload;
};

// Hunts the marker, checks both XORs and skips junk. A failed check drops only the first byte
// of the candidate and rescans, so a real frame hidden behind a false start is still found.
// Call next() until it returns false after every feed(): the buffer then holds at most one
// unfinished frame, which bounds it.
class frame_reader {
public:
    void feed(const uint8_t *data, size_t n);
    bool next(frame &out);
    // A frame that stays unfinished (its length was junk, or its tail was lost) would swallow
    // the following requests; the caller gives up on it after a quiet spell.
    void drop_partial();
    bool has_partial() const { return buf_.size() > start_; }
    uint64_t skipped_bytes() const { return skipped_; }
    void reset();

private:
    void skip(size_t n);
    std::vector<uint8_t> buf_;
    size_t start_ = 0;
    uint64_t skipped_ = 0;
};

} // namespace vexsim

#endif
