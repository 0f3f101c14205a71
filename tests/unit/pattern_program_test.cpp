// decode_item, the one reader of the program layout, and the listing built
// on it, on whole and damaged programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern/program.h"

namespace leaf {
namespace {

// A program with the bytes at the offset and end items everywhere else, so
// that an item runs into real bytes rather than zeros.
Program program_with(const std::vector<uint8_t>& bytes, int at) {
    Program program;
    for (uint8_t& byte : program.code) byte = op_end;
    // Bytes past the end of the code are those an item would need and cannot
    // have: they are left out.
    for (size_t i = 0; i < bytes.size() && static_cast<size_t>(at) + i < sizeof program.code; ++i)
        program.code[static_cast<size_t>(at) + i] = bytes[i];
    return program;
}

struct DecodeCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int at;
    uint8_t base;
    bool star;
    int size;
    uint8_t operand;
    std::string members;
    ItemFault fault;
};

TEST(PatternProgram, DecodesEachItem) {
    const DecodeCase cases[] = {
        {"literal", {op_literal, 'a'}, 0, op_literal, false, 2, 'a', "", ItemFault::none},
        {"literal zero", {op_literal, 0}, 0, op_literal, false, 2, 0, "", ItemFault::none},
        {"starred literal", {op_literal_star, 'b'}, 7, op_literal, true, 2, 'b', "", ItemFault::none},
        {"any", {op_any}, 0, op_any, false, 1, 0, "", ItemFault::none},
        {"starred any", {op_any_star}, 0, op_any, true, 1, 0, "", ItemFault::none},
        {"class", {op_class, 4, 'a', 'b', 'c'}, 0, op_class, false, 5, 0, "abc", ItemFault::none},
        {"starred negated class", {op_negated_class_star, 3, ']', '-'}, 2, op_negated_class, true,
         4, 0, "]-", ItemFault::none},
        {"class without members", {op_class, 1}, 0, op_class, false, 2, 0, "", ItemFault::none},
        // Its size ends it on its own length byte, where every engine reads
        // the next opcode.
        {"class of length 0", {op_class, 0}, 0, op_class, false, 1, 0, "", ItemFault::none},
        {"class filling the program", {op_class, 5, 'a', 'b', 'c', 'd'}, 506, op_class, false, 6,
         0, "abcd", ItemFault::none},
        {"end of line", {op_end_of_line}, 0, op_end_of_line, false, 1, 0, "", ItemFault::none},
        {"end, odd but never starred", {op_end}, 0, op_end, false, 1, 0, "", ItemFault::none},
        {"end in the last byte", {op_end}, 511, op_end, false, 1, 0, "", ItemFault::none},
        {"group start, odd but never starred", {op_group_start, 8}, 0, op_group_start, false, 2, 8,
         "", ItemFault::none},
        {"group end", {op_group_end, 0}, 0, op_group_end, false, 2, 0, "", ItemFault::none},
        {"back-reference", {op_backref, 3}, 0, op_backref, false, 2, 3, "", ItemFault::none},
        {"starred back-reference", {op_backref_star, 0}, 0, op_backref, true, 2, 0, "",
         ItemFault::none},
        {"opcode 0", {0}, 0, 0, false, 0, 0, "", ItemFault::unknown_opcode},
        {"opcode 13", {13}, 4, 13, false, 0, 13, "", ItemFault::unknown_opcode},
        {"group 9", {op_group_start, 9}, 0, op_group_start, false, 0, 9, "", ItemFault::bad_group},
        {"back-reference to group 200", {op_backref, 200}, 0, op_backref, false, 0, 200, "",
         ItemFault::bad_group},
        {"literal in the last byte", {op_literal}, 511, op_literal, false, 0, 0, "",
         ItemFault::truncated},
        {"group end in the last byte", {op_group_end}, 511, op_group_end, false, 0, 0, "",
         ItemFault::truncated},
        {"class in the last byte", {op_class}, 511, op_class, false, 0, 0, "", ItemFault::truncated},
        {"class running past the program", {op_class, 5, 'a'}, 509, op_class, false, 0, 5, "",
         ItemFault::bad_length},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Program program = program_with(c.bytes, c.at);
        const Item item = decode_item(program, c.at);
        EXPECT_EQ(item.fault, c.fault);
        EXPECT_EQ(item.valid(), c.fault == ItemFault::none);
        EXPECT_EQ(item.opcode, c.bytes[0]);
        if (c.fault != ItemFault::unknown_opcode) {
            EXPECT_EQ(item.base, c.base);
            EXPECT_EQ(item.star, c.star);
        }
        EXPECT_EQ(item.size, c.size);
        EXPECT_EQ(item.operand, c.operand);
        EXPECT_EQ(std::string(item.members, item.members + item.member_count), c.members);
    }
}

TEST(PatternProgram, OffsetsOutsideTheProgramAreNoItem) {
    const Program program = program_with({}, 0);
    for (int p : {-1, program_size, program_size + 100}) {
        SCOPED_TRACE(p);
        const Item item = decode_item(program, p);
        EXPECT_FALSE(item.valid());
        EXPECT_EQ(item.fault, ItemFault::truncated);
        EXPECT_EQ(item.size, 0);
    }
}

struct ListingCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int at;
    std::string listing;  // from the offset on
};

// The listing shows a damaged program up to where an engine stops reading it.
TEST(PatternProgram, ListsDamagedPrograms) {
    const ListingCase cases[] = {
        {"group 9", {op_group_start, 9}, 0, "0 group_start bad group 9\n"},
        {"class of length 0", {op_class, 0}, 0, "0 class []\n1 bad opcode 0\n"},
        {"literal in the last byte", {op_literal}, 511, "511 literal truncated\n"},
        {"class running past the program", {op_class, 9}, 508, "508 class bad length 9\n"},
        {"class in the last byte", {op_class}, 511, "511 class truncated\n"},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Items that consume a byte up to the offset lead the listing there.
        Program program = program_with(c.bytes, c.at);
        for (int p = 0; p < c.at; ++p) program.code[p] = op_any;
        std::string listing = print_program(program);
        const size_t from = c.at == 0 ? 0 : listing.find(std::to_string(c.at) + " ");
        ASSERT_NE(from, std::string::npos) << listing;
        EXPECT_EQ(listing.substr(from), c.listing);
    }
}

}  // namespace
}  // namespace leaf
