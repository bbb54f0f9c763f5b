#pragma once
// Runs the option parser of a fresh settings object on a command line, then opens the logs
// of an accepted one as a run does (its server held), and keeps what it wrote to standard
// output.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zorcli.h"

struct ParseRun {
    std::unique_ptr<ZORCli> cli = std::make_unique<ZORCli>();
    int rc = 0;
    std::string out;
};

inline ParseRun parseArgs(const std::vector<std::string>& args) {
    ParseRun run;
    std::vector<std::string> words = {"zor"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    run.rc = run.cli->parseCmdLine(static_cast<int>(words.size()), argv.data());
    if (run.rc == 0 && !run.cli->systemInfoOnly) run.rc = run.cli->startLogs();
    run.out = testing::internal::GetCapturedStdout();
    return run;
}
