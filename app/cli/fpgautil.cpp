/*
 * Wraps a device layer that m_factory makes anew on each call, so no layer object is held between
 * operations. InitFPGA copies the cards listed at start-up into devices, and every card index is a
 * position in that list. The per-card operations go through runOnCard. It checks the index, asks
 * the layer again whether any card is present now, prints the "FPGA_<card>" prefix and then hands
 * the recorded device to the operation, which prints its own outcome. Messages go to m_out, or to
 * the stream passed to the second StartGBS.
 */
#include "fpgautil.h"

#include <utility>

#include "FpgaZORImpl.h"

using FpgaZOR::FPGA_DEVINFO;
using FpgaZOR::FPGA_ZORDATA;
using FpgaZOR::IFpgaZOR;

// Worked row: level 70 gives (100 - 70) / 10 = 3, so {1190, 900, 600}; level 100 gives row 0.
const unsigned FPGAUtil::m_fpgaPwrlvl[6][3] = {
    // clang-format off
    {2000, 1500, 1000}, {1660, 1245, 830}, {1400, 1050, 700},
    {1190, 900, 600},   {1015, 760, 510},  {795, 590, 390},
    // clang-format on
};

// The default factory builds a fresh FpgaZORImpl on every call, and messages go to std::cout.
FPGAUtil::FPGAUtil()
    : FPGAUtil([] { return std::shared_ptr<IFpgaZOR>(std::make_shared<FpgaZOR::FpgaZORImpl>()); },
               std::cout) {}

FPGAUtil::FPGAUtil(LayerFactory factory, std::ostream& out) : m_factory(std::move(factory)), m_out(&out) {}

int FPGAUtil::LoadDriver() {
    const int result = m_factory()->LoadDriver();
    if (result == FpgaZOR::FPGA_SUCCESS) {
        *m_out << "\nLoaded FPGA driver successfully." << std::endl;
        return 0;
    }
    // A driver that is already loaded counts as success, so a second start-up does not fail here.
    if (result == FpgaZOR::FPGA_ERR_DRIVER_LOADED) {
        *m_out << "\nFPGA driver already loaded." << std::endl;
        return 0;
    }
    *m_out << "\nUnable to load FPGA driver: error[" << result << "]." << std::endl;
    return result;
}

void FPGAUtil::UnloadDriver() {
    m_factory()->UnloadDriver();
    *m_out << "Unloaded FPGA driver successfully." << std::endl;
}

void FPGAUtil::InitFPGA() {
    FPGA_DEVINFO* found = nullptr;
    int count = 0;
    const int result = m_factory()->GetFPGADevices(&found, &count);
    // The array the layer hands back is owned here and freed with delete[] on every return path.
    // The elements are copied into devices at the end, before it goes.
    const std::unique_ptr<FPGA_DEVINFO[]> owned(found);
    if (result != 0) {
        *m_out << "Failed to detect FPGA devices [" << result << "]." << std::endl;
        return;
    }
    if (count <= 0) {
        *m_out << "No FPGA device found." << std::endl;
        return;
    }
    devices.insert(devices.end(), found, found + count);
}

bool FPGAUtil::validCard(int card, std::ostream& out) {
    // The sign test comes before the cast, so a negative card cannot wrap to a huge size_t and
    // pass.
    if (card >= 0 && static_cast<size_t>(card) < devices.size()) return true;
    out << "Invalid FPGA device " << card << "." << std::endl;
    return false;
}

int FPGAUtil::GetZORData(int card, unsigned& temperature, unsigned& power) {
    // Both outputs are zeroed first, so every failure path leaves them at 0.
    temperature = 0;
    power = 0;
    if (!validCard(card, *m_out)) return -1;
    FPGA_ZORDATA* reading = nullptr;
    const int result = m_factory()->ReadZORData(devices[card], &reading);
    // The reading is freed on every path, and a null reading fails even when the layer returns 0.
    const std::unique_ptr<FPGA_ZORDATA> owned(reading);
    if (result != 0 || !reading) {
        *m_out << "Failed getting FPGA data." << std::endl;
        return -1;
    }
    temperature = static_cast<unsigned>(reading->temperature);
    power = static_cast<unsigned>(reading->power);
    return 0;
}

int FPGAUtil::runOnCard(int card, const char* text, std::ostream& out,
                        const std::function<void(IFpgaZOR&, const FPGA_DEVINFO&)>& operation) {
    if (!validCard(card, out)) return -1;
    const std::shared_ptr<IFpgaZOR> layer = m_factory();
    // Only a presence test: the card addressed is the one recorded at start-up.
    FPGA_DEVINFO* found = nullptr;
    int count = 0;
    const int listed = layer->GetFPGADevices(&found, &count);
    // The fresh list is only counted and freed at once; the operation still gets devices[card]
    // from start-up.
    delete[] found;
    if (listed != 0 || count <= 0) {
        out << "No FPGA device found." << std::endl;
        return -1;
    }
    // The prefix is flushed so it is on the stream before the operation writes its outcome after
    // it.
    out << "FPGA_" << card << text << std::flush;
    operation(*layer, devices[card]);
    return 0;
}

int FPGAUtil::StartGBS(int card, unsigned a, unsigned b, unsigned c) {
    return StartGBS(card, a, b, c, *m_out);
}

int FPGAUtil::StartGBS(int card, unsigned a, unsigned b, unsigned c, std::ostream& out) {
    // a, b and c are captured by reference; that is sound because runOnCard calls the lambda
    // before it returns.
    return runOnCard(card, ": Running GBS... ", out, [&](IFpgaZOR& layer, const FPGA_DEVINFO& device) {
        const int result = layer.ApplyLoadElements(device, a, b, c);
        if (result != 0) out << " FAILED [" << result << "].";
        out << std::endl;
    });
}

int FPGAUtil::StopGBS(int card) {
    return runOnCard(card, ": Stopping GBS... ", *m_out, [&](IFpgaZOR& layer, const FPGA_DEVINFO& device) {
        // Stopping is applying zero load elements to the card.
        const int result = layer.ApplyLoadElements(device, 0, 0, 0);
        if (result != 0)
            *m_out << " FAILED [" << result << "]";
        else
            *m_out << "SUCCESS";
        *m_out << std::endl;
    });
}

int FPGAUtil::LoadGBS(int card, const std::string& file) {
    return runOnCard(card, ": Loading GBS... ", *m_out, [&](IFpgaZOR& layer, const FPGA_DEVINFO& device) {
        const int result = layer.ProgramAFU(device, file);
        if (result != 0)
            *m_out << "->FAILED [" << result << "].";
        else
            *m_out << "->SUCCESS.";
        *m_out << std::endl;
        // This runs whether or not ProgramAFU succeeded.
        layer.ApplyLoadElements(device, 0, 0, 0);  // a freshly programmed card starts idle
    });
}
