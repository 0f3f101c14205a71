// What drawing the last pattern's matches costs the rows of a screenful:
// show_lines over the same text with a pattern and without, its output
// thrown away, for texts of plain words, coloured lines and overstruck
// manual pages, and for a pattern that marks many places and one that marks
// few. Built and run by bench/rows.sh:
//
//   rows_bench [ROUNDS]   (standard output is where the rows go: /dev/null)
//
// Prints a table on standard error: the median time a row takes without and
// with the pattern, and their ratio, against the target of 1.10.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "input/reader.h"
#include "pattern/compiler.h"
#include "pattern/program.h"
#include "platform/system.h"
#include "screen/matches.h"
#include "screen/screen.h"
#include "screen/screenful.h"

namespace {

constexpr int rows_per_run = 20000;
constexpr double target = 1.10;

// Lines of 20 to 100 characters of words, the same on every run.
std::string words_text(int lines, const char* colour_on, const char* colour_off, bool overstrike) {
    static const char* const words[] = {"the",    "pager", "shows",  "a",     "line", "of",
                                        "text",   "and",   "waits",  "for",   "keys", "search",
                                        "window", "rows",  "column", "match", "byte", "screen"};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0x7fff;
    };
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const size_t length = 20 + next() % 81;
        std::string line;
        while (line.size() < length) {
            const std::string word = words[next() % (sizeof words / sizeof words[0])];
            if (!line.empty()) line += ' ';
            if (overstrike && next() % 4 == 0) {
                for (char c : word) line += std::string(1, c) + "\b" + c;
            } else if (colour_on && next() % 3 == 0) {
                line += std::string(colour_on) + word + colour_off;
            } else {
                line += word;
            }
        }
        text += line + "\n";
    }
    return text;
}

struct Text {
    const char* name;
    std::string bytes;
};

struct Pattern {
    const char* name;
    const char* text;
};

// Seconds to show rows_per_run rows of the file from its start.
double time_rows(const std::string& path, const leaf::Program* pattern) {
    auto reader = std::make_unique<leaf::Reader>();
    const int fd = leaf::open_read(path.c_str());
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    reader->begin(fd);
    auto screen = std::make_unique<leaf::Screen>();
    screen->out.set_block(false);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<leaf::RowMatches> matches;
    if (pattern) matches = std::make_unique<leaf::RowMatches>(pattern);
    leaf::show_lines(*reader, *screen, rows_per_run, matches.get());
    screen->out.flush();
    const auto end = std::chrono::steady_clock::now();
    reader->close();
    return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) | 1 : 21;
    const std::vector<Text> texts = {
        {"words", words_text(rows_per_run + 100, nullptr, nullptr, false)},
        {"coloured words", words_text(rows_per_run + 100, "\x1b[1;32m", "\x1b[m", false)},
        {"overstruck words", words_text(rows_per_run + 100, nullptr, nullptr, true)},
    };
    const std::vector<Pattern> patterns = {
        {"every a", "a"},
        {"the word match", "match"},
        {"a class, s[a-z]*", "s[a-z]*"},
    };
    const char* dir = std::getenv("TMPDIR");
    std::fprintf(stderr, "%d rows a run, median of %d runs; rows written to standard output\n\n",
                 rows_per_run, rounds);
    std::fprintf(stderr, "| text | pattern | without | with | ratio | holds (<= %.2f) |\n", target);
    std::fprintf(stderr, "|---|---|---|---|---|---|\n");
    bool all_hold = true;
    for (const Text& text : texts) {
        const std::string path = std::string(dir ? dir : "/tmp") + "/leaf-rows-bench.txt";
        std::ofstream(path, std::ios::binary) << text.bytes;
        for (const Pattern& p : patterns) {
            leaf::Program program;
            if (const char* message =
                    leaf::compile_pattern(reinterpret_cast<const uint8_t*>(p.text), program)) {
                std::fprintf(stderr, "%s: %s\n", p.text, message);
                return 2;
            }
            std::vector<double> plain;
            std::vector<double> marked;
            time_rows(path, nullptr);  // the page cache
            for (int i = 0; i < rounds; ++i) {
                // Alternated, so that neither has the warmer caches.
                if (i % 2) {
                    plain.push_back(time_rows(path, nullptr));
                    marked.push_back(time_rows(path, &program));
                } else {
                    marked.push_back(time_rows(path, &program));
                    plain.push_back(time_rows(path, nullptr));
                }
            }
            const double without = median(plain) / rows_per_run * 1e9;
            const double with = median(marked) / rows_per_run * 1e9;
            const double ratio = with / without;
            all_hold = all_hold && ratio <= target;
            std::fprintf(stderr, "| %s | %s | %.0f ns/row | %.0f ns/row | %.3f | %s |\n", text.name,
                         p.name, without, with, ratio, ratio <= target ? "yes" : "NO");
        }
        std::remove(path.c_str());
    }
    return all_hold ? 0 : 1;
}
