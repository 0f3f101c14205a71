#include "startup/arguments.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/directory.h"

namespace leaf {

namespace {

constexpr char path_separator = '/';
constexpr char escape_char = '\\';

bool marked(const uint8_t* marks, size_t i) { return marks && marks[i]; }

bool is_live_wildcard(const char* text, const uint8_t* marks, size_t i) {
    return !marked(marks, i) && (text[i] == '*' || text[i] == '?' || text[i] == '[');
}

// ASCII letters match without regard to case; every other byte as it is.
uint8_t fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// The name being matched, optionally with a dot after it (tried for names
// without one, so that "*.*" matches README).
struct Subject {
    const char* name;
    size_t length;
    bool dot_appended;

    uint8_t at(size_t i) const {
        if (i < length) return fold(static_cast<uint8_t>(name[i]));
        return dot_appended && i == length ? '.' : 0;
    }
};

// One pattern item (not a star) against one name character c (0 at the end
// of the name): whether it matched, and where the pattern goes on.
struct Step {
    bool matched;
    size_t next;
};

// The class starting with "[" at j. A "-" reads the character after it, even
// "]": as the high end of a range when the last member is not above c,
// otherwise as an ordinary member (so "[-k]" holds only k). The zero ending
// the pattern inside a class never matches, and neither does the end of the
// name, since no member is 0.
Step match_class(uint8_t c, const char* pattern, const uint8_t* marks, size_t j) {
    bool found = false;
    int low = 256;  // above every character until a member is read
    size_t k = j + 1;
    for (;;) {
        uint8_t m = fold(static_cast<uint8_t>(pattern[k]));
        bool literal = marked(marks, k);
        ++k;
        if (m == 0) return {false, k};
        if (!literal && m == ']') return {found, k};
        if (!literal && m == '-') {
            uint8_t after = fold(static_cast<uint8_t>(pattern[k]));
            if (after == 0) return {false, k};
            ++k;
            if (low > c) {
                low = after;
                if (c == after) found = true;
            } else if (c <= after) {
                found = true;
            }
            continue;
        }
        low = m;
        if (c == m) found = true;
    }
}

Step match_item(uint8_t c, const char* pattern, const uint8_t* marks, size_t j) {
    uint8_t p = static_cast<uint8_t>(pattern[j]);
    if (!marked(marks, j) && p == '?') return {c != 0, j + 1};
    if (!marked(marks, j) && p == '[') return match_class(c, pattern, marks, j);
    return {c != 0 && c == fold(p), j + 1};
}

// Every item but the star takes exactly one name character, so on a mismatch
// only the most recent star needs to take one more character: time stays
// proportional to name times pattern, however many stars there are. A run of
// stars ending the pattern needs at least one character left when it holds
// more than one star, since a star that does not end the pattern tries the
// rest only from a character of the name.
bool match_subject(const Subject& name, const char* pattern, const uint8_t* marks) {
    auto is_star = [&](size_t j) { return pattern[j] == '*' && !marked(marks, j); };
    size_t i = 0;
    size_t j = 0;
    bool starred = false;
    size_t star_i = 0;
    size_t star_j = 0;
    for (;;) {
        if (is_star(j)) {
            size_t run = 0;
            while (is_star(j)) {
                ++j;
                ++run;
            }
            if (pattern[j] == 0) return run == 1 || name.at(i) != 0;
            starred = true;
            star_i = i;
            star_j = j;
            continue;
        }
        uint8_t c = name.at(i);
        if (pattern[j] == 0) {
            if (c == 0) return true;
        } else {
            Step step = match_item(c, pattern, marks, j);
            if (step.matched) {
                ++i;
                j = step.next;
                continue;
            }
        }
        if (!starred) return false;
        ++star_i;
        if (name.at(star_i) == 0) return false;
        i = star_i;
        j = star_j;
    }
}

// One wildcard word matched against the entries of its directory.
struct DirectoryMatch {
    Expansion& expansion;
    const char* prefix;
    const char* pattern;
    const uint8_t* marks;
};

void add_match(const char* name, void* context) {
    auto& match = *static_cast<DirectoryMatch*>(context);
    if (match_file_name(name, match.pattern, match.marks))
        match.expansion.add_argument(match.expansion.join_path(match.prefix, name));
}

}  // namespace

std::string build_command_text(int argc, const char* const* argv) {
    size_t size = 1;
    for (int i = 1; i < argc; ++i) size += 3 + 2 * std::strlen(argv[i]);
    std::string text;
    text.reserve(size);
    text += 'c';
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        text += ' ';
        if (*word == 0) {
            text += "\"\"";
            continue;
        }
        const char* special = path_exists(word) ? " \t\"\\*?[" : " \t\"\\";
        for (const char* p = word; *p; ++p) {
            if (std::strchr(special, *p)) text += escape_char;
            text += *p;
        }
    }
    return text;
}

