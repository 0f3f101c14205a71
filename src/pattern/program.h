// The compiled pattern program: items laid end to end in Program::code, each
// an opcode byte and its operands, the last always the end item. A program is
// a plain value: the compiler writes one, a matcher is built from one.
#pragma once

#include <cstdint>
#include <string>

namespace leaf {

constexpr int program_size = 512;  // bytes of a compiled program, end item included
constexpr int group_count = 9;     // \( \) groups in one pattern

// The code comes last, so that in a block of the record's own size a write
// past the program is a write past the block.
struct Program {
    bool anchored = false;            // the pattern began with ^
    uint8_t code[program_size] = {};  // the items; first byte 0 = no program
};

enum Opcode : uint8_t {
    op_group_start = 1,      // operand: group number 0-8
    op_literal = 2,          // operand: the character
    op_literal_star = 3,     // operand: the character
    op_any = 4,              // no operand
    op_any_star = 5,         // no operand
    op_class = 6,            // length byte L (counting itself), then L - 1 members
    op_class_star = 7,
    op_negated_class = 8,
    op_negated_class_star = 9,
    op_end_of_line = 10,     // no operand
    op_end = 11,             // operand: always 0
    op_group_end = 12,       // operand: group number 0-8
    op_backref = 18,         // operand: group number 0-8
    op_backref_star = 19,    // operand: group number 0-8
};

// The starred form of an item is its opcode with the lowest bit set.
constexpr uint8_t starred(uint8_t opcode) { return opcode | 1; }

// A readable listing of the program's code, one item per line ("<offset>
// <item> <operand>"), ending at the end item or at the first byte that is not
// a valid item; for tests and debugging.
std::string print_program(const Program& program);

}  // namespace leaf
