// Command-text splitting and wildcard expansion over random texts, in a
// directory of known files.
//
// Input: one byte that picks the mode, then its data.
//   0: a raw command tail, split and expanded; compared word for word with a
//      plain splitter and a plain expansion over the known files.
//   1: argv words (separated by zero bytes) turned into the command text by
//      build_command_text and expanded again: every word must come back as
//      it was, unless its wildcards match known files.
//   2: a name, a pattern and the pattern's marks (separated by zero bytes):
//      match_wildcard and match_file_name against a plain recursive matcher.
// However many words and names arrive, the expansion neither writes nor ends
// the program: the write and exit hooks catch any attempt, which is a finding.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "platform/terminal.h"
#include "startup/arguments.h"

namespace {

using Strings = std::vector<std::string>;

// ---- The known files --------------------------------------------------------

// Regular files (and a link to one) that a listing must show, per directory.
const Strings top_files = {"a.txt",  "B.TXT", "readme", "Makefile", "x y",     "q?",
                           "[k]",    "-dash", "star*",  "caf\xc3\xa9", "link.txt"};
const Strings sub_files = {"one.c", "Two.C", "readme"};
// Present but never listed: hidden files, directories, a dangling link.
const Strings top_hidden = {".hidden"};
const Strings sub_hidden = {".dot"};
// Also there: the directories sub and dir.txt (empty), and the dangling link
// "broken".

void make_file(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "w");
    if (!f) {
        std::perror(name.c_str());
        std::abort();
    }
    std::fputs("x\n", f);
    std::fclose(f);
}

std::filesystem::path fixture_dir;
int home_fd = -1;  // the fuzzer's own working directory

void remove_fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(fixture_dir, ignored);
}

// Each input is expanded inside the fixture; the fuzzer itself stays in its
// own working directory, where the paths it was given are relative to.
struct InFixture {
    InFixture() {
        if (::chdir(fixture_dir.c_str()) != 0) std::abort();
    }
    ~InFixture() {
        if (::fchdir(home_fd) != 0) std::abort();
    }
    InFixture(const InFixture&) = delete;
    InFixture& operator=(const InFixture&) = delete;
};

// Removed when the fuzzer ends normally.
void make_fixture() {
    std::string dir = (std::filesystem::temp_directory_path() / "leaf-args-fuzz-XXXXXX").string();
    home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_fd < 0 || !::mkdtemp(dir.data()) || ::chdir(dir.c_str()) != 0) {
        std::perror("fixture directory");
        std::abort();
    }
    fixture_dir = dir;
    std::atexit(remove_fixture);
    for (const auto& name : top_files)
        if (name != "link.txt") make_file(name);
    for (const auto& name : top_hidden) make_file(name);
    if (::mkdir("sub", 0755) != 0 || ::mkdir("dir.txt", 0755) != 0 ||
        ::symlink("a.txt", "link.txt") != 0 || ::symlink("nowhere", "broken") != 0) {
        std::perror("fixture");
        std::abort();
    }
    for (const auto& name : sub_files) make_file("sub/" + name);
    for (const auto& name : sub_hidden) make_file("sub/" + name);
    if (::fchdir(home_fd) != 0) std::abort();
}

// ---- Hooks: fd 2 and the exit -----------------------------------------------

std::string error_output;

bool capture_write(int fd, const uint8_t* data, size_t n) {
    if (fd == leaf::error_fd) error_output.append(reinterpret_cast<const char*>(data), n);
    return true;
}

struct Exited {
    int status;
};

