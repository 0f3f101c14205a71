// The long session: thousands of commands over piped input and several
// files (paging, skipping, redraws, moves between files, the line number,
// help, shell commands, searches), typed one at a time as a user would, in a
// 25x80 terminal.
//
// Under valgrind the session must end with no memory error and no leak, and
// the heap still in use at the end must be the same after a long session as
// after a short one. Run natively, the open descriptors must be the same
// late in the session as early in it, and the address space no larger than
// what the allocator may keep in store beyond it.
#include "harness.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

const std::vector<std::string> file_names = {"alpha.txt", "bravo.log", "charlie", "delta.md"};

// Lines of many shapes: short, folded, tabbed, with carriage returns, an
// occasional form feed (which ends a screenful).
std::string file_text(int which) {
    std::mt19937 random(static_cast<uint32_t>(100 + which));
    std::string text;
    for (int i = 1; i <= 2000; ++i) {
        text += file_names[static_cast<size_t>(which)] + " line " + std::to_string(i);
        switch (random() % 8) {
        case 0: text += std::string(random() % 300, 'w'); break;
        case 1: text += "\tcol\t\ttabs"; break;
        case 2: text += "\r"; break;
        case 3: if (random() % 20 == 0) text += "\f"; break;
        default: break;
        }
        text += "\n";
    }
    return text;
}

std::string piped_text() {
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "piped line " + std::to_string(i) + "\n";
    return text;
}

// One cycle of the session: a dozen commands drawn from everything leaf
// offers, then back to the first file. Moves forward are small enough that
// no cycle reaches the end of the last file (2000 lines), which would end
// leaf; ":n" always carries a count, since without one it quits in the last
// file.
std::vector<std::string> cycle(std::mt19937& random) {
    static const std::vector<std::string> paging = {
        " ", "z", "7z", "23z", keys::enter, "3" + keys::enter, "d", keys::ctrl_d, "5d",
        "11d", "s", "4s", "f", "2f", "=", keys::ctrl_l, "'", ".", "x", keys::up,
        keys::page_down, keys::f1, "12 ",
    };
    static const std::vector<std::string> others = {
        ":f", "1:n", "2:n", ":p", "2:p", ":x", "h", "!", ":!",
    };
    std::vector<std::string> steps;
    for (int i = 0; i < 12; ++i) {
        unsigned pick = random() % 10;
        if (pick < 6) {
            steps.push_back(paging[random() % paging.size()]);
        } else if (pick < 9) {
            std::string command = others[random() % others.size()];
            steps.push_back(command);
            // A shell command: the line to run, with the file name and the
            // previous command substituted now and then.
            if (command == "!" || command == ":!") {
                static const std::vector<std::string> lines = {
                    "echo soak", "true", "echo % and !", "printf 'a\\tb\\n'", "exit 3",
                };
                steps.push_back(lines[random() % lines.size()] + keys::enter);
            }
        } else {
            // None of them leads far: they match early lines, every line or
            // nothing (the search then stays where it was).
            static const std::vector<std::string> patterns = {
                "line [1-9]$", "w*x", "^piped line 1", "\\(ta\\)b\\1", "no such text", "",
                "[", "\\(",
            };
            if (random() % 3 == 0) {
                steps.push_back("n");
            } else {
                steps.push_back("/");
                steps.push_back(patterns[random() % patterns.size()] + keys::enter);
            }
        }
    }
    steps.push_back("9:p");
    steps.push_back(" ");
    return steps;
}

// The last shell command and the last pattern are kept, each as long as it
// is (up to its limit), and so is the matcher the rows were last drawn with:
// every look at what leaf holds comes after the same ones, so that what it
// holds can only differ if something grew.
void settle(Harness& h) {
    for (const std::string& step : {std::string("!"), "echo soak" + keys::enter, std::string("/"),
                                    "no such text" + keys::enter, std::string(" ")}) {
        h.wait_for_key_read();
        h.send(step);
    }
    h.wait_for_key_read();
}

#ifndef VALGRIND_BINARY
#define VALGRIND_BINARY "/usr/bin/valgrind"
#endif
constexpr const char* valgrind_binary = VALGRIND_BINARY;

struct Session {
    int cycles = 0;
    std::vector<std::string> valgrind;  // valgrind's options, or empty for a native run
    int checkpoint_cycle = -1;          // native: sample the process after this cycle
};

struct ProcessSample {
    int open_fds = 0;
    int64_t vm_size_kb = 0;
};

ProcessSample sample(pid_t pid) {
    ProcessSample s;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(d))
            if (entry->d_name[0] != '.') ++s.open_fds;
        ::closedir(d);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) s.vm_size_kb = std::stoll(line.substr(7));
    return s;
}

struct SessionResult {
    std::string written;  // everything leaf wrote
    std::string valgrind_log;
    std::vector<ProcessSample> samples;  // at the checkpoint, then at the end
    int commands = 0;
};

