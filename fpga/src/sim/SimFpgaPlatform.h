#pragma once
// Simulated FPGA cards and their driver module behind the FPGA device layer: the fixed
// module commands, the card nodes and the five driver requests, with the driver's
// failures. The cards' state sits in shared memory, so that the load processes forked
// after construction and the process that samples the cards see the same cards.
#include <functional>

#include "IFpgaPlatform.h"
#include "sim/SimFpgaCard.h"

namespace FpgaZOR {

class SimFpgaPlatform : public IFpgaPlatform {
public:
    using Clock = std::function<double()>;  // seconds, monotonic

    explicit SimFpgaPlatform(const SimFpgaSetup& setup, Clock clock = Clock());
    ~SimFpgaPlatform() override;
    SimFpgaPlatform(const SimFpgaPlatform&) = delete;
    SimFpgaPlatform& operator=(const SimFpgaPlatform&) = delete;

    int runCommand(const std::string& command, std::vector<std::string>* lines) override;
    int openDevice(const std::string& path) override;
    int request(int fd, unsigned long number, void* payload) override;
    void closeDevice(int fd) override;

    // What the cards hold, for tests.
    bool driverLoaded() const;
    bool programmed(unsigned card) const;
    uint64_t programmedLength(unsigned card) const;
    // The card's three load elements; false for a card the setup does not have.
    bool loadElements(unsigned card, uint32_t out[3]) const;

    struct SharedState;

private:
    int cardRequest(unsigned card, unsigned long number, void* payload);
    void readTelemetry(unsigned card, uint64_t* power, uint64_t* temperature);
    void applyLoad(unsigned card, const uint32_t load[3]);
    double temperatureNow(unsigned card, double now) const;
    double loadShare(unsigned card) const;

    SimFpgaSetup m_setup;
    Clock m_clock;
    SharedState* m_state;
};

}  // namespace FpgaZOR
