/*
 * Replaces the hidapi and libudev C functions with a fake driven by the FakeHidapi singleton, so
 * backend tests run without hardware. Tests add FakeHidDevice entries by path, hid_enumerate lists
 * them, and hid_open_path hands out handles that name a path. Every write and read looks the
 * device up again by that path, so after an unplug, later I/O fails. Writes are logged and may
 * queue replies through a respond callback, and reads pop that queue. Hotplug events travel
 * through a nonblocking pipe: uevent writes one byte, and the udev monitor's fd and receive call
 * read it.
 */
#include "fakehidapi.h"

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <unistd.h>

using servoprog::testing::Bytes;
using servoprog::testing::FakeHidapi;
using servoprog::testing::FakeHidDevice;

/// An open handle: the path it was opened on and its last error, as hid_error() tells it.
struct hid_device_ {
    // The device is looked up by this path on every call instead of being held by pointer, since
    // unplug erases entries from the devices vector.
    std::string path;
    std::wstring error;
    // hid_close sets this instead of freeing the handle, so any later use of the handle is counted
    // as a misuse.
    bool closed = false;
};

namespace {

wchar_t* copyWide(const std::wstring& text) {
    // calloc leaves the extra element zero, which terminates the string; hid_free_enumeration
    // releases it with free.
    auto* out = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    std::wmemcpy(out, text.c_str(), text.size());
    return out;
}

/// Closed handles stay allocated until reset, so a use after close is seen, not undefined.
std::vector<hid_device*>& handles() {
    static std::vector<hid_device*> all;
    return all;
}

bool usable(hid_device* dev) {
    if (!dev || dev->closed) {
        // Every call on a null or closed handle is counted and refused instead of touching the
        // handle.
        ++FakeHidapi::instance().misuses;
        return false;
    }
    return true;
}

// Dummies that stand for libudev's objects; only their addresses are handed out.
char udevContext;
char udevMonitor;
char udevDevice;

} // namespace

namespace servoprog::testing {

FakeHidapi& FakeHidapi::instance() {
    static FakeHidapi fake;
    return fake;
}

void FakeHidapi::reset() {
    // Handles, closed or not, are freed only here.
    for (hid_device* dev : handles())
        delete dev;
    handles().clear();
    // Both pipe ends are closed here because the reassignment below replaces the whole object,
    // descriptors included.
    for (int& fd : eventPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    *this = FakeHidapi();
}

FakeHidDevice& FakeHidapi::add(const std::string& path, std::uint16_t vendorId,
                               std::uint16_t productId, const std::wstring& product,
                               const std::wstring& serial, bool twice) {
    FakeHidDevice device;
    device.path = path;
    device.vendorId = vendorId;
    device.productId = productId;
    device.product = product;
    device.serial = serial;
    devices.push_back(device);
    // A path listed here is returned twice by hid_enumerate, which lets tests feed the backend
    // duplicate entries.
    if (twice)
        listedTwice.push_back(path);
    // The reference points into the devices vector and is good only until the next add or unplug
    // changes that vector.
    return devices.back();
}

FakeHidDevice* FakeHidapi::find(const std::string& path) {
    for (FakeHidDevice& d : devices)
        if (d.path == path)
            return &d;
    return nullptr;
}

void FakeHidapi::unplug(const std::string& path) {
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const FakeHidDevice& d) { return d.path == path; }),
                  devices.end());
}

void FakeHidapi::uevent() {
    if (eventPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(eventPipe[1], &byte, 1);
    }
}

} // namespace servoprog::testing

// ------------------------------------------------------------------------------ hidapi

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                  unsigned short product_id) {
    FakeHidapi& fake = FakeHidapi::instance();
    ++fake.enumerations;
    hid_device_info* head = nullptr;
    // Appending through the tail pointer keeps the list in the order of devices.
    hid_device_info** tail = &head;
    auto list = [&](const FakeHidDevice& d) {
        // A zero id matches any device, as in hidapi.
        if ((vendor_id && vendor_id != d.vendorId) || (product_id && product_id != d.productId))
            return;
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(d.path.c_str());
        info->vendor_id = d.vendorId;
        info->product_id = d.productId;
        info->serial_number = copyWide(d.serial);
        info->product_string = copyWide(d.product);
        // The string is empty but still allocated, so callers and hid_free_enumeration get a
        // non-null pointer.
        info->manufacturer_string = copyWide(L"");
        *tail = info;
        tail = &info->next;
    };
    for (const FakeHidDevice& d : fake.devices) {
        list(d);
        // The duplicate entry follows directly after the first one.
        if (std::count(fake.listedTwice.begin(), fake.listedTwice.end(), d.path))
            list(d);
    }
    return head;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->product_string);
        std::free(devs->manufacturer_string);
        std::free(devs);
        devs = next;
    }
}

