// Opening a named file: what open_input_file records of a file past 4 GiB,
// and the prompt's percentage once the input is read near its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "pager/file_sequence.h"
#include "input/input_stream.h"
#include "screen/display_line.h"
#include "screen/output.h"
#include "screen/prompt_line.h"
#include "startup/pager_state.h"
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
    InputStream stream;
    bool formfeed_start = true;
    ASSERT_TRUE(open_input_file(name.c_str(), stream, formfeed_start));
    EXPECT_FALSE(formfeed_start);
    EXPECT_EQ(state.input_size, 5 * gib);

    // Where a skip through the zeros would arrive.
    seek_input(stream, {text_at, 0});
    int16_t length = 0;
    EXPECT_EQ(read_display_line(stream, length), 5);
    EXPECT_EQ(read_display_line(stream, length), 6);
    EXPECT_EQ(state.read_offset, text_at + static_cast<int64_t>(text.size()));
    show_prompt(nullptr);
    EXPECT_EQ(console.screen, "\x1b[7m--Leaf--(90%)\x1b[0m");
    stream.close();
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
        InputStream stream;
        bool formfeed_start = false;
        EXPECT_EQ(open_input_file(name.c_str(), stream, formfeed_start), c.accepted) << c.name;
        flush_output();
        EXPECT_EQ(console.screen,
                  c.accepted ? "" : "\n******** " + name + ": Not a text file ********\n\n")
            << c.name;
        EXPECT_EQ(stream.is_open(), c.accepted) << c.name;
        stream.close();
    }
}

}  // namespace
}  // namespace leaf
