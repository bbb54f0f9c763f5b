#include "zorgen.h"

#include <cstdio>

#include "test_catalogue.h"
#include "zorcli.h"

ZORCli* ZORGen::m_zorcli = nullptr;
CWorkload ZORGen::m_workload;
StartWord ZORGen::m_startWord;

ZORGen::ZORGen(ZORCli* cli) {
    m_zorcli = cli;
    m_workload.setModel(cli ? cli->model() : nullptr);
    m_workload.open();
}

ZORGen::~ZORGen() { m_startWord.unmap(); }

int ZORGen::initPmax() {
    if (!m_startWord.map()) {
        perror("pmax init error.");
        return -1;
    }
    return 0;
}

std::string ZORGen::parseCPUTestName(int test) { return cpuTestName(test); }

std::string ZORGen::parseMEMTestName(int test) { return memTestName(test); }

std::string ZORGen::parseCPUPowerLevel(int test, unsigned level) {
    return cpuPowerLevelText(test, level, m_zorcli ? m_zorcli->avx : 0);
}
