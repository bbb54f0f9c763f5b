/*
 * Routes the DIMM driver's vendor ioctl and the sysfs and device root directories either to a
 * replacement set by tests or to the build's door. One shared Overrides record, guarded by its
 * mutex, holds the replacements. Each accessor copies its value under the lock and uses it after
 * releasing the lock. An empty function or an empty root falls back to the door.
 */
#include "nvdimm_platform.h"

#include <mutex>

namespace nvdimm {

namespace {

struct Overrides {
    std::mutex lock;
    IoctlFn ioctl;
    std::string sysfsRoot;
    std::string devRoot;
};

// A function-local static is built on first use, so it is ready even for calls made during other
// static initialisation.
Overrides& overrides() {
    static Overrides o;
    return o;
}

}  // namespace

int ioctl(int fd, unsigned long request, void* arg) {
    IoctlFn fn;
    {
        std::lock_guard<std::mutex> guard(overrides().lock);
        fn = overrides().ioctl;
    }
    // The call runs outside the lock, so a replacement that itself calls setIoctl cannot deadlock.
    return fn ? fn(fd, request, arg) : platformIoctl(fd, request, arg);
}

void setIoctl(IoctlFn fn) {
    std::lock_guard<std::mutex> guard(overrides().lock);
    overrides().ioctl = std::move(fn);
}

void setRoots(const std::string& sysfsRoot, const std::string& devRoot) {
    std::lock_guard<std::mutex> guard(overrides().lock);
    overrides().sysfsRoot = sysfsRoot;
    overrides().devRoot = devRoot;
}

std::string handlePath(unsigned n) {
    std::string root;
    {
        std::lock_guard<std::mutex> guard(overrides().lock);
        root = overrides().sysfsRoot;
    }
    if (root.empty()) root = platformSysfsRoot();
    // Nothing is inserted after the root, so it must end in '/': root "/tmp/s/" and n = 3 give
    // "/tmp/s/nmem3/nfit/handle".
    return root + "nmem" + std::to_string(n) + "/nfit/handle";
}

std::string devicePath(unsigned n) {
    std::string root;
    {
        std::lock_guard<std::mutex> guard(overrides().lock);
        root = overrides().devRoot;
    }
    if (root.empty()) root = platformDevRoot();
    return root + "nmem" + std::to_string(n);
}

}  // namespace nvdimm
