/*
 * Maps one shared page for the start word and swaps it into pmax_sync, and unmap swaps the old
 * value back. While unmapped, set does nothing and get returns 0.
 */
#include "start_word.h"

#include <sys/mman.h>
#include <unistd.h>

#include "pmax_sync.h"

namespace {
size_t pageSize() { return size_t(sysconf(_SC_PAGESIZE)); }
}  // namespace

bool StartWord::map() {
    if (m_word) return true;
    void* p = mmap(nullptr, pageSize(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    m_word = static_cast<int32_t*>(p);
    // The word is zero before pmax_sync is pointed at it.
    __atomic_store_n(m_word, 0, __ATOMIC_RELEASE);
    m_previous = __atomic_load_n(&pmax_sync, __ATOMIC_ACQUIRE);
    __atomic_store_n(&pmax_sync, m_word, __ATOMIC_RELEASE);
    return true;
}

void StartWord::unmap() {
    if (!m_word) return;
    // pmax_sync is put back before the page goes, so it never points at an unmapped page.
    __atomic_store_n(&pmax_sync, m_previous, __ATOMIC_RELEASE);
    munmap(m_word, pageSize());
    m_word = nullptr;
    m_previous = nullptr;
}

void StartWord::set(int32_t value) {
    if (m_word) __atomic_store_n(m_word, value, __ATOMIC_RELEASE);
}

int32_t StartWord::get() const { return m_word ? __atomic_load_n(m_word, __ATOMIC_ACQUIRE) : 0; }
