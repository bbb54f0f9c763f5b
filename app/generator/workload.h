#pragma once
// The load generator's record of its workload processes: their ids in launch order.
// Destroying the record signals nothing; the generator's kill operation stops them.
#include <vector>

class CWorkload {
public:
    CWorkload();
    ~CWorkload();

    const std::vector<int>& processIds() const { return m_pids; }

private:
    std::vector<int> m_pids;
};
