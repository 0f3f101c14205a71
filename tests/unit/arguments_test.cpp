#include "startup/arguments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

// Allocation that fails on demand, for this test program only: while
// allocations_left is 0 every allocation throws, and each one that succeeds
// while it is above 0 counts it down. The whole family is replaced, so that
// every block is freed the way it was taken.
namespace {
long allocations_left = -1;  // -1: nothing fails

// Out of line, so that the compiler does not pair a free it would see
// through an inlined delete with the new it saw.
[[gnu::noinline]] void release(void* block) noexcept { std::free(block); }
}  // namespace

void* operator new(std::size_t size) {
    if (allocations_left == 0) throw std::bad_alloc();
    if (allocations_left > 0) --allocations_left;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return ::operator new(size, nothrow);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace leaf {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::Quit;
using testing::TempDir;

Strings to_strings(const ArgumentList& list) {
    return Strings(list.vector(), list.vector() + list.count());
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
        Expansion expansion(test.text);
        Strings words;
        Strings marks;
        Word word;
        while (expansion.next_argument(word)) {
            words.push_back(word.text);
            marks.push_back(show_marks(word));
        }
        EXPECT_EQ(words, test.words);
        EXPECT_EQ(marks, test.marks);
        EXPECT_FALSE(expansion.next_argument(word)) << "the end of the text stays the end";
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

// "c", then the words.
Strings after_c(const Strings& words) {
    Strings arguments{"c"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return arguments;
}

std::string command_text_of(const Strings& words) {
    std::string text = "c";
    for (const auto& word : words) text += " " + word;
    return text;
}

// Far more names, and far more bytes of them, than any fixed area would hold:
// every one comes through, the words in their order and the names of each
// wildcard sorted among themselves.
TEST_F(ArgumentsTest, EveryNameComesThroughInOrder) {
    const std::string deep(95, 'd');  // each name found below it takes 100 bytes
    const Strings files = numbered_names("", 600, 3);
    const Strings deep_files = numbered_names(deep + "/", 600, 3);
    make_files(files);
    make_files(deep_files);
    const Strings typed(files.rbegin(), files.rend());
    Strings around{"z"};
    around.insert(around.end(), deep_files.begin(), deep_files.end());
    around.push_back("y");
    around.insert(around.end(), files.begin(), files.end());
    around.push_back("x");
    struct Case {
        const char* what;
        std::string text;
        Strings arguments;
    };
    const Case cases[] = {
        {"600 names typed, in their own order", command_text_of(typed), after_c(typed)},
        {"a wildcard matching 600 files", "c f*", after_c(files)},
        {"60000 bytes of names found", "c " + deep + "/f*", after_c(deep_files)},
        {"words between wildcards keep their places", "c z " + deep + "/f* y f* x",
         after_c(around)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(to_strings(expand_command_text(c.text)), c.arguments);
        EXPECT_EQ(console.errors, "");
    }
}

// Each list owns what it points to: a later expansion, the end of the one
// that built it, or a move leaves it as it was.
TEST_F(ArgumentsTest, ListsAreIndependentOfEachOther) {
    make_files({"a1", "a2", "b1"});
    ArgumentList first = expand_command_text("c a* \"typed word\"");
    Expansion second("c b* other");
    Word word;
    while (second.next_argument(word)) second.expand_wildcards(word);
    EXPECT_EQ(to_strings(second.arguments()), (Strings{"c", "b1", "other"}));
    ArgumentList moved = std::move(first);
    ArgumentList assigned = std::move(second).take_arguments();
    second = Expansion("c a2");
    EXPECT_EQ(to_strings(moved), (Strings{"c", "a1", "a2", "typed word"}));
    EXPECT_EQ(to_strings(assigned), (Strings{"c", "b1", "other"}));
}

// What the expansion did while its allocations failed; recorded without
// allocating.
bool wrote_while_failing = false;
bool exited_while_failing = false;

bool note_write(int, const uint8_t*, size_t) {
    wrote_while_failing = true;
    return true;
}

[[noreturn]] void note_exit(int status) {
    exited_while_failing = true;
    throw Quit{status};
}

// Memory that runs out at every allocation of an expansion in turn: each time
// std::bad_alloc reaches the caller, with nothing written and no exit, and
// once enough is there the list is whole.
TEST_F(ArgumentsTest, RunningOutOfMemoryReachesTheCaller) {
    make_files({"b.txt", "a.txt", "sub/c.txt"});
    Strings storage = {"leaf", "*.txt", "sub/*.txt", "a b", "none*"};
    std::vector<char*> argv;
    for (auto& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());
    const Strings expected = {"c", "a.txt", "b.txt", "sub/c.txt", "a b", "none*"};

    wrote_while_failing = false;
    exited_while_failing = false;
    set_write_hook(note_write);
    set_exit_hook(note_exit);
    std::optional<ArgumentList> list;
    for (long allowed = 0; !list; ++allowed) {
        ASSERT_LT(allowed, 10000) << "the expansion never completes";
        bool out_of_memory = false;
        allocations_left = allowed;
        try {
            list.emplace(expand_arguments(argc, argv.data()));
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        } catch (const Quit&) {
        }
        allocations_left = -1;
        ASSERT_FALSE(wrote_while_failing) << "after " << allowed << " allocations";
        ASSERT_FALSE(exited_while_failing) << "after " << allowed << " allocations";
        ASSERT_TRUE(out_of_memory || list) << "after " << allowed << " allocations";
        if (allowed == 0) {
            EXPECT_TRUE(out_of_memory) << "the expansion allocated nothing";
        }
    }
    EXPECT_EQ(to_strings(*list), expected);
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
