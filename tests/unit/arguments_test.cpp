#include "startup/arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"

namespace leaf {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::Quit;
using testing::TempDir;

Strings to_strings(ArgumentList list) {
    return Strings(list.vector, list.vector + list.count);
}

// "^" under each marked character, "." under the others.
std::string show_marks(const Word& word) {
    std::string shown;
    for (size_t i = 0; word.text[i]; ++i) shown += word.marks[i] ? '^' : '.';
    return shown;
}

// The fake console for fd 2 and the exit; a temporary directory as the
// current one.
class ArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(saved_cwd_); }

    static void make_file(const fs::path& path) { std::ofstream(path) << "x\n"; }
    static void make_files(const Strings& names) {
        for (const auto& name : names) {
            fs::path path(name);
            if (path.has_parent_path()) fs::create_directories(path.parent_path());
            if (name.back() != '/') make_file(path);
        }
    }

    // The status the expansion ended with, or -1 when it completed.
    static int exit_status_of(const std::string& command_text) {
        try {
            expand_command_text(command_text);
        } catch (const Quit& quit) {
            return quit.status;
        }
        return -1;
    }

    FakeConsole console;
    ConsoleGuard guard{console};
    TempDir dir_;

private:
    fs::path saved_cwd_;
};

// Splitting: each word with the marks beside it.

struct SplitCase {
    const char* text;
    Strings words;
    Strings marks;
};

const SplitCase split_cases[] = {
    {"c", {"c"}, {"."}},
    {"c a\"b c\"d", {"c", "ab cd"}, {".", ".^^^."}},
    {"c \"\"", {"c", ""}, {".", ""}},
    {"c x\"\"y", {"c", "xy"}, {".", ".."}},
    {"c a\\ b", {"c", "a b"}, {".", ".^."}},
    {"c \\*.txt", {"c", "*.txt"}, {".", "^...."}},
    {"c a \"b c", {"c", "a", "b c"}, {".", ".", "^^^"}},
    {"c ab\\", {"c", "ab"}, {".", ".."}},
    {"c \"ab\\", {"c", "ab"}, {".", "^^"}},
    {"c a\\\"b a\\\\b", {"c", "a\"b", "a\\b"}, {".", ".^.", ".^."}},
    {"c \"a\\\"b\"", {"c", "a\"b"}, {".", "^^^"}},
    {"c  a\t\tb \t ", {"c", "a", "b"}, {".", ".", "."}},
    {"c \"\t\"", {"c", "\t"}, {".", "^"}},
    // Bytes 80h and above are ordinary characters.
    {"c \x80x \xc3\xa9\\\xff", {"c", "\x80x", "\xc3\xa9\xff"}, {".", "..", "..^"}},
};

TEST_F(ArgumentsTest, SplitsWordsWithQuotesAndEscapes) {
    for (const auto& test : split_cases) {
        SCOPED_TRACE(test.text);
        begin_expansion(test.text);
        Strings words;
        Strings marks;
        Word word;
        while (next_argument(word)) {
            words.push_back(word.text);
            marks.push_back(show_marks(word));
        }
        EXPECT_EQ(words, test.words);
        EXPECT_EQ(marks, test.marks);
        EXPECT_FALSE(next_argument(word)) << "the end of the text stays the end";
    }
}

// Matching names against patterns.

struct MatchCase {
    const char* name;
    const char* pattern;
    const char* marks;  // "^" where the pattern character is marked; "" for none
    bool verdict;
};

