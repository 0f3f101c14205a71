/*
 * Decodes compiled pattern code one item at a time and prints it as a text listing, one line per
 * item with its byte offset. decode_item checks an item against the code buffer and the group
 * limit before describing it; print_program steps from item to item by the decoded size, and stops
 * at the end item, at the first fault or at the end of the buffer.
 */
#include "pattern/program.h"

namespace leaf {
namespace {

// Backslash is doubled so that a member or literal backslash cannot be taken for the start of an
// escape: byte 0x0a prints as \x0a, the backslash itself as two.
void append_byte(std::string& out, uint8_t c) {
    static const char hex[] = "0123456789abcdef";
    if (c >= 0x20 && c < 0x7f && c != '\\') {
        out += static_cast<char>(c);
    } else if (c == '\\') {
        out += "\\\\";
    } else {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
}

// Also the test for a known opcode: decode_item refuses whatever gets nullptr here, so a new
// opcode needs its case in this switch.
const char* item_name(uint8_t opcode) {
    switch (opcode) {
    case op_group_start: return "group_start";
    case op_literal: return "literal";
    case op_literal_star: return "literal*";
    case op_any: return "any";
    case op_any_star: return "any*";
    case op_class: return "class";
    case op_class_star: return "class*";
    case op_negated_class: return "negated_class";
    case op_negated_class_star: return "negated_class*";
    case op_end_of_line: return "end_of_line";
    case op_end: return "end";
    case op_group_end: return "group_end";
    case op_backref: return "backref";
    case op_backref_star: return "backref*";
    default: return nullptr;
    }
}

// Size 0 means a faulty item cannot be stepped over; a caller has to stop at it.
Item faulty(Item item, ItemFault fault, uint8_t operand) {
    item.size = 0;
    item.fault = fault;
    item.operand = operand;
    return item;
}

}  // namespace

Item decode_item(const Program& program, int p) {
    Item item;
    if (p < 0 || p >= program_size) return faulty(item, ItemFault::truncated, 0);
    const uint8_t* code = program.code;
    item.opcode = code[p];
    if (item_name(item.opcode) == nullptr) return faulty(item, ItemFault::unknown_opcode, item.opcode);
    // The odd opcodes are the starred ones, but for the group start and the end.
    item.star = (item.opcode & 1) != 0 && item.opcode != op_group_start && item.opcode != op_end;
    // Clearing the low bit relies on each starred opcode being its plain one plus 1.
    item.base = item.star ? static_cast<uint8_t>(item.opcode & ~1) : item.opcode;
    switch (item.base) {
    case op_any:
    case op_end_of_line:
    case op_end:
        item.size = 1;
        return item;
    case op_class:
    case op_negated_class: {
        if (p + 1 >= program_size) return faulty(item, ItemFault::truncated, 0);
        const int length = code[p + 1];
        // The length byte counts itself, so the item ends at p + 1 + length, which may equal
        // program_size. For [abc] the length is 4: three members, size 5.
        if (p + 1 + length > program_size) return faulty(item, ItemFault::bad_length, code[p + 1]);
        item.members = code + p + 2;
        item.member_count = length > 0 ? length - 1 : 0;
        item.size = 1 + length;
        return item;
    }
    default:  // literals, group starts and ends, back-references: one operand byte
        if (p + 1 >= program_size) return faulty(item, ItemFault::truncated, 0);
        item.operand = code[p + 1];
        // A literal's operand may be any byte; the others index groups from 0, so \1 carries 0.
        if (item.base != op_literal && item.operand >= group_count)
            return faulty(item, ItemFault::bad_group, item.operand);
        item.size = 2;
        return item;
    }
}

// The listing never reads past the code, so a damaged program shows where it
// goes wrong instead of running off the buffer.
std::string print_program(const Program& program) {
    std::string out;
    int p = 0;
    while (p < program_size) {
        const Item item = decode_item(program, p);
        out += std::to_string(p);
        out += ' ';
        // Handled before the name is appended, since item_name gives nullptr here and a
        // std::string cannot take that.
        if (item.fault == ItemFault::unknown_opcode) {
            out += "bad opcode ";
            out += std::to_string(item.operand);
            out += '\n';
            return out;
        }
        out += item_name(item.opcode);
        switch (item.fault) {
        case ItemFault::none: break;
        case ItemFault::truncated: out += " truncated\n"; return out;
        case ItemFault::bad_length: out += " bad length "; break;
        default: out += " bad group "; break;  // ItemFault::bad_group
        }
        if (!item.valid()) {
            // The operand holds the offending length or group number, put there by faulty.
            out += std::to_string(item.operand);
            out += '\n';
            return out;
        }
        switch (item.base) {
        case op_any:
        case op_end_of_line:
            break;
        case op_end:
            out += '\n';
            return out;
        case op_class:
        case op_negated_class:
            out += " [";
            for (int i = 0; i < item.member_count; ++i) append_byte(out, item.members[i]);
            out += ']';
            break;
        case op_literal:
            out += " '";
            append_byte(out, item.operand);
            out += '\'';
            break;
        default:
            out += ' ';
            out += std::to_string(item.operand);
            break;
        }
        out += '\n';
        p += item.size;
    }
    // Reached only when the items run exactly to program_size without an end item among them.
    out += "no end item\n";
    return out;
}

}  // namespace leaf
