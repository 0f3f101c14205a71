// Argument expansion: the command text split into words with double quotes
// and the escape character, and wildcard words replaced by the sorted names
// of the matching files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace leaf {

// The argument count and vector for the main routine, and the texts the
// vector points to; the first entry is the placeholder word "c". The vector
// and its strings stay valid as long as the list lives, also when it is
// moved; a list cannot be copied.
class ArgumentList {
public:
    ArgumentList() = default;
    ArgumentList(ArgumentList&&) = default;
    ArgumentList& operator=(ArgumentList&&) = default;

    int count() const { return static_cast<int>(vector_.size()); }
    const char* const* vector() const { return vector_.data(); }

private:
    friend class Expansion;

    // The command text; words are split in place and handed on as pointers
    // into it.
    std::vector<char> command_text_;
    // The names found by wildcards, one block each, so that no pointer to
    // one moves when more arrive.
    std::vector<std::unique_ptr<char[]>> names_;
    std::vector<const char*> vector_;
};

// A word split out of the command text: its bytes, zero-terminated, and
// beside each byte (the zero included) a mark that is 1 where the character
// was quoted or escaped. A marked character is never a separator, quote,
// wildcard or directory separator.
struct Word {
    char* text = nullptr;
    const uint8_t* marks = nullptr;
};

// One expansion of one command text, step by step: the words split out of
// it, and the argument list built from them. Every step that needs memory
// throws std::bad_alloc when it cannot be had; nothing else ends an
// expansion, and nothing is written.
class Expansion {
public:
    // Starts over a copy of the command text: no arguments yet, the reading
    // position at the start.
    explicit Expansion(std::string_view command_text);

    // The next word of the command text, split in place. False when the text
    // is used up.
    bool next_argument(Word& word);

    // Adds the word, or the sorted names of the files its wildcards match, to
    // the list.
    void expand_wildcards(const Word& word);

    // Appends s, which must live as long as the list (a word of the command
    // text, or a name from join_path), to the list. The count is an int, as
    // main takes it: an argument beyond its range is refused as no room.
    void add_argument(const char* s);

    // prefix (the directory part as typed, its separator included, or empty)
    // followed by name, as a new string owned by the list.
    const char* join_path(const char* prefix, const char* name);

    // The list built so far.
    const ArgumentList& arguments() const { return list_; }

    // Hands the list over, which ends the expansion:
    // std::move(expansion).take_arguments().
    ArgumentList take_arguments() && { return std::move(list_); }

private:
    ArgumentList list_;
    // One flag per byte of the command text: 1 where the character was
    // quoted or escaped. Kept beside the text so that every byte value stays
    // ordinary.
    std::vector<uint8_t> marks_;
    // Working copy: the directory part of the word being expanded. Sized with
    // the text, since no word is longer.
    std::vector<char> directory_;
    size_t tail_cursor_ = 0;  // reading position of next_argument
};

// Builds the command text from the shell's argv, splits and expands it.
// Throws std::bad_alloc when memory runs out.
ArgumentList expand_arguments(int argc, char** argv);

// The command text for argv: "c", then a blank and each of argv[1..]. A word
// that names an existing path has every character that splitting or expansion
// treats specially escaped, so it reaches main as it is; any other word has
// only its blanks, tabs, double quotes and backslashes escaped, so that its
// wildcards stay live. An empty word is written as "".
std::string build_command_text(int argc, const char* const* argv);

// Splits and expands a command text ("c", a blank and the tail), as
// expand_arguments does after building it. Throws std::bad_alloc when memory
// runs out.
ArgumentList expand_command_text(std::string_view command_text);

// True when the directory entry name matches the name pattern: a name
// beginning with "." needs a pattern beginning with "."; a name without a dot
// is also tried with a dot after it (it keeps its own spelling). marks may be
// nullptr when nothing in the pattern is marked.
bool match_file_name(const char* name, const char* pattern, const uint8_t* marks);

// True when the whole name matches the whole pattern: "*", "?", classes in
// brackets with ranges, ASCII letters compared without regard to case, and
// marked pattern characters taken literally.
bool match_wildcard(const char* name, const char* pattern, const uint8_t* marks);

}  // namespace leaf
