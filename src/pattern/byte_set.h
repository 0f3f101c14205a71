// ASCII case, sets of byte values, and the search for the next byte of a
// set that the matcher's skip and a caller's prefilter use: memchr for a set
// of one byte, otherwise the widest vectors the processor offers, chosen
// when it first runs.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace leaf {

// ASCII letters in the other case, or in lower case; every other byte as it
// is.
inline uint8_t other_case(uint8_t c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter ? static_cast<uint8_t>(c ^ 0x20) : c;
}
inline uint8_t lower_case(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c | 0x20) : c;
}

struct ByteSet {
    uint64_t words[4] = {};  // bit c: byte c is in the set

    bool has(uint8_t c) const { return (words[c >> 6] >> (c & 63)) & 1; }
    void add(uint8_t c) { words[c >> 6] |= uint64_t{1} << (c & 63); }
    void remove(uint8_t c) { words[c >> 6] &= ~(uint64_t{1} << (c & 63)); }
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

// A set as two tables of 16 rows, the layout the vector searches look bytes
// up in: the low four bits of a byte pick its row in both, the high four
// bits its bit in that row, in the first table for 0-7 and in the second
// for 8-15. make_nibble_rows adds the set's bytes to rows made empty.
using NibbleRows = uint8_t[32];
inline void make_nibble_rows(const ByteSet& set, NibbleRows& rows) {
    for (int c = 0; c < 256; ++c) {
        if (set.has(static_cast<uint8_t>(c)))
            rows[(c >> 7) * 16 + (c & 15)] |= static_cast<uint8_t>(1u << ((c >> 4) & 7));
    }
}
inline bool in_nibble_rows(const uint8_t* rows, uint8_t c) {
    return (rows[(c >> 7) * 16 + (c & 15)] >> ((c >> 4) & 7)) & 1;
}

// Finds the bytes of one set, fixed when the finder is made.
class ByteFinder {
public:
    explicit ByteFinder(const ByteSet& set);

    // The offset of the first byte of bytes[0, n) that is in the set, or n
    // when none is. Reads no byte outside bytes[0, n).
    int64_t find(const uint8_t* bytes, int64_t n) const {
        if (n <= 0) return 0;
        switch (way_) {
        case Way::nothing:
            return n;
        case Way::everything:
            return 0;
        case Way::one_byte: {
            const void* found = std::memchr(bytes, only_, static_cast<size_t>(n));
            return found ? static_cast<const uint8_t*>(found) - bytes : n;
        }
        case Way::table:
            break;
        }
        return find_in_table(bytes, n);
    }

    // The search is memchr.
    bool one_byte() const { return way_ == Way::one_byte; }

private:
    int64_t find_in_table(const uint8_t* bytes, int64_t n) const;

    enum class Way : uint8_t { nothing, everything, one_byte, table };
    Way way_ = Way::nothing;
    uint8_t only_ = 0;  // the one byte of a set of one
    // The set as two tables indexed by a byte's low four bits: in the first,
    // bit h stands for the byte with high four bits h (0-7); in the second,
    // bit h for high four bits h + 8.
    alignas(16) uint8_t rows_[32] = {};
};

}  // namespace leaf
