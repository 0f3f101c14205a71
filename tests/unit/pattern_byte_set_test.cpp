// The search for the next byte of a set against a plain loop, on every
// instruction set the processor offers: sets of every shape, stretches of
// every alignment and of every length up to 300, each in a block of its own
// so that the sanitizer build sees a read past its end.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pattern/byte_set.h"

namespace leaf {
namespace {

struct NamedSet {
    std::string name;
    ByteSet set;
};

ByteSet set_of(const std::string& bytes) {
    ByteSet set;
    for (char c : bytes) set.add(static_cast<uint8_t>(c));
    return set;
}

ByteSet range(int first, int last) {
    ByteSet set;
    for (int c = first; c <= last; ++c) set.add(static_cast<uint8_t>(c));
    return set;
}

std::vector<NamedSet> sets() {
    std::vector<NamedSet> out = {
        {"nothing", ByteSet{}},
        {"one byte", set_of("q")},
        {"zero", set_of(std::string(1, '\0'))},
        {"255", set_of("\xff")},
        {"two bytes", set_of("xz")},
        {"digits", range('0', '9')},
        {"both cases of a letter", set_of("eE")},
        {"bytes with the high bit", range(0x80, 0xff)},
        {"one byte with each high half",
         set_of("\x01\x12\x23\x34\x45\x56\x67\x78\x89\x9a\xab\xbc\xcd\xde\xef\xf0")},
        {"all but one", set_of("a").complement()},
        {"everything", ByteSet{}.complement()},
    };
    std::mt19937 random(11);
    for (int size : {3, 17, 100, 200, 254}) {
        ByteSet set;
        while (set.count() < size) set.add(static_cast<uint8_t>(random()));
        out.push_back({"random, " + std::to_string(size) + " bytes", set});
    }
    return out;
}

int64_t plain_find(const ByteSet& set, const uint8_t* bytes, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        if (set.has(bytes[i])) return i;
    }
    return n;
}

// The bytes in a set and those outside it.
struct Split {
    std::vector<uint8_t> members;
    std::vector<uint8_t> others;

    explicit Split(const ByteSet& set) {
        for (int c = 0; c < 256; ++c) {
            (set.has(static_cast<uint8_t>(c)) ? members : others).push_back(static_cast<uint8_t>(c));
        }
    }
};

// Bytes outside the set, with members at random places: none, one, or a
// few or many.
std::vector<uint8_t> stretch(std::mt19937& random, const Split& split, int length) {
    std::vector<uint8_t> out(static_cast<size_t>(length));
    const auto& members = split.members;
    const auto& others = split.others;
    const int density = static_cast<int>(random() % 4);  // 0: none, 1: one, 2 and 3: more
    for (uint8_t& byte : out) {
        const bool member = !members.empty() &&
                            (others.empty() || (density > 1 && random() % (64 >> density) == 0));
        byte = member ? members[random() % members.size()] : others[random() % others.size()];
    }
    if (density == 1 && length > 0 && !members.empty())
        out[random() % out.size()] = members[random() % members.size()];
    return out;
}

// A stretch in a block that ends where it ends, at an alignment.
struct Stretch {
    int align;
    int length;
    std::unique_ptr<uint8_t[]> block;

    const uint8_t* bytes() const { return block.get() + align; }
};

// Every alignment against the widest vectors, and every length up to 300.
std::vector<Stretch> stretches(const ByteSet& set) {
    std::mt19937 random(7);
    const Split split(set);
    std::vector<Stretch> out;
    for (int align = 0; align < 64; ++align) {
        for (int length = 0; length <= 300; ++length) {
            const std::vector<uint8_t> bytes = stretch(random, split, length);
            Stretch s{align, length, std::make_unique<uint8_t[]>(static_cast<size_t>(align + length))};
            if (length > 0) std::memcpy(s.block.get() + align, bytes.data(), bytes.size());
            out.push_back(std::move(s));
        }
    }
    return out;
}

void check_stretches(const NamedSet& named, const std::vector<Stretch>& all) {
    SCOPED_TRACE(named.name);
    const ByteFinder finder(named.set);
    for (const Stretch& s : all) {
        const int64_t expected = plain_find(named.set, s.bytes(), s.length);
        const int64_t found = finder.find(s.bytes(), s.length);
        if (found != expected) {
            ADD_FAILURE() << "alignment " << s.align << ", length " << s.length << ": found "
                          << found << ", the loop " << expected;
            return;
        }
    }
    // Every byte value, in an order of its own, looked for from each place.
    std::vector<uint8_t> values(256);
    for (int c = 0; c < 256; ++c) values[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    std::shuffle(values.begin(), values.end(), std::mt19937(3));
    for (int from = 0; from < 256; ++from) {
        EXPECT_EQ(finder.find(values.data() + from, 256 - from),
                  plain_find(named.set, values.data() + from, 256 - from))
            << "every byte value, from " << from;
    }
}

TEST(PatternByteSet, FindsTheFirstMemberOnEveryInstructionSet) {
    const std::vector<NamedSet> all = sets();
    std::vector<std::vector<Stretch>> cases;
    for (const NamedSet& named : all) cases.push_back(stretches(named.set));
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    EXPECT_GT(targets.size(), 1u) << "the search is compiled for more than one instruction set";
    for (int64_t target : targets) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (size_t i = 0; i < all.size(); ++i) check_stretches(all[i], cases[i]);
    }
    hwy::SetSupportedTargetsForTest(0);
    for (size_t i = 0; i < all.size(); ++i) check_stretches(all[i], cases[i]);
}

TEST(PatternByteSet, HoldsWhatWasAdded) {
    ByteSet set = set_of("a\xff");
    set.add(range('0', '2'));
    EXPECT_EQ(set.count(), 5);
    for (int c = 0; c < 256; ++c) {
        const bool member = c == 'a' || c == 0xff || (c >= '0' && c <= '2');
        EXPECT_EQ(set.has(static_cast<uint8_t>(c)), member) << c;
        EXPECT_EQ(set.complement().has(static_cast<uint8_t>(c)), !member) << c;
    }
    ByteSet every;
    every.add_every_byte();
    EXPECT_EQ(every.count(), 256);
    EXPECT_EQ(every, ByteSet{}.complement());
}

}  // namespace
}  // namespace leaf
