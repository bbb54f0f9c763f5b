#include "workload.h"

CWorkload::CWorkload() = default;

CWorkload::~CWorkload() { m_pids.clear(); }
