// The page's firmware update (UPF): the file the user picked travels into the module as bytes,
// the session runs its update over them as the desktop does over a file, and the two things the
// update asks of the user come from the page: the model question from a dialog (awaited, the
// module unwound meanwhile) and Stop from a flag the page sets, read at the update's safe points
// between two lines. Calls come through the page's one queue like every other.

#include "adaptersession.h"
#include "updatehost.h"
#include "webbridge.h"

#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

namespace servoprog::web {
namespace {

// clang-format off
EM_ASYNC_JS(int, jsConfirmModel, (const char* text), {
    return (await Module.servoprogUpdate.confirmModel(UTF8ToString(text))) ? 1 : 0;
});
EM_JS(int, jsStopRequested, (), {
    return Module.servoprogUpdate.stopRequested() ? 1 : 0;
});
// clang-format on

/// The file question answered by the file already chosen, with its bytes: the module has no
/// file system to read it from.
class PageQuestions : public UpdateQuestions {
public:
    PageQuestions(std::string name, std::vector<std::uint8_t> bytes)
        : m_name(std::move(name)), m_bytes(std::move(bytes)) {}

    std::string firmwareFile() override { return m_name; }
    bool firmwareBytes(const std::string& file, std::vector<std::uint8_t>* bytes) override {
        if (file != m_name)
            return false;
        *bytes = m_bytes;
        return true;
    }
    bool confirmModel(const std::string& text) override {
        return jsConfirmModel(text.c_str()) != 0;
    }

private:
    std::string m_name;
    std::vector<std::uint8_t> m_bytes;
};

} // namespace
} // namespace servoprog::web

extern "C" {

/// UPF with the picked file's name and bytes. The outcome (UpdateResult::Outcome as a number).
EMSCRIPTEN_KEEPALIVE int page_update(const char* name, const std::uint8_t* bytes, int length) {
    servoprog::AdapterSession& session = servoprog::web::pageSession();
    servoprog::web::PageQuestions questions(
        name ? name : "", std::vector<std::uint8_t>(bytes, bytes + (length > 0 ? length : 0)));
    session.setQuestions(&questions);
    session.setStopCheck([] { return servoprog::web::jsStopRequested() != 0; });
    const servoprog::UpdateResult result = session.updateFirmware();
    session.setStopCheck({});
    session.setQuestions(nullptr);
    return static_cast<int>(result.outcome);
}

} // extern "C"