hid_device* HID_API_EXPORT HID_API_CALL hid_open_path(const char* path) {
    FakeHidapi& fake = FakeHidapi::instance();
    // The count comes before the lookup, so failed opens are counted too.
    ++fake.opens;
    const FakeHidDevice* d = fake.find(path);
    if (!d) {
        // Failures are reported through errno and a null handle, since no handle exists to carry
        // an error string.
        errno = ENOENT;
        return nullptr;
    }
    if (d->openErrno != 0) {
        errno = d->openErrno;
        return nullptr;
    }
    auto* dev = new hid_device_;
    dev->path = path;
    handles().push_back(dev);
    return dev;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (!usable(dev))
        return;
    ++FakeHidapi::instance().closes;
    dev->closed = true;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data,
                                          size_t length) {
    if (!usable(dev))
        return -1;
    FakeHidapi& fake = FakeHidapi::instance();
    const Bytes report(data, data + length);
    // The write is logged before the device is looked up, so a write to an unplugged device still
    // appears in writes.
    fake.writes.push_back({dev->path, report});
    FakeHidDevice* d = fake.find(dev->path);
    if (!d) {
        dev->error = L"No such device";
        return -1;
    }
    // failingWrites counts down, failing that many writes in a row with a broken-pipe error.
    if (d->failingWrites > 0) {
        --d->failingWrites;
        dev->error = L"Broken pipe";
        return -1;
    }
    // A reply from respond is queued and handed out by a later hid_read_timeout.
    if (d->respond)
        if (std::optional<Bytes> answer = d->respond(report))
            d->inputs.push_back(*answer);
    return static_cast<int>(length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data,
                                                 size_t length, int milliseconds) {
    if (!usable(dev))
        return -1;
    FakeHidapi& fake = FakeHidapi::instance();
    // Every timeout is recorded, zero-timeout polls included.
    fake.readTimeouts.push_back(milliseconds);
    FakeHidDevice* d = fake.find(dev->path);
    // Only a read with a nonzero timeout triggers the unplug, so a zero-timeout poll leaves the
    // device in place.
    if (d && d->unplugDuringRead && milliseconds != 0) {
        fake.unplug(dev->path);
        d = nullptr;
    }
    if (!d) {
        dev->error = L"No such device";
        return -1;
    }
    // An empty queue returns 0, hidapi's result for a timeout, at once and without waiting.
    if (d->inputs.empty())
        return 0;
    const Bytes report = d->inputs.front();
    d->inputs.pop_front();
    // A report longer than the caller's buffer is cut to the buffer's size.
    const std::size_t n = std::min(report.size(), length);
    std::memcpy(data, report.data(), n);
    return static_cast<int>(n);
}

const wchar_t* HID_API_EXPORT HID_API_CALL hid_error(hid_device* dev) {
    if (!dev)
        return L"no handle";
    return dev->error.c_str();
}

// ------------------------------------------------------------------------------ libudev

struct udev* udev_new(void) {
    // With udevPresent off, udev_new fails as it would on a system without udev.
    return FakeHidapi::instance().udevPresent ? reinterpret_cast<struct udev*>(&udevContext)
                                              : nullptr;
}

// The unref functions free nothing, since the objects they receive are static dummies.
struct udev* udev_unref(struct udev*) {
    return nullptr;
}

struct udev_monitor* udev_monitor_new_from_netlink(struct udev*, const char* name) {
    FakeHidapi& fake = FakeHidapi::instance();
    // The nonblocking pipe stands in for the netlink socket, and any name but "udev" makes the
    // call fail.
    if (std::strcmp(name, "udev") != 0 || ::pipe2(fake.eventPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return nullptr;
    return reinterpret_cast<struct udev_monitor*>(&udevMonitor);
}

int udev_monitor_filter_add_match_subsystem_devtype(struct udev_monitor*, const char* subsystem,
                                                    const char*) {
    // The backend only cares for hidraw nodes.
    return std::strcmp(subsystem, "hidraw") == 0 ? 0 : -EINVAL;
}

int udev_monitor_enable_receiving(struct udev_monitor*) {
    return 0;
}

int udev_monitor_get_fd(struct udev_monitor*) {
    return FakeHidapi::instance().eventPipe[0];
}

struct udev_device* udev_monitor_receive_device(struct udev_monitor*) {
    char byte = 0;
    // Because the pipe is nonblocking, an empty pipe makes the read fail, and the call returns
    // null instead of blocking.
    if (::read(FakeHidapi::instance().eventPipe[0], &byte, 1) != 1)
        return nullptr;
    return reinterpret_cast<struct udev_device*>(&udevDevice);
}

struct udev_device* udev_device_unref(struct udev_device*) {
    return nullptr;
}

struct udev_monitor* udev_monitor_unref(struct udev_monitor*) {
    return nullptr;
}

} // extern "C"
