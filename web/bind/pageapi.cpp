// The page's instance of the module: the devices the page was granted, the one AdapterSession
// over them, the backups in the browser's database and the trace the page offers for download.
// The session decides every byte and every line; this file only hands the page's calls to it
// and its events to the page. Every call comes through the page's one queue, so none starts
// while another waits for the device.

#include "adaptersession.h"
#include "backupnames.h"
#include "coresettings.h"
#include "devicehub.h"
#include "editorapi.h"
#include "paramcodec.h"
#include "reporttrace.h"
#include "webbridge.h"
#include "webdevice.h"

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace servoprog::web {
namespace {

// What the page hears (Module.servoprogPage in the page's session view).
// clang-format off
EM_JS(void, jsLine, (const char* text, int problem), {
    Module.servoprogPage.line(UTF8ToString(text), problem !== 0);
});
EM_JS(void, jsExplained, (const char* text, int severity, const char* hint), {
    Module.servoprogPage.explained(UTF8ToString(text), severity, UTF8ToString(hint));
});
EM_JS(void, jsState, (const char* name, int value), {
    Module.servoprogPage.state(UTF8ToString(name), value);
});
EM_JS(void, jsIdentity, (int field, const char* text), {
    Module.servoprogPage.identity(field, UTF8ToString(text));
});
EM_JS(void, jsTimer, (const char* name, double ms), {
    Module.servoprogPage.timer(UTF8ToString(name), ms);
});
EM_JS(void, jsNotice, (const char* kind, const char* text), {
    Module.servoprogPage.notice(UTF8ToString(kind), UTF8ToString(text));
});
EM_JS(void, jsTraceLine, (const char* line), {
    Module.servoprogPage.traceLine(UTF8ToString(line));
});
EM_JS(int, jsTakeRemoved, (), {
    return Module.servoprogPage.takeRemoved();
});

// The backups' database (IndexedDB) is the page's: names with their place in the order they
// were stored, and the bytes. Its calls are promises; the session waits for them as for the
// device. An answer of null means the database could not be reached.
EM_ASYNC_JS(char*, jsBackupList, (), {
    const list = await Module.servoprogBackups.list();
    const text = list === null ? "\u0001" : JSON.stringify(list);
    return allocateUTF8(text);
});
EM_ASYNC_JS(char*, jsBackupAdd, (const char* name, const std::uint8_t* bytes, int length), {
    const error = await Module.servoprogBackups.add(UTF8ToString(name),
                                                    HEAPU8.slice(bytes, bytes + length));
    if (!error)
        return 0;
    return allocateUTF8(error);
});
EM_ASYNC_JS(int, jsBackupRemove, (const char* name), {
    return (await Module.servoprogBackups.remove(UTF8ToString(name))) ? 1 : 0;
});
// clang-format on

std::string takeHeapText(char* text) {
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

/// The devices the page was granted. Arrivals and removals come from the page's events, one at
/// a time through its queue, so there is nothing pending to take.
class PageHub : public DeviceHub {
public:
    std::vector<HidDevice*> devices() const override {
        std::vector<HidDevice*> list;
        for (const auto& d : m_devices)
            if (!d->gone())
                list.push_back(d.get());
        return list;
    }

    HidDevice* checkOut(std::uint16_t vendorId, std::uint16_t productId) override {
        for (const auto& d : m_devices) {
            if (d->gone() || d->isCheckedOut() || d->vendorId() != vendorId ||
                d->productId() != productId || !d->accessProblem().empty())
                continue;
            setCheckedOut(*d, true);
            return d.get();
        }
        return nullptr;
    }

    void release(HidDevice* device) override {
        if (!device)
            return;
        // A device that went is let go of only once the session has done with its removal.
        setCheckedOut(*device, false);
    }

    WebHidDevice* add(std::unique_ptr<WebHidDevice> device, ReportTrace* trace) {
        device->setTrace(trace);
        m_devices.push_back(std::move(device));
        return m_devices.back().get();
    }

    /// Handles are never used twice; a device found gone by a read is still found here.
    WebHidDevice* find(int handle) const {
        for (const auto& d : m_devices)
            if (d->handle() == handle)
                return d.get();
        return nullptr;
    }

    void markGone(WebHidDevice& device) {
        device.markGone();
        setDisconnected(device);
    }

    /// Removals the page saw while an operation held the module: told at the operation's safe
    /// points (between two firmware lines), as the desktop's hub tells them, not after its end.
    void takePendingNotices() override;

    /// Whether the session has been told that this device went (once only).
    bool tellRemoval(int handle) {
        if (std::find(m_told.begin(), m_told.end(), handle) != m_told.end())
            return false;
        m_told.push_back(handle);
        return true;
    }

    /// A device that went is kept while the session still holds it.
    void dropGone() {
        m_devices.erase(
            std::remove_if(m_devices.begin(), m_devices.end(),
                           [](const auto& d) { return d->gone() && !d->isCheckedOut(); }),
            m_devices.end());
    }

private:
    std::vector<std::unique_ptr<WebHidDevice>> m_devices;
    std::vector<int> m_told;
};

/// Backups in the browser's database, named and pruned as the desktop names and prunes its
/// files.
class PageBackups : public BackupStorage {
public:
    explicit PageBackups(int keep) : m_keep(keep) {}

    bool store(const std::string& stem, const std::vector<std::uint8_t>& bytes, std::string* where,
               std::string* error) override {
        std::string listError;
        const std::vector<std::string> taken = names(&listError);
        if (!listError.empty()) {
            *error = listError;
            return false;
        }
        std::string name;
        for (int n = 1;; ++n) {
            name = backupFileName(stem, n);
            if (std::find(taken.begin(), taken.end(), name) == taken.end())
                break;
        }
        const std::string failed =
            takeHeapText(jsBackupAdd(name.c_str(), bytes.data(), static_cast<int>(bytes.size())));
        if (!failed.empty()) {
            *error = failed;
            return false;
        }
        *where = name;
        std::vector<std::string> lastFirst = names(&listError);
        if (listError.empty())
            pruneBackups(lastFirst, m_keep, name,
                         [this](const std::string& old) { return remove(old); });
        return true;
    }

    std::vector<std::string> names(std::string* error) const override {
        error->clear();
        const std::string text = takeHeapText(jsBackupList());
        if (text == "\x01") {
            *error = "the browser's storage can't be opened";
            return {};
        }
        // A JSON array of [name, place] pairs.
        std::vector<OrderedBackupName> ordered;
        const nlohmann::json stored = nlohmann::json::parse(text, nullptr, false);
        if (stored.is_array())
            for (const nlohmann::json& entry : stored)
                if (entry.is_array() && entry.size() == 2 && entry[0].is_string() &&
                    entry[1].is_number_integer())
                    ordered.push_back({entry[0].get<std::string>(), entry[1].get<long long>()});
        sortBackupNames(ordered);
        std::vector<std::string> list;
        for (const OrderedBackupName& entry : ordered)
            list.push_back(entry.name);
        return list;
    }

    bool remove(const std::string& name) override { return jsBackupRemove(name.c_str()) == 1; }

private:
    int m_keep;
};

class PageEvents : public SessionEvents {
public:
    void statusLine(const std::string& text, LineKind kind) override {
        jsLine(text.c_str(), kind == LineKind::Problem ? 1 : 0);
    }
    void lineExplained(const std::string& text, LineSeverity severity,
                       const std::string& hint) override {
        jsExplained(text.c_str(), static_cast<int>(severity), hint.c_str());
    }
    void adapterReadyChanged(bool ready) override { jsState("adapterReady", ready ? 1 : 0); }
    void linkStateChanged(const LinkState& state) override {
        jsState("servoPresent", state.servoPresent ? 1 : 0);
        jsState("servoKind", state.servoKind);
    }
    void identityFieldChanged(IdentityField field, const std::string& text) override {
        jsIdentity(static_cast<int>(field), text.c_str());
    }
    void secondKindPageChanged(bool secondKind) override {
        jsState("secondKind", secondKind ? 1 : 0);
    }
    void parametersLoaded(int kind, const ServoParams& block) override {
        editorParametersLoaded(kind, block);
        jsState("parametersLoaded", kind);
    }
    void servoBlockChanged(int kind, const ServoParams& block) override {
        editorServoBlockChanged(kind, block);
    }
    void parameterFileSaved(const std::string&, int kind, const ServoParams& block) override {
        editorFileSaved(kind, block);
    }
    void defaultAvailableChanged(bool available) override {
        jsState("defaultAvailable", available ? 1 : 0);
    }
    void busyChanged(bool busy) override { jsState("busy", busy ? 1 : 0); }
    void verifyChanged(bool verify) override { jsState("verify", verify ? 1 : 0); }
    void updateProgress(int percent) override { jsState("updateProgress", percent); }
    void updateTransferFinished() override { jsState("updateTransferFinished", 1); }
    void fileError(const std::string& text) override { jsNotice("fileError", text.c_str()); }
    void notice(const std::string& text) override { jsNotice("notice", text.c_str()); }
    void backupStored(const std::string& where) override {
        jsNotice("backupStored", where.c_str());
    }
    void startPollTimer(std::chrono::milliseconds interval) override {
        jsTimer("startPoll", static_cast<double>(interval.count()));
    }
    void stopPollTimer() override { jsTimer("stopPoll", 0); }
    void startInUseRetry(std::chrono::milliseconds delay) override {
        jsTimer("startInUseRetry", static_cast<double>(delay.count()));
    }
    void stopInUseRetry() override { jsTimer("stopInUseRetry", 0); }
};

struct Page {
    CoreSettings settings;
    PageClock clock;
    ReportTrace trace;
    PageHub hub;
    PageEvents events;
    PageBackups backups{settings.backupKeep};
    std::unique_ptr<AdapterSession> session;

    Page() {
        trace.setClock(clock);
        trace.setLimit(std::int64_t(settings.traceMaxMiB) * 1024 * 1024);
        trace.setSink("the page's trace", [](const std::string& line, std::string*) {
            jsTraceLine(line.c_str());
            return true;
        });
        // A trace that reached its size limit stops; whoever downloads it must know why it ends.
        trace.setFailureHandler(
            [](const std::string& text) { jsNotice("traceStopped", text.c_str()); });
        session = std::make_unique<AdapterSession>(&hub, settings);
        session->setEvents(&events);
        session->setBackupStorage(&backups);
        session->setFileSaver(&editorFileSaver());
        session->setSleeper([](std::chrono::milliseconds d) { pageSleep(d.count()); });
    }
};

Page& page() {
    static Page instance;
    return instance;
}

/// The device went: the session hears of it once; drop: it may be let go of now (never in
/// the middle of an operation, which still compares against it).
void deviceRemoved(int handle, bool drop) {
    Page& p = page();
    WebHidDevice* device = p.hub.find(handle);
    if (!device)
        return;
    if (p.hub.tellRemoval(handle)) {
        p.hub.markGone(*device);
        p.session->onDeviceRemoved(device);
    }
    if (drop)
        p.hub.dropGone();
}

void PageHub::takePendingNotices() {
    for (int handle = jsTakeRemoved(); handle != 0; handle = jsTakeRemoved())
        deviceRemoved(handle, false);
}

} // namespace

AdapterSession& pageSession() {
    return *page().session;
}

} // namespace servoprog::web

using servoprog::web::page;

extern "C" {

/// Sets the session up; the page's hooks must be in place.
EMSCRIPTEN_KEEPALIVE void page_start() {
    page();
}

/// The page holds a new device (opened, or refused with accessProblem): the session takes it
/// if it is an adapter and none is in use.
EMSCRIPTEN_KEEPALIVE void page_device_added(int handle, int vendorId, int productId,
                                            const char* productName, const char* accessProblem) {
    auto device = std::make_unique<servoprog::web::WebHidDevice>(
        handle, static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(productId),
        productName ? productName : "");
    if (accessProblem && *accessProblem)
        device->setAccessProblem(accessProblem);
    servoprog::web::WebHidDevice* added = page().hub.add(std::move(device), &page().trace);
    page().session->onAdapterArrived(added);
}

/// The device went (unplugged, or the page let it go).
EMSCRIPTEN_KEEPALIVE void page_device_removed(int handle) {
    servoprog::web::deviceRemoved(handle, true);
}

/// The poll's timer fired; first: its first tick.
EMSCRIPTEN_KEEPALIVE void page_poll(int first) {
    if (first)
        page().session->firstPollTick();
    else
        page().session->pollPresence();
}

EMSCRIPTEN_KEEPALIVE void page_retry_in_use() {
    page().session->retryAdapterInUse();
}

EMSCRIPTEN_KEEPALIVE void page_read() {
    page().session->readParameters();
}

// WRITE is the editor's (page_write_values in editorapi.cpp): it sends what the editor shows.

EMSCRIPTEN_KEEPALIVE void page_default() {
    page().session->restoreDefaults();
}

EMSCRIPTEN_KEEPALIVE void page_set_verify(int on) {
    page().session->setVerify(on != 0);
}

/// Writes what the trace still holds back (the count of repeated polls), before a download.
EMSCRIPTEN_KEEPALIVE void page_trace_flush() {
    page().trace.finish();
}

} // extern "C"
