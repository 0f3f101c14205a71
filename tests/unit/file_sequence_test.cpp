// Opening a named file: what open_input_file records of a file past 4 GiB,
// and the prompt's percentage once the input is read near its end; the file
// sequence's first screenful and its banners.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "commands/session.h"
#include "input/reader.h"
#include "commands/outcome.h"
#include "pager/file_sequence.h"
#include "screen/display_line.h"
#include "screen/output.h"
#include "screen/prompt_line.h"
#include "support.h"

namespace leaf {
namespace {

constexpr int64_t gib = int64_t{1} << 30;

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::TempFile;

TEST(OpenInputFile, FilePast4GiB) {
    // A sparse file: zeros up to the text at 4.5 GiB, zeros again to 5 GiB.
    TempFile huge("");
    const std::string& name = huge.path();
    const int64_t text_at = 4 * gib + gib / 2;
    const std::string text = "first\nsecond\n";
    int fd = ::open(name.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    bool made = ::ftruncate(fd, static_cast<off_t>(5 * gib)) == 0 &&
                ::pwrite(fd, text.data(), text.size(), static_cast<off_t>(text_at)) ==
                    static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!made) GTEST_SKIP() << "the file system refuses a sparse file of 5 GiB";

    FakeConsole console;
    ConsoleGuard guard(console);
    Session& session = guard.session();
    auto input = std::make_unique<Input>();
    Reader& reader = input->reader;
    bool formfeed_start = true;
    ASSERT_TRUE(open_input_file(session, name.c_str(), *input, formfeed_start));
    EXPECT_FALSE(formfeed_start);
    EXPECT_EQ(input->size, 5 * gib);

    // Where a skip through the zeros would arrive.
    ASSERT_TRUE(reader.seek({text_at, 0}));
    Screen& screen = session.screen;
    EXPECT_EQ(read_display_line(reader, screen.layout, screen.swallow_newline).column, 5);
    EXPECT_EQ(read_display_line(reader, screen.layout, screen.swallow_newline).column, 6);
    EXPECT_EQ(reader.position().offset, text_at + static_cast<int64_t>(text.size()));
    show_prompt(screen, prompt_for(session, *input, nullptr));
    EXPECT_EQ(console.screen, "\x1b[7m--Leaf--(90%)\x1b[0m");
    reader.close();
}

// The text test looks at the first 128 bytes: 7-bit text and UTF-8 pass,
// other bytes over 127 refuse the file with its message.
TEST(OpenInputFile, TextTest) {
    struct Case {
        const char* name;
        std::string content;
        bool accepted;
    };
    const std::string ascii127(127, 'a');
    const Case cases[] = {
        {"plain text", "hello\n", true},
        {"empty", "", true},
        {"UTF-8", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x99\x82\n", true},
        {"a character cut off by the 128th byte", ascii127 + "\xe2\x80\x94\n", true},
        {"high bytes after the first 128", std::string(128, 'a') + "\xff\xfe\n", true},
        {"Latin-1", "caf\xe9\n", false},
        {"a lead byte without its continuation", "\xc3x\n", false},
        {"a stray continuation byte", "a\x80" "b\n", false},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\xff", 10), false},
    };
    for (const Case& c : cases) {
        TempFile file(c.content);
        const std::string& name = file.path();
        FakeConsole console;
        ConsoleGuard guard(console);
        Session& session = guard.session();
        auto input = std::make_unique<Input>();
        bool formfeed_start = false;
        EXPECT_EQ(open_input_file(session, name.c_str(), *input, formfeed_start), c.accepted)
            << c.name;
        session.screen.out.flush();
        EXPECT_EQ(console.screen,
                  c.accepted ? "" : "\n******** " + name + ": Not a text file ********\n\n")
            << c.name;
        EXPECT_EQ(input->reader.is_open(), c.accepted) << c.name;
        input->reader.close();
    }
}

// The first screenful of the first file holds the page length's lines, and
// the prompt follows them.
TEST(FileSequence, TheFirstScreenfulIsThePageLength) {
    std::string text;  // 230 bytes
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
    TempFile file(text);
    const char* names[] = {file.path().c_str()};
    const struct {
        int16_t page_lines;
        const char* percent;  // of the file read when the prompt is drawn
    } cases[] = {{1, "3"}, {5, "15"}, {23, "75"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page_lines);
        FakeConsole console;
        ConsoleGuard guard(console);
        Session& session = guard.session();
        session.pages.page_lines = c.page_lines;
        session.files.names = names;
        session.files.count = 1;
        auto piped = std::make_unique<Input>();
        auto input = std::make_unique<Input>();
        console.type("q");
        EXPECT_EQ(run_file_sequence(session, *piped, *input).kind, Outcome::Kind::quit);
        session.screen.out.flush();
        std::string shown;
        for (int i = 0; i < c.page_lines; ++i) shown += "line " + std::to_string(i) + "\n";
        EXPECT_EQ(console.screen, shown + "\x1b[7m--Leaf--(" + c.percent + "%)\x1b[0m");
        EXPECT_TRUE(console.keys.empty());
        input->reader.close();
    }
}

// Each named file is introduced by a banner when there are two or more.
TEST(FileSequence, BannersWithTwoOrMoreFiles) {
    TempFile one("one\n"), two("two\n"), three("three\n");
    const TempFile* files[] = {&one, &two, &three};
    const char* names[] = {one.path().c_str(), two.path().c_str(), three.path().c_str()};
    const struct {
        int16_t count;
        bool banners;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        FakeConsole console;
        ConsoleGuard guard(console);
        Session& session = guard.session();
        // Copied, so that no key is read between the files.
        session.output_redirected = true;
        session.files.names = names;
        session.files.count = c.count;
        auto piped = std::make_unique<Input>();
        auto input = std::make_unique<Input>();
        const Outcome outcome = run_file_sequence(session, *piped, *input);
        EXPECT_EQ(outcome.kind, Outcome::Kind::show);
        EXPECT_EQ(outcome.lines, 0);
        std::string expected;
        for (int i = 0; i < c.count; ++i) {
            if (c.banners) expected += "::::::::::::::\n" + files[i]->path() + "\n::::::::::::::\n";
            expected += files[i]->contents();
        }
        EXPECT_EQ(console.screen, expected);
        EXPECT_EQ(session.input_failed, false);
    }
}

}  // namespace
}  // namespace leaf
