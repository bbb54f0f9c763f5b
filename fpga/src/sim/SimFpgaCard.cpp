/*
 * Builds the default simulated card record that the setting parser and the profile mapping start
 * from; only device-info word 2 differs between cards, set to the index.
 */
#include "sim/SimFpgaCard.h"

namespace FpgaZOR {

SimFpgaCard defaultSimFpgaCard(unsigned index) {
    SimFpgaCard card{};
    const uint32_t info[5] = {0x00000001, 0x00020100, index, 0x0000A5C0, 0x00000001};
    for (int i = 0; i < 5; ++i) card.info[i] = info[i];
    card.fmeHeader = 0x4000000010000000ull;
    card.interfaceId[0] = 0x7A6F7200F0A10001ull;
    card.interfaceId[1] = 0x7A6F7200F0A10002ull;
    card.idlePower = 22;
    card.fullPower = 66;
    card.idleTemp = 38;
    card.fullTemp = 71;
    card.timeConstant = 20.0;
    card.refusesBitstream = false;
    return card;
}

}  // namespace FpgaZOR
