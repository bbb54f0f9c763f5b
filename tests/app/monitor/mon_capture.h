#pragma once
// A front end whose monitor channel writes a log the test reads back: CSV (commas kept)
// or text, and the console when asked.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixture_root.h"
#include "monplan.h"
#include "zorcli.h"

class MonCapture {
public:
    explicit MonCapture(bool csv = true) {
        cli.logEnabled = true;
        cli.csvEnabled = csv;
        cli.logDir = tmp.path();
        cli.logName = "r";
        cli.emptyCell = "-";
        EXPECT_EQ(cli.createLogDir(), 0);
        EXPECT_EQ(cli.createLogFiles(), 0);
    }
    // Everything the monitor log holds so far (the log is written unbuffered).
    std::string log() { return readFile(tmp / (cli.csvEnabled ? "r_zormon.csv" : "r_zormon.txt")); }

    FixtureRoot tmp;
    ZORCli cli;
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The cells of a CSV line (each written with its trailing comma).
inline std::vector<std::string> csvCells(const std::string& line) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
        cells.push_back(line.substr(start, comma + 1 - start));
        start = comma + 1;
    }
    return cells;
}

// Where a column sits in a line of the plan, or -1 (narrow plan or the wide group given).
inline int cellIndex(const MonPlan& plan, int column, size_t group = 0) {
    int index = 0;
    for (const MonPlanCell& cell : plan.lead()) {
        if (cell.column == column) return index;
        ++index;
    }
    for (size_t g = 0; g < plan.groups().size(); ++g)
        for (const MonPlanCell& cell : plan.groups()[g].cells) {
            if (g == group && cell.column == column) return index;
            ++index;
        }
    return -1;
}
