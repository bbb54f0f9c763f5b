#pragma once
// Result codes of the FPGA device layer. 0 is success; the layer's own failures are
// negative; a positive result is a system error number or a shell's raw wait status.

namespace FpgaZOR {

enum FpgaResult : int {
    FPGA_SUCCESS = 0,
    FPGA_ERR_EMPTY_FILE_NAME = -36,  // no bitstream file name given
    FPGA_ERR_OPEN_DEVICE = -70,      // the card's node cannot be opened read-write
    FPGA_ERR_EXCEPTION = -71,        // a standard exception; descriptors closed, buffers freed
    FPGA_ERR_PIPE = -73,             // the command pipe cannot be opened
    FPGA_ERR_NO_DEVICE = -74,        // no card node exists
    FPGA_ERR_DRIVER_LOADED = -75,    // card nodes already exist: the module is loaded
    FPGA_ERR_FILE_EXTENSION = -76,   // the text after the last dot is not "gbs"
    FPGA_ERR_OPEN_FILE = -77,        // the bitstream file cannot be opened or read
    FPGA_ERR_INCOMPATIBLE = -78,     // the bitstream does not fit the card, or its check failed
    FPGA_ERR_FILE_SIZE = -79,        // the bitstream is empty, shorter than its header or too large
    FPGA_ERR_BAD_MAGIC = -80,        // the header magic is wrong or the header is incomplete
    FPGA_ERR_NO_ERRNO = -81,         // a request failed without giving an error number
    FPGA_ERR_FME_READ = -82,         // an FME register read for the compatibility check failed
    FPGA_ERR_COLLECT = -83,          // a standard exception while collecting command output
};

}  // namespace FpgaZOR
