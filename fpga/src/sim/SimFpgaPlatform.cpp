/*
 * Simulates the FPGA driver and its cards for the device layer. The constructor maps an anonymous
 * shared region holding a robust, process-shared mutex, the driver flag and each card's load,
 * program and temperature-anchor state, so that forked processes see one set of cards. runCommand
 * switches the driver flag and lists nodes, openDevice turns /dev/fpgaN into descriptor kFdBase +
 * N, and request checks the descriptor and the driver before cardRequest answers. Answers come
 * from the fixed card record or from the shared state. Temperature is never stored as a current
 * value: each change re-anchors it, and reads extrapolate from the anchor toward the level the
 * load sets.
 */
#include "sim/SimFpgaPlatform.h"

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "FpgaCommands.h"
#include "FpgaRequests.h"
#include "sim/SimFpgaSetting.h"

namespace FpgaZOR {

namespace {

const char* const kNodePrefix = "/dev/fpga";
// Statuses are in wait-status form, with the exit code shifted left by 8, like the raw status the
// real runner returns.
constexpr int kStatusFailed = 1 << 8;        // exit code 1
constexpr int kStatusListingEmpty = 2 << 8;  // ls finds no match
constexpr int kStatusUnknownCommand = 127 << 8;
// Descriptors of simulated nodes, far above any real one.
constexpr int kFdBase = 1 << 24;
// The load elements of the full-power level; telemetry scales with their sum.
constexpr double kFullLoadSum = 2000 + 1500 + 1000;

// The default clock, in seconds as a double, so a subtraction gives elapsed time directly.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sets errno and returns -1, the way open and ioctl report failure, so callers handle both
// platforms alike.
int fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

// Built by placement new inside the shared mapping, so it holds only plain values that every
// forked process reads as the same bytes.
struct SimFpgaPlatform::SharedState {
    pthread_mutex_t lock;
    int driverLoaded;
    // Indexed like m_setup.cards; slots past the setup's card count stay zeroed and unused.
    struct Card {
        uint32_t load[3];
        int programmed;
        uint64_t programmedLength;
        double anchorTemp;  // temperature at anchorTime, from which it moves toward its target
        double anchorTime;
    } cards[kSimFpgaMaxCards];
};

namespace {

// Holds the process-shared lock; a load process killed while holding it leaves it usable.
class StateLock {
public:
    // A robust mutex returns EOWNERDEAD when its holder died; marking it consistent lets later
    // lockers keep using it after this unlock.
    explicit StateLock(pthread_mutex_t* lock) : m_lock(lock) {
        if (pthread_mutex_lock(m_lock) == EOWNERDEAD) pthread_mutex_consistent(m_lock);
    }
    ~StateLock() { pthread_mutex_unlock(m_lock); }

private:
    pthread_mutex_t* m_lock;
};

}  // namespace

SimFpgaPlatform::SimFpgaPlatform(const SimFpgaSetup& setup, Clock clock)
    : m_setup(setup), m_clock(clock ? std::move(clock) : Clock(monotonicSeconds)), m_state(nullptr) {
    // The shared array has exactly kSimFpgaMaxCards slots, so any cards past that are dropped.
    if (m_setup.cards.size() > kSimFpgaMaxCards) m_setup.cards.resize(kSimFpgaMaxCards);
    void* memory =
        mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        m_setup.cards.clear();  // no memory for the cards: a server without cards
        m_setup.driverPresent = false;
        return;
    }
    // Value-initialisation zeroes every card: not programmed, loads at zero, driver flag clear
    // until set below.
    m_state = new (memory) SharedState{};
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Process-shared so the forked processes can use the mutex inside the mapping; robust so a
    // holder's death does not block them forever.
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&m_state->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    m_state->driverLoaded = m_setup.driverLoaded;
    // Each card is anchored at its idle temperature now, so it reads idle until a program or load
    // request re-anchors it.
    const double now = m_clock();
    for (size_t i = 0; i < m_setup.cards.size(); ++i) {
        m_state->cards[i].anchorTemp = m_setup.cards[i].idleTemp;
        m_state->cards[i].anchorTime = now;
    }
}

SimFpgaPlatform::~SimFpgaPlatform() {
    if (!m_state) return;
    pthread_mutex_destroy(&m_state->lock);
    munmap(m_state, sizeof(SharedState));
}

bool SimFpgaPlatform::driverLoaded() const {
    if (!m_state) return false;
    StateLock hold(&m_state->lock);
    return m_state->driverLoaded != 0;
}

bool SimFpgaPlatform::programmed(unsigned card) const {
    // No null check on m_state is needed here: a failed mapping cleared the card list, so every
    // index fails this bound first.
    if (card >= m_setup.cards.size()) return false;
    StateLock hold(&m_state->lock);
    return m_state->cards[card].programmed != 0;
}

uint64_t SimFpgaPlatform::programmedLength(unsigned card) const {
    if (card >= m_setup.cards.size()) return 0;
    StateLock hold(&m_state->lock);
    return m_state->cards[card].programmedLength;
}

bool SimFpgaPlatform::loadElements(unsigned card, uint32_t out[3]) const {
    if (card >= m_setup.cards.size()) return false;
    StateLock hold(&m_state->lock);
    std::copy(m_state->cards[card].load, m_state->cards[card].load + 3, out);
    return true;
}

int SimFpgaPlatform::runCommand(const std::string& command, std::vector<std::string>* lines) {
    // Without shared state there is no driver: the listing reports no match and every other
    // command fails.
    if (!m_state) return command == kListNodes ? kStatusListingEmpty : kStatusFailed;
    StateLock hold(&m_state->lock);
    if (command == kListNodes) {
        if (!m_state->driverLoaded || m_setup.cards.empty()) return kStatusListingEmpty;
        for (size_t i = 0; i < m_setup.cards.size(); ++i)
            lines->push_back(kNodePrefix + std::to_string(i) + "\n");
        return 0;
    }
    if (command == kInsertModule) {
        if (!m_setup.driverPresent || m_state->driverLoaded) return kStatusFailed;
        m_state->driverLoaded = 1;
        return 0;
    }
    if (command == kRemoveModule) {
        if (!m_state->driverLoaded) return kStatusFailed;
        m_state->driverLoaded = 0;
        return 0;
    }
    // Any other command gets status 127, the shell's code for a command not found.
    return kStatusUnknownCommand;
}

int SimFpgaPlatform::openDevice(const std::string& path) {
    const std::string prefix = kNodePrefix;
    // driverLoaded() takes the lock itself, so it runs here before any lock is held; the mutex is
    // not recursive.
    if (!driverLoaded() || path.compare(0, prefix.size(), prefix) != 0) return fail(ENOENT);
    const std::string number = path.substr(prefix.size());
    // Only one digit is accepted: /dev/fpga3 opens card 3, while /dev/fpga or /dev/fpga10 gives
    // ENOENT.
    if (number.empty() || number.size() > 1 || number.find_first_not_of("0123456789") != std::string::npos)
        return fail(ENOENT);
    const unsigned card = static_cast<unsigned>(number[0] - '0');
    if (card >= m_setup.cards.size()) return fail(ENOENT);
    // The descriptor encodes the card index, so no table of open nodes is kept and closing has
    // nothing to do.
    return kFdBase + static_cast<int>(card);
}

void SimFpgaPlatform::closeDevice(int) {}

int SimFpgaPlatform::request(int fd, unsigned long number, void* payload) {
    // A real descriptor such as 5 gives a negative index and fails with EBADF.
    const int card = fd - kFdBase;
    if (card < 0 || static_cast<size_t>(card) >= m_setup.cards.size()) return fail(EBADF);
    if (!driverLoaded()) return fail(ENODEV);  // the module went away under an open node
    return cardRequest(static_cast<unsigned>(card), number, payload);
}

int SimFpgaPlatform::cardRequest(unsigned card, unsigned long number, void* payload) {
    const SimFpgaCard& desc = m_setup.cards[card];
    switch (number) {
    // Device info and FME registers come from the fixed card record and take no lock.
    case FPGA_IOCTL_DEVINFO:
        std::memcpy(static_cast<fpga_devinfo_t*>(payload)->words, desc.info, sizeof desc.info);
        return 0;
    case FPGA_IOCTL_FME_CSR: {
        auto* csr = static_cast<fpga_fme_csr_t*>(payload);
        if (csr->offset == FME_REG_HEADER)
            csr->value = desc.fmeHeader;
        else if (csr->offset == FME_REG_INTERFACE_ID_L)
            csr->value = desc.interfaceId[0];
        else if (csr->offset == FME_REG_INTERFACE_ID_H)
            csr->value = desc.interfaceId[1];
        else
            return fail(EINVAL);
        return 0;
    }
    case FPGA_IOCTL_PROGRAM: {
        const auto* image = static_cast<const fpga_program_t*>(payload);
        // A refusing card fails before any state changes, so its earlier program and loads stay.
        if (desc.refusesBitstream) return fail(EIO);
        StateLock hold(&m_state->lock);
        SharedState::Card& state = m_state->cards[card];
        const double now = m_clock();
        // The temperature is captured under the old loads before they are cleared, so the curve
        // stays continuous across programming.
        state.anchorTemp = temperatureNow(card, now);
        state.anchorTime = now;
        state.programmed = 1;  // a fresh bitstream starts with its load elements at zero
        state.programmedLength = image->length;
        std::fill(state.load, state.load + 3, 0u);
        return 0;
    }
    case FPGA_IOCTL_LOAD_ELEMENTS: {
        const auto* load = static_cast<const fpga_load_elements_t*>(payload);
        // The values are stored even in an unprogrammed card, where loadShare ignores them; a
        // later program request resets them to zero.
        const uint32_t values[3] = {load->a, load->b, load->c};
        applyLoad(card, values);
        return 0;
    }
    case FPGA_IOCTL_TELEMETRY: {
        auto* reading = static_cast<fpga_telemetry_t*>(payload);
        readTelemetry(card, &reading->power, &reading->temperature);
        return 0;
    }
    default: return fail(ENOTTY);
    }
}

// Share of full power the card draws: the load elements act only in a programmed card.
double SimFpgaPlatform::loadShare(unsigned card) const {
    // Reads the shared state without locking; every caller already holds the state lock.
    const SharedState::Card& state = m_state->cards[card];
    if (!state.programmed) return 0.0;
    const double sum = static_cast<double>(state.load[0]) + state.load[1] + state.load[2];
    // E.g. loads 1000, 500 and 750 sum to 2250, half of 4500, giving 0.5; larger sums are capped
    // at 1.
    return std::min(1.0, sum / kFullLoadSum);
}

// With the default card (idle 38, full 71, 20 s) at share 1 from 38, after 20 s: 71 − 33·e^−1 ≈
// 58.9 degrees.
double SimFpgaPlatform::temperatureNow(unsigned card, double now) const {
    const SimFpgaCard& desc = m_setup.cards[card];
    const SharedState::Card& state = m_state->cards[card];
    const double target =
        desc.idleTemp + (static_cast<double>(desc.fullTemp) - desc.idleTemp) * loadShare(card);
    // A clock reading before the anchor counts as no time passed, so the exponent never goes above
    // zero.
    const double elapsed = std::max(0.0, now - state.anchorTime);
    // A non-positive time constant becomes tiny, so the card reaches its target at once instead of
    // dividing by zero.
    const double tau = desc.timeConstant > 0 ? desc.timeConstant : 1e-9;
    return target + (state.anchorTemp - target) * std::exp(-elapsed / tau);
}

// Re-anchors at the current temperature before replacing the loads, so the new target acts only
// from now on.
void SimFpgaPlatform::applyLoad(unsigned card, const uint32_t load[3]) {
    StateLock hold(&m_state->lock);
    const double now = m_clock();
    SharedState::Card& state = m_state->cards[card];
    state.anchorTemp = temperatureNow(card, now);
    state.anchorTime = now;
    std::copy(load, load + 3, state.load);
}

// Power follows the load share at once while temperature lags; e.g. share 0.5 on the default card
// gives 22 + 44·0.5 = 44 W, rounded to whole units.
void SimFpgaPlatform::readTelemetry(unsigned card, uint64_t* power, uint64_t* temperature) {
    StateLock hold(&m_state->lock);
    const SimFpgaCard& desc = m_setup.cards[card];
    const double watts =
        desc.idlePower + (static_cast<double>(desc.fullPower) - desc.idlePower) * loadShare(card);
    *power = static_cast<uint64_t>(std::lround(watts));
    *temperature = static_cast<uint64_t>(std::lround(temperatureNow(card, m_clock())));
}

}  // namespace FpgaZOR
