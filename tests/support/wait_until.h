#pragma once
// Bounded waits for a state. What takes milliseconds on an idle machine can take seconds on
// one loaded on every processor, so the bound is generous: only a test that fails waits it
// out, and a test waits for the state it then checks, never for a fixed time.
#include <chrono>
#include <thread>

constexpr std::chrono::milliseconds kStateWait{20000};

// Polls until `holds()` is true or `bound` has passed; whether it holds in the end.
template <class Condition>
bool waitUntil(Condition holds, std::chrono::milliseconds bound = kStateWait) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end) return holds();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