[[noreturn]] void throw_exit(int status) { throw Exited{status}; }

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s\ninput: \"", what);
    for (unsigned char c : input) {
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"')
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

// ---- The plain rules --------------------------------------------------------

struct PlainWord {
    std::string text;
    std::vector<bool> marks;
};

// Splitting: blanks and tabs separate words outside quotes; a double quote
// toggles quoting and counts as a word character; the backslash takes the
// next character literally; the text ends at the zero, also right after a
// backslash.
std::vector<PlainWord> plain_split(const std::string& text) {
    std::vector<PlainWord> words;
    size_t i = 0;
    for (;;) {
        PlainWord word;
        bool quoted = false;
        bool started = false;
        bool ended_text = false;
        for (;;) {
            if (i >= text.size()) {
                ended_text = true;
                break;
            }
            char c = text[i++];
            bool escaped = false;
            if (c == '\\') {
                if (i >= text.size()) {
                    ended_text = true;
                    break;
                }
                c = text[i++];
                escaped = true;
            }
            if (!escaped && !quoted && (c == ' ' || c == '\t')) {
                if (started) break;
                continue;
            }
            started = true;
            if (!escaped && c == '"') {
                quoted = !quoted;
                continue;
            }
            word.text += c;
            word.marks.push_back(escaped || quoted);
        }
        if (started) words.push_back(word);
        if (ended_text) return words;
    }
}

uint8_t fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// The wildcard rules, one character at a time, recursing at every star (the
// memo only spares repeated work). ASCII letters compare without case; a
// marked pattern character is always literal.
class PlainMatcher {
public:
    PlainMatcher(const std::string& name, const std::string& pattern, const std::vector<bool>& marks)
        : name_(name), pattern_(pattern), marks_(marks),
          memo_((name.size() + 1) * (pattern.size() + 1), -1) {}

    bool match() { return at(0, 0); }

private:
    uint8_t n(size_t i) const { return i < name_.size() ? fold(static_cast<uint8_t>(name_[i])) : 0; }
    uint8_t p(size_t j) const { return j < pattern_.size() ? fold(static_cast<uint8_t>(pattern_[j])) : 0; }
    bool live(size_t j, char c) const { return j < pattern_.size() && !marks_[j] && pattern_[j] == c; }

    bool at(size_t i, size_t j) {
        int8_t& known = memo_[i * (pattern_.size() + 1) + j];
        if (known < 0) known = compute(i, j) ? 1 : 0;
        return known == 1;
    }

    bool compute(size_t i, size_t j) {
        if (j == pattern_.size()) return i == name_.size();
        if (live(j, '*')) {
            if (j + 1 == pattern_.size()) return true;
            for (size_t k = i; k < name_.size(); ++k)
                if (at(k, j + 1)) return true;
            return false;
        }
        if (live(j, '?')) return i < name_.size() && at(i + 1, j + 1);
        if (live(j, '[')) {
            if (i == name_.size()) return false;
            uint8_t c = n(i);
            bool found = false;
            int low = 256;
            for (size_t k = j + 1;;) {
                if (k >= pattern_.size()) return false;
                uint8_t m = p(k);
                bool member_marked = marks_[k];
                ++k;
                if (!member_marked && m == ']') return found && at(i + 1, k);
                if (!member_marked && m == '-') {
                    if (k >= pattern_.size()) return false;
                    uint8_t after = p(k++);
                    if (low > c) {
                        low = after;
                        found = found || c == after;
                    } else {
                        found = found || c <= after;
                    }
                    continue;
                }
                low = m;
                found = found || c == m;
            }
        }
        return i < name_.size() && n(i) == p(j) && at(i + 1, j + 1);
    }

    const std::string& name_;
    const std::string& pattern_;
    const std::vector<bool>& marks_;
    std::vector<int8_t> memo_;
};

bool plain_match_wildcard(const std::string& name, const std::string& pattern,
                          const std::vector<bool>& marks) {
    return PlainMatcher(name, pattern, marks).match();
}

bool plain_match_file_name(const std::string& name, const std::string& pattern,
                           const std::vector<bool>& marks) {
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    if (plain_match_wildcard(name, pattern, marks)) return true;
    if (name.find('.') != std::string::npos) return false;
    return plain_match_wildcard(name + ".", pattern, marks);
}

// The known files of the directory a prefix names: the top directory, sub,
// or none (dir.txt is empty; any other name is no directory, so the listing
// fails). nullopt when the prefix leads out of the fixture.
std::optional<const Strings*> listing_of(const std::string& prefix) {
    static const Strings nothing;
    if (!prefix.empty() && prefix[0] == '/') return std::nullopt;
    const Strings* dir = &top_files;
    size_t start = 0;
    while (start < prefix.size()) {
        size_t slash = prefix.find('/', start);
        std::string part = prefix.substr(start, slash - start);
        start = slash == std::string::npos ? prefix.size() : slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        dir = dir == &top_files && part == "sub" ? &sub_files : &nothing;
    }
    return dir;
}

// What one word becomes: its matches in the known files, sorted, or the word
// itself. nullopt when its directory is not one of the known ones.
std::optional<Strings> plain_expand(const PlainWord& word) {
    const std::string& text = word.text;
    size_t first = 0;
    auto live_wildcard = [&](size_t i) {
        return !word.marks[i] && (text[i] == '*' || text[i] == '?' || text[i] == '[');
    };
    while (first < text.size() && !live_wildcard(first)) ++first;
    if (first == text.size()) return Strings{text};
    size_t name_start = first;
    while (name_start > 0 && !(text[name_start - 1] == '/' && !word.marks[name_start - 1]))
        --name_start;
    std::string prefix = text.substr(0, name_start);
    std::string pattern = text.substr(name_start);
    std::vector<bool> marks(word.marks.begin() + static_cast<long>(name_start), word.marks.end());
    auto listing = listing_of(prefix);
    if (!listing) return std::nullopt;
    Strings found;
    for (const auto& name : **listing)
        if (plain_match_file_name(name, pattern, marks)) found.push_back(prefix + name);
    if (found.empty()) return Strings{text};
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    return found;
}

// The whole vector; not known when a word leads out of the known files.
struct Expected {
    bool known = true;
    Strings arguments;
};

Expected plain_arguments(const std::vector<PlainWord>& words) {
    Expected expected;
    for (const auto& word : words) {
        auto arguments = plain_expand(word);
        if (!arguments) {
            expected.known = false;
            return expected;
        }
        expected.arguments.insert(expected.arguments.end(), arguments->begin(), arguments->end());
    }
    return expected;
}

// ---- Running the product ----------------------------------------------------

struct Outcome {
    bool exited = false;
    Strings arguments;
};

template <typename Run>
Outcome run_expansion(Run run) {
    Outcome outcome;
    error_output.clear();
    try {
        leaf::ArgumentList list = run();
        outcome.arguments.assign(list.vector(), list.vector() + list.count());
    } catch (const Exited&) {
        outcome.exited = true;
    }
    return outcome;
}

void compare(const Expected& expected, const Outcome& outcome, std::string_view input) {
    if (outcome.exited) fail("the expansion ended the program", input);
    if (!error_output.empty()) fail("the expansion wrote to fd 2", input);
    if (!expected.known) {
        // A directory outside the known ones: only the shape is checked.
        if (outcome.arguments.empty() || outcome.arguments[0] != "c")
            fail("the vector does not start with c", input);
        return;
    }
    if (outcome.arguments != expected.arguments) {
        std::fprintf(stderr, "expected:");
        for (const auto& a : expected.arguments) std::fprintf(stderr, " [%s]", a.c_str());
        std::fprintf(stderr, "\nactual:  ");
        for (const auto& a : outcome.arguments) std::fprintf(stderr, " [%s]", a.c_str());
        std::fprintf(stderr, "\n");
        fail("the arguments differ from the plain expansion", input);
    }
}

void raw_tail(std::string_view data) {
    // The tail ends at its first zero byte, as the command text does.
    std::string tail(data.substr(0, data.find('\0')));
    std::string text = "c " + tail;
    Outcome outcome = run_expansion([&] { return leaf::expand_command_text(text); });
    compare(plain_arguments(plain_split(text)), outcome, data);
}

void argv_round_trip(std::string_view data) {
    Strings words{"leaf"};
    while (!data.empty()) {
        size_t zero = data.find('\0');
        words.emplace_back(data.substr(0, zero));
        data = zero == std::string_view::npos ? "" : data.substr(zero + 1);
    }
    std::vector<const char*> argv;
    for (const auto& w : words) argv.push_back(w.c_str());
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    std::string text = leaf::build_command_text(argc, argv.data());
    Outcome outcome = run_expansion([&] { return leaf::expand_command_text(text); });

    // Each word as the shell gave it: an existing name is taken literally,
    // any other keeps its wildcards live.
    std::vector<PlainWord> plain{{"c", {false}}};
    for (size_t i = 1; i < words.size(); ++i) {
        struct stat info;
        bool exists = ::lstat(words[i].c_str(), &info) == 0;
        PlainWord word{words[i], std::vector<bool>(words[i].size(), exists)};
        plain.push_back(word);
    }
    compare(plain_arguments(plain), outcome, text);
}

void wildcard_match(std::string_view data) {
    size_t first = data.find('\0');
    if (first == std::string_view::npos) return;
    std::string name(data.substr(0, first));
    data = data.substr(first + 1);
    size_t second = data.find('\0');
    std::string pattern(data.substr(0, second));
    std::string_view mark_bytes = second == std::string_view::npos ? "" : data.substr(second + 1);
    std::vector<bool> marks(pattern.size());
    std::vector<uint8_t> mark_array(pattern.size() + 1, 0);
    for (size_t i = 0; i < pattern.size(); ++i) {
        marks[i] = i / 8 < mark_bytes.size() && ((mark_bytes[i / 8] >> (i % 8)) & 1);
        mark_array[i] = marks[i];
    }
    // Both texts in blocks of their exact size, for the sanitizer.
    std::vector<char> name_block(name.begin(), name.end());
    name_block.push_back(0);
    std::vector<char> pattern_block(pattern.begin(), pattern.end());
    pattern_block.push_back(0);

    bool wildcard = leaf::match_wildcard(name_block.data(), pattern_block.data(), mark_array.data());
    if (wildcard != plain_match_wildcard(name, pattern, marks))
        fail("match_wildcard differs from the plain rules", name + '\0' + pattern);
    bool file_name =
        leaf::match_file_name(name_block.data(), pattern_block.data(), mark_array.data());
    if (file_name != plain_match_file_name(name, pattern, marks))
        fail("match_file_name differs from the plain rules", name + '\0' + pattern);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_fixture();
    leaf::set_write_hook(capture_write);
    leaf::set_exit_hook(throw_exit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    InFixture inside;
    switch (data[0] % 3) {
    case 0: raw_tail(rest); break;
    case 1: argv_round_trip(rest); break;
    default: wildcard_match(rest); break;
    }
    return 0;
}
