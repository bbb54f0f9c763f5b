/*
 * Implements the FPGA layer on an IFpgaPlatform. Listing card nodes and inserting or removing the
 * module go through runCommand, and every card operation goes through deviceRequest. Results
 * follow FpgaResults: negative for the layer's own failures, otherwise the raw request result or
 * the request's errno. ProgramAFU reads the bitstream through one descriptor and checks its
 * 20-byte header with IsGBSCompatible, which reads FME registers through GetFmeCSR. Only after
 * that does it read the body and pass the body's address and length to the driver.
 */
#include "FpgaZORImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <streambuf>
#include <utility>

#include "FpgaCommands.h"
#include "FpgaRequests.h"

namespace FpgaZOR {

namespace {

// A failed request without an error number must not read as success.
int failureCode(int error) { return error > 0 ? error : FPGA_ERR_NO_ERRNO; }

// Takes at most 8 bytes, least significant first: raw[bytes-1] is shifted in first, so bytes 01 02
// 03 04 give 0x04030201. A short read returns false before *value is touched.
bool readLittleEndian(std::istream& in, unsigned bytes, uint64_t* value) {
    unsigned char raw[8];
    if (!in.read(reinterpret_cast<char*>(raw), bytes)) return false;
    *value = 0;
    for (unsigned i = bytes; i-- > 0;) *value = (*value << 8) | raw[i];
    return true;
}

// With no dot the whole name is compared, so a file named just gbs passes. The comparison is
// case-sensitive, so a.GBS fails.
bool hasBitstreamExtension(const std::string& file) {
    const auto dot = file.rfind('.');
    return (dot == std::string::npos ? file : file.substr(dot + 1)) == "gbs";
}

// Closes its descriptor on scope exit, so every return and exception in ProgramAFU releases the
// file. A negative value from a failed open is held but never closed, and deleted copying rules
// out a double close.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Loops over partial reads and retries on EINTR. An end of file before size bytes (n == 0) or any
// other error gives false, and a size of zero returns true without reading.
bool readWhole(int fd, char* into, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Bytes already read from the file, as the binary input stream the header check reads.
class BytesStream : private std::streambuf, public std::istream {
public:
    // The get area points straight at the caller's buffer, which must outlive the stream. The
    // streambuf base is listed first, so it is constructed before istream is handed it.
    BytesStream(char* bytes, size_t size) : std::istream(static_cast<std::streambuf*>(this)) {
        setg(bytes, bytes, bytes + size);
    }
};

}  // namespace

FpgaZORImpl::FpgaZORImpl() : m_platform(IFpgaPlatform::createInstance()) {}

FpgaZORImpl::FpgaZORImpl(std::shared_ptr<IFpgaPlatform> platform) : m_platform(std::move(platform)) {}

// An empty list stands for no node, whether ls found none or failed.
std::vector<std::string> FpgaZORImpl::listDevices() {
    std::vector<std::string> lines;
    m_platform->runCommand(kListNodes, &lines);  // only the lines matter, not the status
    return lines;
}

bool FpgaZORImpl::deviceRequest(const std::string& path, unsigned long number, void* payload, int* result,
                                int* error) {
    const int fd = m_platform->openDevice(path);
    if (fd < 0) return false;
    errno = 0;  // a stale number must not pass for this request's
    *result = m_platform->request(fd, number, payload);
    *error = errno;  // before close can change it
    m_platform->closeDevice(fd);
    return true;
}

// A nonzero insmod wait status passes through unchanged. The nodes are listed again because a zero
// status alone does not show that a card appeared.
int FpgaZORImpl::LoadDriver() {
    if (!listDevices().empty()) return FPGA_ERR_DRIVER_LOADED;
    std::vector<std::string> ignored;
    const int status = m_platform->runCommand(kInsertModule, &ignored);
    if (status != 0) return status;
    return listDevices().empty() ? FPGA_ERR_NO_DEVICE : FPGA_SUCCESS;
}

int FpgaZORImpl::UnloadDriver() {
    std::vector<std::string> ignored;
    return m_platform->runCommand(kRemoveModule, &ignored);
}

// *count and *devices are set before any request, so the array is the caller's to delete on a
// failure return too. The value returned is the last request's raw result.
int FpgaZORImpl::GetFPGADevices(FPGA_DEVINFO** devices, int* count) {
    try {
        const std::vector<std::string> lines = listDevices();
        if (lines.empty()) return FPGA_ERR_NO_DEVICE;
        *count = static_cast<int>(lines.size());
        *devices = new FPGA_DEVINFO[lines.size()];
        int result = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string path = lines[i];
            // Only a trailing newline kept by fgets is expected; pop_back drops the last
            // character. A line that is then empty leaves its record default, with an empty path
            // that the other operations treat as a no-op.
            if (path.find('\n') != std::string::npos) path.pop_back();
            if (path.empty()) continue;
            FPGA_DEVINFO& record = (*devices)[i];
            record.devicePath = path;
            fpga_devinfo_t payload{};
            int error = 0;
            if (!deviceRequest(path, FPGA_IOCTL_DEVINFO, &payload, &result, &error))
                return FPGA_ERR_OPEN_DEVICE;
            if (result < 0) return failureCode(error);
            std::memcpy(record.info, payload.words, sizeof record.info);
        }
        return result;
    } catch (const std::exception&) {
        return FPGA_ERR_EXCEPTION;
    }
}

int FpgaZORImpl::ReadZORData(const FPGA_DEVINFO& device, FPGA_ZORDATA** data) {
    // A record without a path gives success and leaves *data unset.
    if (device.devicePath.empty()) return FPGA_SUCCESS;
    try {
        fpga_telemetry_t payload{};
        int result = 0;
        int error = 0;
        if (!deviceRequest(device.devicePath, FPGA_IOCTL_TELEMETRY, &payload, &result, &error))
            return FPGA_ERR_OPEN_DEVICE;
        if (result < 0) return failureCode(error);
        // Allocated only after the request succeeds, so no failure path leaves a record to free.
        FPGA_ZORDATA* reading = new FPGA_ZORDATA;
        reading->temperature = payload.temperature;
        reading->power = payload.power;
        *data = reading;
        return result;
    } catch (const std::exception&) {
        return FPGA_ERR_EXCEPTION;
    }
}

int FpgaZORImpl::ProgramAFU(const FPGA_DEVINFO& device, const std::string& file) {
    if (file.empty()) return FPGA_ERR_EMPTY_FILE_NAME;
    if (!hasBitstreamExtension(file)) return FPGA_ERR_FILE_EXTENSION;
    try {
        // Never blocks on a FIFO and never follows a link: only a regular file is a bitstream.
        // One that group or others may write could have been swapped by anyone; what is
        // checked and sent is read from this one descriptor.
        const Descriptor in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (in.fd() < 0 || ::fstat(in.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
            (st.st_mode & (S_IWGRP | S_IWOTH)))
            return FPGA_ERR_OPEN_FILE;
        // A file that cannot hold its header has no body to send, and one beyond the
        // 32-bit size the driver takes would be sent truncated.
        if (st.st_size < GBS_HEADER_SIZE || st.st_size > INT_MAX) return FPGA_ERR_FILE_SIZE;
        // The header is checked before the body takes any memory: a large file that is no
        // bitstream costs 20 bytes, not its size.
        char header[GBS_HEADER_SIZE];
        if (!readWhole(in.fd(), header, GBS_HEADER_SIZE)) return FPGA_ERR_OPEN_FILE;
        BytesStream headerStream(header, GBS_HEADER_SIZE);
        // Any non-positive answer, including a bad magic or a failed FME read, ends here before
        // the body is allocated.
        if (IsGBSCompatible(device, headerStream) <= 0) return FPGA_ERR_INCOMPATIBLE;
        // The size lies in [20, INT_MAX] here, so the subtraction cannot wrap.
        std::vector<char> body(static_cast<size_t>(st.st_size - GBS_HEADER_SIZE));
        if (!readWhole(in.fd(), body.data(), body.size()))
            return FPGA_ERR_OPEN_FILE;  // the file shrank since its size was taken
        // An empty path is checked only after the file has passed every check, so file errors are
        // still reported for such a record.
        if (device.devicePath.empty()) return FPGA_SUCCESS;
        return programBody(device.devicePath, body);
    } catch (const std::exception&) {
        return FPGA_ERR_EXCEPTION;
    }
}

int FpgaZORImpl::programBody(const std::string& path, const std::vector<char>& body) {
    fpga_program_t payload{};
    // The driver reads the body from this address, so body must stay alive until the request
    // returns; it is the caller's local, so it does.
    payload.address = reinterpret_cast<uint64_t>(body.data());
    payload.length = body.size();
    int result = 0;
    int error = 0;
    if (!deviceRequest(path, FPGA_IOCTL_PROGRAM, &payload, &result, &error)) return FPGA_ERR_OPEN_DEVICE;
    return result < 0 ? failureCode(error) : result;
}

int FpgaZORImpl::IsGBSCompatible(const FPGA_DEVINFO& device, std::istream& file) {
    uint64_t magic = 0;
    uint64_t firstId = 0;
    uint64_t secondId = 0;
    if (!readLittleEndian(file, 4, &magic) || magic != GBS_MAGIC) return FPGA_ERR_BAD_MAGIC;
    if (!readLittleEndian(file, 8, &firstId) || !readLittleEndian(file, 8, &secondId))
        return FPGA_ERR_BAD_MAGIC;
    const uint64_t offsets[] = {FME_REG_HEADER, FME_REG_INTERFACE_ID_L, FME_REG_INTERFACE_ID_H};
    uint64_t values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (GetFmeCSR(device, offsets[i], &values[i]) != 0) return FPGA_ERR_FME_READ;
    // Both identifiers must equal the two interface-id registers; the value read from
    // FME_REG_HEADER takes no part.
    return (firstId == values[1] && secondId == values[2]) ? 1 : 0;
}

int FpgaZORImpl::ApplyLoadElements(const FPGA_DEVINFO& device, unsigned a, unsigned b, unsigned c) {
    if (device.devicePath.empty()) return FPGA_SUCCESS;
    fpga_load_elements_t payload{a, b, c};
    int result = 0;
    int error = 0;
    if (!deviceRequest(device.devicePath, FPGA_IOCTL_LOAD_ELEMENTS, &payload, &result, &error))
        return FPGA_ERR_OPEN_DEVICE;
    // A negative result is returned raw here rather than mapped through failureCode.
    return result;
}

int FpgaZORImpl::GetFmeCSR(const FPGA_DEVINFO& device, uint64_t offset, uint64_t* value) {
    if (device.devicePath.empty()) return FPGA_SUCCESS;
    fpga_fme_csr_t payload{offset, 0};
    int result = 0;
    int error = 0;
    if (!deviceRequest(device.devicePath, FPGA_IOCTL_FME_CSR, &payload, &result, &error))
        return FPGA_ERR_OPEN_DEVICE;
    // Any nonzero result counts as failure. *value is written only on success, and an empty path
    // returns success with *value left as it was.
    if (result != 0) return failureCode(error);
    *value = payload.value;
    return FPGA_SUCCESS;
}

}  // namespace FpgaZOR
