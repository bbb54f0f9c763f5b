#include "cpuid.h"

#include <cstring>

namespace CPUID {

int vendorOf(const char* text12) {
    static const struct {
        const char* text;
        Vendor code;
    } kVendors[] = {
        {AMD_VENDORID, VENDOR_AMD},
        {AMD_OLD_VENDORID, VENDOR_AMD},
        {VARNO_VENDORID, VENDOR_VARNO},
    };
    for (const auto& v : kVendors)
        if (memcmp(text12, v.text, 12) == 0) return v.code;
    return VENDOR_UNKNOWN;
}

int vendor() {
    VendorID id;
    cpuid(&id);
    // The text runs through EBX, EDX, ECX, each word lowest byte first.
    char text[13];
    memcpy(text, &id.ebx, 4);
    memcpy(text + 4, &id.edx, 4);
    memcpy(text + 8, &id.ecx, 4);
    text[12] = '\0';
    return vendorOf(text);
}

}  // namespace CPUID
