// The compiled pattern program: items laid end to end in Program::code, each
// an opcode byte and its operands, the last always the end item. A program is
// a plain value: the compiler writes one, a matcher is built from one.
// decode_item is the one reader of the layout.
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
    bool ignore_case = false;         // an ASCII letter also matches its other case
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

// Why the bytes at an offset are not an item the engines can run.
enum class ItemFault : uint8_t {
    none,
    unknown_opcode,  // operand: the opcode
    truncated,       // the operand would lie past the program
    bad_length,      // a class's members would run past the program; operand: L
    bad_group,       // a group number over 8; operand: the number
};

// One item as the engines read it.
struct Item {
    uint8_t opcode = 0;  // as stored, starred or not
    uint8_t base = 0;    // the unstarred opcode
    bool star = false;   // the starred form of a one-character item or back-reference
    int size = 0;        // bytes from this item to the next; 0 when faulty
    uint8_t operand = 0;             // the literal's character, the group number, or what is at fault
    const uint8_t* members = nullptr;  // a class's members, in the program's order
    int member_count = 0;
    ItemFault fault = ItemFault::none;

    bool valid() const { return fault == ItemFault::none; }
};

// The item at offset p of the program; a faulty Item (size 0) when p is
// outside the program or the item there would be read past it. The end
// item is one byte: its operand is never read. A class whose length byte is
// 0 has size 1 and no members, so the next item starts on that length byte,
// which is what every engine has always read there.
Item decode_item(const Program& program, int p);

// A readable listing of the program's code, one item per line ("<offset>
// <item> <operand>"), ending at the end item or at the first byte that is not
// a valid item; for tests and debugging.
std::string print_program(const Program& program);

}  // namespace leaf
