// The persistent-memory DIMM block of the memory section: what the DIMM's firmware
// reports about itself, from six mailbox commands on its device node.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "memutil.h"
#include "nvdimm_format.h"
#include "nvdimmctl.h"
#include "report_format.h"
#include "zorcli.h"

std::string ZORCli::decodeNVdimmDevice(unsigned id) { return report::nvdimmDeviceName(id); }

std::string ZORCli::decodeNVdimmSpeed(unsigned code) { return report::nvdimmSpeedName(code); }

namespace {

// Sends one command; only a reply that came back fills the report's record.
template <class Record>
void ask(CNvdimmCtl& ctl, uint8_t (CNvdimmCtl::*command)(mb_handle_t*, Record*), mb_handle_t* handle,
         Record* target) {
    Record reply{};
    if ((ctl.*command)(handle, &reply) == 0) *target = reply;
}

}  // namespace

void ZORCli::showNVdimmInfo(MEMUtil* util, int mc, int ch, int slot) {
    const MemSlot& dimm = util->mem()->getMemMC()[size_t(mc)].channels[size_t(ch)].slots[size_t(slot)];
    logZORMsg(report::valueLine("", "_______________________ NVDIMM Info: _______________________"));

    // The path is opened as given and printed only as a value.
    int fd = open(dimm.devicePath.c_str(), O_RDWR | O_DSYNC | O_CLOEXEC);
    if (fd < 0) {
        if (debugMode) printf("cannot open pmem device %s\n", dimm.devicePath.c_str());
        return;
    }
    CNvdimmCtl ctl;
    mb_handle_t handle{fd};
    report::NvdimmReplies replies;
    ask(ctl, &CNvdimmCtl::NV_GetIdentifyInfo, &handle, &replies.identify);
    ask(ctl, &CNvdimmCtl::NV_GetFeatureConfigPolicy, &handle, &replies.featurePolicy);
    ask(ctl, &CNvdimmCtl::NV_GetNVLXIoInitInfo, &handle, &replies.ioInit);
    ask(ctl, &CNvdimmCtl::NV_GetDimmPartitionInfo, &handle, &replies.partition);
    ask(ctl, &CNvdimmCtl::NV_GetPowerMgmtPolicy, &handle, &replies.powerPolicy);
    ask(ctl, &CNvdimmCtl::NV_GetDeviceCharacter, &handle, &replies.character);
    for (const std::string& text : report::nvdimmBlockTexts(replies)) logZORMsg(report::valueLine("", text));
    close(fd);
    logZORMsg("\n");
}
