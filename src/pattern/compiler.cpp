#include "pattern/compiler.h"

namespace leaf {
namespace {

const char message_no_previous[] = "No previous regular expression";
const char message_too_long[] = "Regular expression too long";
const char message_unmatched_open[] = "unmatched \\(";
const char message_unmatched_close[] = "unmatched \\)";
const char message_missing_bracket[] = "missing ]";
const char message_too_many_groups[] = "too many \\(\\) pairs";
const char message_trailing_backslash[] = "trailing \\";
const char message_class_too_big[] = "too many [] members";

// The length byte of a class counts itself, so a class holds at most 254
// members.
constexpr int class_member_limit = 254;

// One compilation: reads the text from `at`, writes the code at `size`.
// Every write is preceded by a check that the whole item fits.
struct Compiler {
    const uint8_t* text;
    uint8_t* code;
    int at = 0;
    int size = 0;
    int mark = -1;  // start of the last item compiled from a character other than *
    int groups_opened = 0;
    uint8_t open_groups[group_count] = {};
    int open_count = 0;

    bool fits(int bytes) const { return size + bytes <= program_size; }

    const char* emit(uint8_t opcode) {
        if (!fits(1)) return message_too_long;
        code[size++] = opcode;
        return nullptr;
    }

    const char* emit(uint8_t opcode, uint8_t operand) {
        if (!fits(2)) return message_too_long;
        code[size++] = opcode;
        code[size++] = operand;
        return nullptr;
    }

    const char* run();
    const char* compile_char(uint8_t c);
    const char* compile_class();
    const char* compile_escape();
};

const char* Compiler::run() {
    for (;;) {
        if (size == program_size) return message_too_long;
        uint8_t c = text[at];
        if (c == 0) break;
        if (c != '*') mark = size;
        if (const char* error = compile_char(c)) return error;
    }
    if (open_count > 0) return message_unmatched_open;
    return emit(op_end, 0);
}

// Compiles the item that starts with text[at] and moves `at` past it.
const char* Compiler::compile_char(uint8_t c) {
    switch (c) {
    case '.':
        ++at;
        return emit(op_any);
    case '$':
        ++at;
        if (text[at] == 0) return emit(op_end_of_line);
        return emit(op_literal, c);
    case '*':
        ++at;
        // A star with nothing before it, or after a group's start or end, is
        // an ordinary character; it never moves the mark, so 'a**' is 'a*'.
        if (mark < 0 || code[mark] == op_group_start || code[mark] == op_group_end) {
            return emit(op_literal, c);
        }
        code[mark] = starred(code[mark]);
        return nullptr;
    case '[':
        return compile_class();
    case '\\':
        return compile_escape();
    default:
        ++at;
        return emit(op_literal, c);
    }
}

const char* Compiler::compile_class() {
    ++at;  // the [
    // The opcode, the length byte and the first member, which every class
    // has; the check after each member covers the ones after it.
    if (!fits(3)) return message_too_long;
    int item = size;
    code[size++] = op_class;
    code[size++] = 0;  // length, set when the class is complete
    int members = 0;
    auto add_member = [&](uint8_t member) -> const char* {
        if (members == class_member_limit) return message_class_too_big;
        code[size++] = member;
        ++members;
        // The room check of every character, made again after each member,
        // also guarantees the next member has a byte to go to.
        if (size == program_size) return message_too_long;
        return nullptr;
    };

    uint8_t c = text[at];
    if (c == '^') {
        code[item] = op_negated_class;
        c = text[++at];
    }
    if (c == 0) return message_missing_bracket;
    // The first character is always a member, even ] or -.
    if (const char* error = add_member(c)) return error;
    ++at;
    for (;;) {
        c = text[at];
        if (c == ']') {
            ++at;
            break;
        }
        if (c == 0) return message_missing_bracket;
        if (c == '-') {
            uint8_t d = text[at + 1];
            if (d == ']') {
                at += 2;
                if (const char* error = add_member('-')) return error;
                break;
            }
            if (d == 0) return message_missing_bracket;
            at += 2;
            uint8_t last = code[size - 1];
            if (d > last) {
                for (int member = last + 1; member <= d; ++member) {
                    if (const char* error = add_member(static_cast<uint8_t>(member))) return error;
                }
            } else if (const char* error = add_member(d)) {
                return error;
            }
            continue;
        }
        ++at;
        if (const char* error = add_member(c)) return error;
    }
    code[item + 1] = static_cast<uint8_t>(1 + members);
    return nullptr;
}

const char* Compiler::compile_escape() {
    uint8_t d = text[at + 1];
    // Nothing after the backslash: refused rather than read past the end.
    if (d == 0) return message_trailing_backslash;
    at += 2;
    if (d == '(') {
        if (groups_opened == group_count) return message_too_many_groups;
        if (const char* error = emit(op_group_start, static_cast<uint8_t>(groups_opened))) {
            return error;
        }
        open_groups[open_count++] = static_cast<uint8_t>(groups_opened++);
        return nullptr;
    }
    if (d == ')') {
        if (open_count == 0) return message_unmatched_close;
        return emit(op_group_end, open_groups[--open_count]);
    }
    if (d >= '1' && d <= '9') return emit(op_backref, static_cast<uint8_t>(d - '1'));
    return emit(op_literal, d);
}

bool has_capital(const uint8_t* text) {
    for (; *text != 0; ++text) {
        if (*text >= 'A' && *text <= 'Z') return true;
    }
    return false;
}

}  // namespace

const char* compile_pattern(const uint8_t* text, Program& program, CaseRule rule) {
    if (text == nullptr || text[0] == 0) {
        return program.code[0] == 0 ? message_no_previous : nullptr;
    }
    Compiler compiler{text, program.code};
    bool anchored = false;
    if (text[0] == '^') {
        anchored = true;
        compiler.at = 1;
    }
    if (const char* error = compiler.run()) {
        program.code[0] = 0;
        return error;
    }
    program.anchored = anchored;
    program.ignore_case = rule == CaseRule::ignore || (rule == CaseRule::smart && !has_capital(text));
    return nullptr;
}

}  // namespace leaf