const MatchCase wildcard_cases[] = {
    {"README", "*", "", true},
    {"", "*", "", true},
    {"", "**", "", false},
    {"A", "A**", "", false},
    {"AB", "A**", "", true},
    {"readme", "README", "", true},
    {"a.txt", "*.TXT", "", true},
    {"a.txt.bak", "*.TXT", "", false},
    {"ab", "a?", "", true},
    {"a", "a?", "", false},
    {"abcabd", "*b*d", "", true},
    {"abcabe", "*b*d", "", false},
    {"k1", "[k-m]*", "", true},
    {"L2", "[k-m]*", "", true},
    {"n4", "[k-m]*", "", false},
    {"j5", "[k-m]*", "", false},
    {"k1", "[-k]*", "", true},
    {"-1", "[-k]*", "", false},
    {"]k", "[]k]*", "", false},
    {"k", "[]k]*", "", false},
    {"]", "[a-]]", "", true},
    {"a", "[a", "", false},
    {"a", "[a-", "", false},
    {"", "[a]", "", false},
    // Marked characters are literal and still match without regard to case.
    {"a*", "A*", ".^", true},
    {"ab", "A*", ".^", false},
    {"my notes", "MY *", "..^.", true},
    {"-", "[-K]", ".^..", true},
    {"]", "[]K]", ".^..", true},
    // Bytes 80h and above compare as they are.
    {"\xc3\xa9.txt", "*.TXT", "", true},
    {"\xc3\xa9", "\xc3\x89", "", false},
    {"\xc3\xa9", "[\xc3]?", "", true},
};

std::vector<uint8_t> marks_from(const char* shown) {
    std::vector<uint8_t> marks;
    for (const char* p = shown; *p; ++p) marks.push_back(*p == '^');
    marks.push_back(0);
    return marks;
}

TEST_F(ArgumentsTest, MatchesWildcards) {
    for (const auto& test : wildcard_cases) {
        SCOPED_TRACE(std::string(test.name) + " against " + test.pattern);
        std::vector<uint8_t> marks = marks_from(test.marks);
        EXPECT_EQ(match_wildcard(test.name, test.pattern, *test.marks ? marks.data() : nullptr),
                  test.verdict);
    }
}

const MatchCase file_name_cases[] = {
    {"README", "*.*", "", true},
    {"README", "R*.", "", true},
    {"README.md", "*.*", "", true},
    {"a.b", "*.", "", false},
    {".hidden", "*", "", false},
    {".hidden", ".*", "", true},
    {"x", "?", "", true},
    {"x", "??", "", true},
    {"x", "???", "", false},
};

TEST_F(ArgumentsTest, MatchesFileNames) {
    for (const auto& test : file_name_cases) {
        SCOPED_TRACE(std::string(test.name) + " against " + test.pattern);
        EXPECT_EQ(match_file_name(test.name, test.pattern, nullptr), test.verdict);
    }
}

// The matcher as the rules state it, one character at a time, recursing at
// every star; both texts capitalised first.
bool reference_match(const unsigned char* n, const unsigned char* p) {
    switch (*p) {
    case 0:
        return *n == 0;
    case '*':
        if (p[1] == 0) return true;
        for (; *n; ++n)
            if (reference_match(n, p + 1)) return true;
        return false;
    case '?':
        return *n && reference_match(n + 1, p + 1);
    case '[': {
        bool found = false;
        unsigned low = 256;
        ++p;
        for (;;) {
            unsigned m = *p++;
            if (m == 0) return false;
            if (m == ']') return found && reference_match(n + 1, p);
            if (m == '-') {
                unsigned after = *p++;
                if (after == 0) return false;
                if (low > *n) {
                    low = after;
                    if (*n == after) found = true;
                } else if (*n <= after) {
                    found = true;
                }
                continue;
            }
            low = m;
            if (*n == m) found = true;
        }
    }
    default:
        return *n && *n == *p && reference_match(n + 1, p + 1);
    }
}

void all_strings(const std::string& alphabet, size_t max_length, Strings& out) {
    out = {""};
    for (size_t start = 0; start < out.size(); ++start) {
        if (out[start].size() == max_length) continue;
        for (char c : alphabet) out.push_back(out[start] + c);
    }
}

