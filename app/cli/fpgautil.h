#pragma once
// The FPGA service of the program: loads the driver module, keeps the cards found at
// start-up, reads their telemetry, programs the load bitstream, starts and stops their
// load, and reports every outcome on standard output.
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "IFpgaZOR.h"

class FPGAUtil {
public:
    using LayerFactory = std::function<std::shared_ptr<FpgaZOR::IFpgaZOR>()>;

    FPGAUtil();  // the device layer on the build's platform, messages to standard output
    FPGAUtil(LayerFactory factory, std::ostream& out);

    // 0 when the module is loaded, now or before; the layer's code otherwise.
    int LoadDriver();
    void UnloadDriver();
    // Fills devices once, at start-up.
    void InitFPGA();
    // Both outputs are 0 unless the reading succeeds.
    int GetZORData(int card, unsigned& temperature, unsigned& power);
    // These three return 0 once a card is present, whatever the operation gave.
    int StartGBS(int card, unsigned a, unsigned b, unsigned c);
    // The same with its messages written to out (a forked worker's own buffer).
    int StartGBS(int card, unsigned a, unsigned b, unsigned c, std::ostream& out);
    int StopGBS(int card);
    int LoadGBS(int card, const std::string& file);

    // Load elements per power level; row = (100 - level) / 10, levels 100 down to 50.
    static const unsigned m_fpgaPwrlvl[6][3];

    std::vector<FpgaZOR::FPGA_DEVINFO> devices;

private:
    bool validCard(int card, std::ostream& out);
    // Prints "FPGA_<card><text>" to out, runs the operation on the card, which prints its
    // outcome and the line end; 0, or -1 when the index is bad or no card is present now.
    int runOnCard(int card, const char* text, std::ostream& out,
                  const std::function<void(FpgaZOR::IFpgaZOR&, const FpgaZOR::FPGA_DEVINFO&)>& operation);

    LayerFactory m_factory;
    std::ostream* m_out;
};
