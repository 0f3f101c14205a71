#include "pattern/program.h"

namespace leaf {
namespace {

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

}  // namespace

// The listing never reads past the code, so a damaged program shows where it
// goes wrong instead of running off the buffer.
std::string print_program(const Program& program) {
    const uint8_t* code = program.code;
    std::string out;
    int p = 0;
    while (p < program_size) {
        uint8_t opcode = code[p];
        const char* name = item_name(opcode);
        out += std::to_string(p);
        out += ' ';
        if (name == nullptr) {
            out += "bad opcode ";
            out += std::to_string(opcode);
            out += '\n';
            return out;
        }
        out += name;
        int size = 1;
        switch (opcode) {
        case op_any:
        case op_any_star:
        case op_end_of_line:
            break;
        case op_end:
            out += '\n';
            return out;
        case op_class:
        case op_class_star:
        case op_negated_class:
        case op_negated_class_star: {
            if (p + 1 >= program_size) {
                out += " truncated\n";
                return out;
            }
            int length = code[p + 1];
            if (length == 0 || p + 1 + length > program_size) {
                out += " bad length ";
                out += std::to_string(length);
                out += '\n';
                return out;
            }
            out += " [";
            for (int i = 2; i <= length; ++i) append_byte(out, code[p + i]);
            out += ']';
            size = 1 + length;
            break;
        }
        default:
            if (p + 1 >= program_size) {
                out += " truncated\n";
                return out;
            }
            out += ' ';
            if (opcode == op_literal || opcode == op_literal_star) {
                out += '\'';
                append_byte(out, code[p + 1]);
                out += '\'';
            } else {
                out += std::to_string(code[p + 1]);
            }
            size = 2;
            break;
        }
        out += '\n';
        p += size;
    }
    out += "no end item\n";
    return out;
}

}  // namespace leaf