Expansion::Expansion(std::string_view command_text) {
    // The text ends at its first zero byte, as a C string would.
    size_t length = std::min(command_text.size(), command_text.find('\0'));
    list_.command_text_.assign(command_text.begin(), command_text.begin() + length);
    list_.command_text_.push_back(0);
    marks_.assign(length + 1, 0);
    directory_.assign(length + 1, 0);
}

bool Expansion::next_argument(Word& word) {
    char* text = list_.command_text_.data();
    uint8_t* marks = marks_.data();
    size_t read = tail_cursor_;
    size_t start = read;
    size_t write = read;
    size_t count = 0;
    bool quoted = false;
    for (;;) {
        char c = text[read++];
        bool escaped = false;
        if (c == escape_char) {
            c = text[read++];
            escaped = true;
        }
        if (c == 0) {
            // Stay on the zero, so that every later call ends at once.
            tail_cursor_ = read - 1;
            break;
        }
        bool mark = escaped || quoted;
        if (!mark && (c == ' ' || c == '\t')) {
            if (count == 0) continue;
            tail_cursor_ = read;
            break;
        }
        if (!escaped && c == '"') {
            // A quote counts as a word character, so "" is an empty word.
            quoted = !quoted;
            ++count;
            continue;
        }
        text[write] = c;
        marks[write] = mark;
        ++write;
        ++count;
    }
    text[write] = 0;
    marks[write] = 0;
    if (count == 0) return false;
    word = {text + start, marks + start};
    return true;
}

void Expansion::add_argument(const char* s) {
    if (list_.vector_.size() >= static_cast<size_t>(std::numeric_limits<int>::max()))
        throw std::bad_alloc();
    list_.vector_.push_back(s);
}

const char* Expansion::join_path(const char* prefix, const char* name) {
    size_t prefix_length = std::strlen(prefix);
    size_t name_length = std::strlen(name);
    auto joined = std::make_unique_for_overwrite<char[]>(prefix_length + name_length + 1);
    std::memcpy(joined.get(), prefix, prefix_length);
    std::memcpy(joined.get() + prefix_length, name, name_length + 1);
    list_.names_.push_back(std::move(joined));
    return list_.names_.back().get();
}

bool match_file_name(const char* name, const char* pattern, const uint8_t* marks) {
    if (name[0] == '.' && pattern[0] != '.') return false;
    size_t length = std::strlen(name);
    if (match_subject({name, length, false}, pattern, marks)) return true;
    if (std::strchr(name, '.')) return false;
    return match_subject({name, length, true}, pattern, marks);
}

bool match_wildcard(const char* name, const char* pattern, const uint8_t* marks) {
    return match_subject({name, std::strlen(name), false}, pattern, marks);
}

void Expansion::expand_wildcards(const Word& word) {
    const char* text = word.text;
    size_t first = 0;
    while (text[first] && !is_live_wildcard(text, word.marks, first)) ++first;
    if (text[first] == 0) {
        add_argument(text);
        return;
    }
    // The directory part ends at the last separator before the first
    // wildcard; a wildcard after it is in a directory name, which no entry
    // name can match, so such a word goes on as typed.
    size_t name_start = first;
    while (name_start > 0 &&
           !(text[name_start - 1] == path_separator && !marked(word.marks, name_start - 1)))
        --name_start;
    char* prefix = directory_.data();
    std::memcpy(prefix, text, name_start);
    prefix[name_start] = 0;

    DirectoryMatch match{*this, prefix, text + name_start, word.marks + name_start};
    std::vector<const char*>& vector = list_.vector_;
    size_t first_entry = vector.size();
    list_directory(prefix, add_match, &match);
    if (vector.size() > first_entry) {
        std::sort(vector.begin() + static_cast<std::ptrdiff_t>(first_entry), vector.end(),
                  [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    } else {
        add_argument(text);
    }
}

ArgumentList expand_command_text(std::string_view command_text) {
    Expansion expansion(command_text);
    Word word;
    while (expansion.next_argument(word)) expansion.expand_wildcards(word);
    return std::move(expansion).take_arguments();
}

ArgumentList expand_arguments(int argc, char** argv) {
    return expand_command_text(build_command_text(argc, argv));
}

}  // namespace leaf
