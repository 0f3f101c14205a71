// Sets of byte values: what an item of a pattern consumes.
#pragma once

#include <bit>
#include <cstdint>

namespace leaf {

struct ByteSet {
    uint64_t words[4] = {};  // bit c: byte c is in the set

    bool has(uint8_t c) const { return (words[c >> 6] >> (c & 63)) & 1; }
    void add(uint8_t c) { words[c >> 6] |= uint64_t{1} << (c & 63); }
    void add(const ByteSet& other) {
        for (int i = 0; i < 4; ++i) words[i] |= other.words[i];
    }
    void add_every_byte() {
        for (uint64_t& word : words) word = ~uint64_t{0};
    }
    ByteSet complement() const {
        ByteSet out;
        for (int i = 0; i < 4; ++i) out.words[i] = ~words[i];
        return out;
    }
    int count() const {
        int n = 0;
        for (uint64_t word : words) n += std::popcount(word);
        return n;
    }
    bool operator==(const ByteSet&) const = default;
};

}  // namespace leaf
