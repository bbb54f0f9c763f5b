#pragma once
// The load generator. Its test operations are static members, spread over files named
// zorgen_<topic>.cpp.
struct _WORKLOAD_DATA;

class ZORGen {
public:
    // The memory worker, called in a pinned workload process with the process's own copy
    // of the record; it sweeps its buffer for ever while runFlag is not negative.
    static void MEMTestFunc(_WORKLOAD_DATA* data);
};
