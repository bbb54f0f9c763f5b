#pragma once
// The start word the peak-power kernels wait at: one 32-bit word in a shared anonymous
// mapping, readable and writable (never executable), made before the first launch so
// that every workload process forked afterwards sees the same word. map() points the
// kernels' pmax_sync at it; unmap() puts back what pmax_sync held before.
#include <cstdint>

class StartWord {
public:
    StartWord() = default;
    ~StartWord() { unmap(); }
    StartWord(const StartWord&) = delete;
    StartWord& operator=(const StartWord&) = delete;

    // True when mapped (also when it already was); errno tells why not.
    bool map();
    void unmap();
    bool mapped() const { return m_word != nullptr; }

    // Stored atomically: the kernels read it from other processes at any moment.
    void set(int32_t value);
    int32_t get() const;

private:
    int32_t* m_word = nullptr;
    volatile int32_t* m_previous = nullptr;
};