SessionResult run_session(const Session& session) {
    SessionResult result;
    Harness h;
    for (size_t i = 0; i < file_names.size(); ++i)
        h.write_file(file_names[i], file_text(static_cast<int>(i)));
    Launch launch{std::vector<std::string>(file_names)};
    if (!session.valgrind.empty()) {
        std::vector<std::string> args = session.valgrind;
        args.push_back("--log-file=" + h.path("valgrind.log"));
        args.push_back(leaf_binary);
        args.insert(args.end(), file_names.begin(), file_names.end());
        launch = Launch{args};
        launch.with_program(valgrind_binary);
    }
    launch.with_stdin(piped_text())
        .with_env("COMSPEC", "/bin/sh")
        .with_env("LIBPATH", std::string(source_dir) + "/");
    // valgrind starts slowly and runs leaf many times slower.
    h.set_timeout(std::chrono::seconds(120));
    h.start(launch);
    h.wait_for_key_read();

    std::mt19937 random(2024);
    for (int c = 0; c < session.cycles; ++c) {
        for (const std::string& step : cycle(random)) {
            if (auto ended = h.wait_for_key_read_or_exit()) {
                ADD_FAILURE() << "leaf ended (" << *ended << ") in cycle " << c << " before \""
                              << escape_bytes(step) << "\"\n"
                              << h.screen_text();
                return result;
            }
            h.send(step);
            ++result.commands;
        }
        if (c == session.checkpoint_cycle) {
            settle(h);
            result.samples.push_back(sample(h.pid()));
        }
    }
    settle(h);
    if (session.checkpoint_cycle >= 0) result.samples.push_back(sample(h.pid()));
    EXPECT_TRUE(h.modes().pager_modes()) << h.modes();
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
    if (!session.valgrind.empty()) result.valgrind_log = h.read_file("valgrind.log");
    result.written = h.written();
    return result;
}

// A figure of valgrind's summary, such as "definitely lost" or "in use at
// exit"; nullopt when the log does not have it.
std::optional<int64_t> bytes_in_log(const std::string& log, const std::string& label) {
    std::smatch found;
    std::regex line(label + ": ([0-9,]+) bytes");
    if (!std::regex_search(log, found, line)) return std::nullopt;
    std::string digits;
    for (char c : found[1].str())
        if (c != ',') digits += c;
    return std::stoll(digits);
}

// A long session went through every kind of command: leaf's reports of each.
void expect_every_kind(const SessionResult& run) {
    for (const char* sign : {"...Skipping to file", "...Skipping back to file", "...skipping",
                             "\" line ", "Pattern not found", "missing ]", "!echo soak\nsoak\n",
                             "------------------------", "leaf commands. N is an optional count"})
        EXPECT_NE(run.written.find(sign), std::string::npos) << "the session never showed " << sign;
}

const std::vector<std::string> memcheck = {
    "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=all",
    "--errors-for-leak-kinds=definite,indirect,possible", "--track-fds=no", "--num-callers=30",
};

TEST(LongSession, NoMemoryErrorNoLeakNoGrowthUnderValgrind) {
    SessionResult short_run = run_session({10, memcheck});
    SessionResult long_run = run_session({600, memcheck});
    ASSERT_FALSE(HasFailure());
    EXPECT_GT(long_run.commands, 8000);
    expect_every_kind(long_run);

    for (const SessionResult* run : {&short_run, &long_run}) {
        const std::string& log = run->valgrind_log;
        SCOPED_TRACE(std::to_string(run->commands) + " commands; valgrind said:\n" + log);
        ASSERT_NE(log.find("ERROR SUMMARY:"), std::string::npos) << "valgrind did not finish";
        EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos);
        ASSERT_TRUE(bytes_in_log(log, "in use at exit"));
        for (const char* kind : {"definitely lost", "indirectly lost", "possibly lost"})
            EXPECT_EQ(bytes_in_log(log, kind).value_or(0), 0) << kind;
    }
    EXPECT_EQ(bytes_in_log(long_run.valgrind_log, "in use at exit"),
              bytes_in_log(short_run.valgrind_log, "in use at exit"))
        << "the heap grew with the length of the session";
}

TEST(LongSession, DescriptorsAndAddressSpaceStayTheSame) {
    SessionResult run = run_session({300, {}, 20});
    expect_every_kind(run);
    ASSERT_EQ(run.samples.size(), 2u);
    EXPECT_EQ(run.samples[1].open_fds, run.samples[0].open_fds) << "descriptors leaked";
    // The allocator keeps some of what is freed for the next request (up to
    // its trim threshold, which rises after a large block is given back) and
    // maps a large block afresh or from that store as its thresholds stand:
    // the address space moves by a step of that size, once; what the heap
    // holds is measured to the byte under valgrind. A leak of a mapping, a
    // thread or a buffer per command passes this slack within the session.
    constexpr int64_t allocator_slack_kb = 2048;
    EXPECT_LE(run.samples[1].vm_size_kb, run.samples[0].vm_size_kb + allocator_slack_kb)
        << "the address space grew";
}

}  // namespace
}  // namespace leaf::e2e
