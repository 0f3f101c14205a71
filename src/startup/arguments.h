// Argument expansion: the command text split into words with double quotes
// and the escape character, and wildcard words replaced by the sorted names
// of the matching files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace leaf {

// The argument count and vector for the main routine; the first entry is the
// placeholder word "c". The vector and its strings stay valid until the next
// expansion starts (in the program: for the whole run).
struct ArgumentList {
    int count = 0;
    const char* const* vector = nullptr;
};

// The expansion's fixed limits: the 500th argument is refused, and the names
// found by wildcards share one area of 5300 bytes.
constexpr int argument_limit = 500;
constexpr size_t name_area_size = 5300;

// Builds the command text from the shell's argv, splits and expands it.
// Ends the program with status 2 when the expansion runs out of room.
ArgumentList expand_arguments(int argc, char** argv);

// The command text for argv: "c", then a blank and each of argv[1..]. A word
// that names an existing path has every character that splitting or expansion
// treats specially escaped, so it reaches main as it is; any other word has
// only its blanks, tabs, double quotes and backslashes escaped, so that its
// wildcards stay live. An empty word is written as "".
std::string build_command_text(int argc, const char* const* argv);

// Splits and expands a command text ("c", a blank and the tail), as
// expand_arguments does after building it.
ArgumentList expand_command_text(std::string_view command_text);

// The steps of the expansion, for the tests.

// Starts a new expansion over a copy of the command text: no arguments yet,
// the reading position at the start. "No room" and status 2 when the copy
// cannot be had.
void begin_expansion(std::string_view command_text);

// A word split out of the command text: its bytes, zero-terminated, and
// beside each byte (the zero included) a mark that is 1 where the character
// was quoted or escaped. A marked character is never a separator, quote,
// wildcard or directory separator.
struct Word {
    char* text = nullptr;
    const uint8_t* marks = nullptr;
};

// The next word of the command text, split in place. False when the text is
// used up.
bool next_argument(Word& word);

// Appends s to the vector; "Arg list too long" and status 2 at the 500th.
void add_argument(const char* s);

// True when the directory entry name matches the name pattern: a name
// beginning with "." needs a pattern beginning with "."; a name without a dot
// is also tried with a dot after it (it keeps its own spelling). marks may be
// nullptr when nothing in the pattern is marked.
bool match_file_name(const char* name, const char* pattern, const uint8_t* marks);

// True when the whole name matches the whole pattern: "*", "?", classes in
// brackets with ranges, ASCII letters compared without regard to case, and
// marked pattern characters taken literally.
bool match_wildcard(const char* name, const char* pattern, const uint8_t* marks);

// prefix (the directory part as typed, its separator included, or empty)
// followed by name, as a new string in the name area; "Arg list too long" and
// status 2 when it does not fit.
const char* join_path(const char* prefix, const char* name);

}  // namespace leaf