std::string capitalised(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

TEST_F(ArgumentsTest, MatcherAgreesWithTheRulesOnEveryShortCase) {
    Strings names;
    Strings patterns;
    all_strings("aB.-]", 4, names);
    all_strings("Ab*?[]-.", 4, patterns);
    int disagreements = 0;
    for (const auto& pattern : patterns) {
        std::string upper_pattern = capitalised(pattern);
        for (const auto& name : names) {
            std::string upper_name = capitalised(name);
            bool expected = reference_match(reinterpret_cast<const unsigned char*>(upper_name.c_str()),
                                            reinterpret_cast<const unsigned char*>(upper_pattern.c_str()));
            if (match_wildcard(name.c_str(), pattern.c_str(), nullptr) != expected && ++disagreements <= 10)
                ADD_FAILURE() << "'" << name << "' against '" << pattern << "': expected " << expected;
        }
    }
    EXPECT_EQ(disagreements, 0);
}

TEST_F(ArgumentsTest, ManyStarsDoNotBacktrackWithoutEnd) {
    // Recursing at every star would try about 10^17 ways here.
    std::string name(200, 'a');
    std::string pattern;
    for (int i = 0; i < 12; ++i) pattern += "*a";
    EXPECT_FALSE(match_wildcard(name.c_str(), (pattern + "*b").c_str(), nullptr));
    EXPECT_TRUE(match_wildcard(name.c_str(), (pattern + "*").c_str(), nullptr));
}

// Expansion over a directory.

struct ExpandCase {
    std::string text;  // "$D" stands for the directory's absolute path
    Strings arguments;
};

std::string with_dir(std::string s, const std::string& dir) {
    for (size_t at; (at = s.find("$D")) != std::string::npos;) s.replace(at, 2, dir);
    return s;
}

TEST_F(ArgumentsTest, ExpandsWildcardsAgainstTheDirectory) {
    make_files({"A.txt", "b.TXT", "\xc3\xa9.txt", "my notes.txt", ".hidden.txt", "dir.txt/", "c.md",
                "README", "k1", "L2", "m3", "n4", "*x", "sub/x.txt", "sub/y.txt"});
    fs::create_symlink("A.txt", "link.txt");
    fs::create_symlink("no-such-file", "dangling.txt");
    const ExpandCase cases[] = {
        // Sorted by bytes; case ignored for the match, names as on disk;
        // hidden files, directories and dangling links left out.
        {"c *.txt", {"c", "A.txt", "b.TXT", "link.txt", "my notes.txt", "\xc3\xa9.txt"}},
        {"c *.TXT README", {"c", "A.txt", "b.TXT", "link.txt", "my notes.txt", "\xc3\xa9.txt", "README"}},
        {"c *.xyz", {"c", "*.xyz"}},
        {"c sub/*.txt", {"c", "sub/x.txt", "sub/y.txt"}},
        {"c ./*.md", {"c", "./c.md"}},
        {"c $D/*.md", {"c", "$D/c.md"}},
        {"c SUB/*.txt", {"c", "SUB/*.txt"}},
        {"c s*/x.txt", {"c", "s*/x.txt"}},
        {"c ?.md", {"c", "c.md"}},
        {"c R*.*", {"c", "README"}},
        {"c R*", {"c", "README"}},
        {"c [k-m]*", {"c", "L2", "k1", "link.txt", "m3", "my notes.txt"}},
        {"c [-k]*", {"c", "k1"}},
        {"c []k]*", {"c", "[]k]*"}},
        {"c \xc3\xa9*", {"c", "\xc3\xa9.txt"}},
        // Quoted or escaped wildcards are characters.
        {"c \\*.txt", {"c", "*.txt"}},
        {"c \"*.txt\"", {"c", "*.txt"}},
        {"c \\**", {"c", "*x"}},
        {"c my\\ *", {"c", "my notes.txt"}},
        {"c \"my \"*", {"c", "my notes.txt"}},
    };
    std::string dir = dir_.path().string();
    for (const auto& test : cases) {
        std::string text = with_dir(test.text, dir);
        SCOPED_TRACE(text);
        Strings expected;
        for (const auto& argument : test.arguments) expected.push_back(with_dir(argument, dir));
        EXPECT_EQ(to_strings(expand_command_text(text)), expected);
        EXPECT_EQ(console.errors, "");
    }
}

// PREFIX "f0", PREFIX "f1" ... up to count - 1, the number in digits places.
Strings numbered_names(const std::string& prefix, int count, int digits) {
    Strings names;
    for (int i = 0; i < count; ++i) {
        std::string number = std::to_string(i);
        names.push_back(prefix + "f" + std::string(static_cast<size_t>(digits) - number.size(), '0') + number);
    }
    return names;
}

// The two limits of the argument list: what just fits is expanded, and one
// argument more, or a name area fuller than the limit, ends the program.
TEST_F(ArgumentsTest, RefusesWhatDoesNotFit) {
    // Each name below takes 95 + 1 + 3 + 1 = 100 bytes: 53 fill the area exactly.
    const std::string fits(95, 'd');
    const std::string over(95, 'e');
    Strings name_area = numbered_names(fits + "/", 53, 2);
    for (const std::string& name : numbered_names(over + "/", 54, 2)) name_area.push_back(name);
    struct Case {
        const char* what;
        Strings files;
        std::string fitting;  // the command text that just fits
        int count;            // its arguments
        std::string first;    // the first after "c", and the last
        std::string last;
        std::string refused;
    };
    // The files of one row are not seen by the other: in the directory, and
    // in two below it.
    const Case cases[] = {
        {"the five hundredth argument", numbered_names("", 498, 3), "c f*", 499, "f000", "f497",
         "c f* one-more"},
        {"names beyond the name area", name_area, "c " + fits + "/*", 54, fits + "/f00",
         fits + "/f52", "c " + over + "/*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guard.reset();
        make_files(c.files);
        ArgumentList list = expand_command_text(c.fitting);
        ASSERT_EQ(list.count, c.count);
        EXPECT_EQ(list.vector[1], c.first);
        EXPECT_EQ(list.vector[c.count - 1], c.last);
        EXPECT_EQ(console.errors, "");

        EXPECT_EQ(exit_status_of(c.refused), 2);
        EXPECT_EQ(console.errors, "Arg list too long\n");
    }
}

// The command text built from the shell's words.

struct ArgvCase {
    Strings words;  // after argv[0]
    std::string text;
    Strings arguments;
};

TEST_F(ArgumentsTest, BuildsTheCommandTextFromArgv) {
    make_files({"x*", "xa", "A.txt", "b.txt", "a b", "\xc3\xa9[1]", "\xc3\xa9" "1"});
    const ArgvCase cases[] = {
        {{}, "c", {"c"}},
        // Existing names reach main as they are, wildcards and all.
        {{"x*"}, "c x\\*", {"c", "x*"}},
        {{"a b"}, "c a\\ b", {"c", "a b"}},
        {{"\xc3\xa9[1]"}, "c \xc3\xa9\\[1]", {"c", "\xc3\xa9[1]"}},
        // Words the shell left with live wildcards are expanded here.
        {{"*.TXT"}, "c *.TXT", {"c", "A.txt", "b.txt"}},
        {{"x?", "-c"}, "c x? -c", {"c", "x*", "xa", "-c"}},
        // Other words pass as they are.
        {{""}, "c \"\"", {"c", ""}},
        {{"no such\"file"}, "c no\\ such\\\"file", {"c", "no such\"file"}},
        {{"back\\slash\t"}, "c back\\\\slash\\\t", {"c", "back\\slash\t"}},
        {{"+/a.*b", "*.none"}, "c +/a.*b *.none", {"c", "+/a.*b", "*.none"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        Strings storage = test.words;
        storage.insert(storage.begin(), "leaf");
        std::vector<char*> argv;
        for (auto& word : storage) argv.push_back(word.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        EXPECT_EQ(build_command_text(argc, argv.data()), test.text);
        EXPECT_EQ(to_strings(expand_arguments(argc, argv.data())), test.arguments);
    }
}

}  // namespace
}  // namespace leaf
