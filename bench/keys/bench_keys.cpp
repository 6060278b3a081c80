// Loose key matching against exact matching, 1,000,000 source keys onto a
// 1,000,000-row table key column, as a realign would match them:
//
//   bench_keys [ROWS]
//
// The table's key column is filled into a merge-table grid (row 0 the title),
// the source keys are held in memory, in shuffled order: 90% table keys (a few
// twice), 10% keys no table row holds. Two kinds of keys: codes (K0000001) and
// 18-digit ID numbers. Three sources of each: every key as in the table; 10%
// of the matched keys changed to look-alikes (blanks at an end, full-width
// characters, the other case, and for ID numbers a leading zero or ".0");
// every matched key changed so.
//
// Each is matched three ways, five rounds in turns: the key alignment's exact
// index (KeyIndex, built from the grid, one lookup per source key); the loose
// matcher with no reading; the loose matcher with every reading. Prints the
// fastest and the median wall-clock and thread-CPU seconds (build and all
// lookups), and the loose matcher's ratio to the exact index.

#include "grid/MergeGrid.h"
#include "merge/KeyAlignment.h"
#include "merge/LooseKeyMatcher.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace vostrel;

namespace {

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Figures {
    std::vector<double> wall;
    std::vector<double> cpu;
    static double fastest(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

/// `key` made to look like itself under one reading, chosen at random.
std::string lookAlike(const std::string& key, bool number, std::mt19937& random) {
    const int kind = std::uniform_int_distribution<int>(0, number ? 4 : 3)(random);
    switch (kind) {
    case 0:
        return key + (random() % 2 ? " " : "\u3000");
    case 1: { // full-width
        std::string wide;
        for (const char c : key) {
            const unsigned code = 0xFEE0u + static_cast<unsigned char>(c);
            wide += static_cast<char>(0xE0 | (code >> 12));
            wide += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            wide += static_cast<char>(0x80 | (code & 0x3F));
        }
        return wide;
    }
    case 2: { // the other case, or for numbers an exponent
        if (number)
            return key + "E0";
        std::string other = key;
        for (char& c : other)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return other;
    }
    case 3:
        return number ? "0" + key : " " + key;
    default:
        return key + ".0";
    }
}

struct Data {
    std::vector<std::string> table;  // row 0 the title
    std::vector<std::string> source; // shuffled
};

Data makeData(int rows, bool numbers, int lookAlikePercent, unsigned seed) {
    std::mt19937 random(seed);
    Data data;
    data.table.reserve(static_cast<std::size_t>(rows));
    data.table.emplace_back("编号");
    char text[32];
    const auto keyOf = [&](char prefix, int i) {
        if (numbers)
            std::snprintf(text, sizeof text, "%c101011990%08d", prefix == 'K' ? '1' : '9', i);
        else
            std::snprintf(text, sizeof text, "%c%07d", prefix, i);
        return std::string(text);
    };
    for (int i = 1; i < rows; ++i)
        data.table.push_back(keyOf('K', i));
    // A few table keys repeated: the first of them is the one matched.
    for (int i = 0; i < rows / 200; ++i)
        data.table[1 + random() % (rows - 1)] = data.table[1 + random() % (rows - 1)];
    for (int i = 1; i < rows; ++i) {
        const unsigned pick = random() % 100;
        std::string key = pick < 10   ? keyOf('U', i)
                          : pick < 15 ? data.table[1 + random() % (rows - 1)]
                                      : data.table[static_cast<std::size_t>(i)];
        if (pick >= 10 && static_cast<int>(random() % 100) < lookAlikePercent)
            key = lookAlike(key, numbers, random);
        data.source.push_back(std::move(key));
    }
    std::shuffle(data.source.begin(), data.source.end(), random);
    return data;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    if (rows < 2) {
        std::fprintf(stderr, "usage: bench_keys [ROWS of at least 2]\n");
        return 2;
    }
    constexpr int kRounds = 5;
    for (const bool numbers : {false, true}) {
        for (const int percent : {0, 10, 100}) {
            const Data data = makeData(rows, numbers, percent, 25u + percent);
            grid::MergeGrid grid;
            grid.setRowCount(rows);
            grid.setColCount(2);
            {
                grid::MergeGrid::BulkUpdate bulk(grid);
                for (int r = 0; r < rows; ++r)
                    grid.setCellText(r, 1, data.table[static_cast<std::size_t>(r)]);
            }
            Figures exact;
            Figures none;
            Figures every;
            long long found[3] = {};
            std::array<long long, merge::kKeyReadingCount> matched{};
            long long collisions = 0;
            for (int round = 0; round < kRounds; ++round) {
                {
                    const auto start = std::chrono::steady_clock::now();
                    const double cpu = threadSeconds();
                    merge::KeyIndex keys;
                    keys.build(grid, 1, merge::ProgressPhase{});
                    long long hits = 0;
                    for (const std::string& key : data.source)
                        hits += keys.firstRow(key) >= 0;
                    exact.cpu.push_back(threadSeconds() - cpu);
                    exact.wall.push_back(
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count());
                    found[0] = hits;
                }
                for (const bool loose : {false, true}) {
                    const auto start = std::chrono::steady_clock::now();
                    const double cpu = threadSeconds();
                    const merge::KeyReadings readings =
                        loose ? merge::KeyReadings::all() : merge::KeyReadings();
                    merge::LooseKeyIndex index(readings, static_cast<std::size_t>(rows));
                    for (int r = 0; r < rows; ++r)
                        index.addTableKey(grid.cellTextView(r, 1));
                    long long hits = 0;
                    std::array<long long, merge::kKeyReadingCount> through{};
                    for (const std::string& key : data.source) {
                        const merge::LooseMatch match = index.match(key);
                        hits += match.row >= 0;
                        if (match.how >= 0)
                            ++through[static_cast<std::size_t>(match.how)];
                    }
                    Figures& figures = loose ? every : none;
                    figures.cpu.push_back(threadSeconds() - cpu);
                    figures.wall.push_back(
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count());
                    found[loose ? 2 : 1] = hits;
                    if (loose) {
                        matched = through;
                        collisions = index.gridCollisions();
                    }
                }
            }
            if (found[0] != found[1]) {
                std::fprintf(stderr,
                             "the loose matcher with no reading found %lld keys, the "
                             "exact index %lld\n",
                             found[1], found[0]);
                return 1;
            }
            std::printf("%s, %d%% look-alikes: %zu source keys onto %d rows; found exactly %lld, "
                        "loosely %lld (blanks %lld, width %lld, case %lld, number %lld), "
                        "grid collisions %lld\n",
                        numbers ? "18-digit ID numbers" : "codes", percent, data.source.size(),
                        rows, found[0], found[2] - found[0], matched[0], matched[1], matched[2],
                        matched[3], collisions);
            const auto line = [&](const char* name, const Figures& f) {
                std::printf("  %-28s fastest %.3f s (CPU %.3f s), median %.3f s (CPU %.3f s), "
                            "ratio to exact (median CPU) %.2f\n",
                            name, Figures::fastest(f.wall), Figures::fastest(f.cpu),
                            Figures::median(f.wall), Figures::median(f.cpu),
                            Figures::median(f.cpu) / Figures::median(exact.cpu));
            };
            line("exact index (KeyIndex)", exact);
            line("loose matcher, no reading", none);
            line("loose matcher, every reading", every);
        }
    }
    return 0;
}
