#include "tools/reader_handle.h"

#include <algorithm>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>

#include "windows/utf16.h"
#endif

#include "tools/card_record.h"
#include "tools/console.h"
#include "tools/status.h"

namespace zelvik {

const char kSettings[] = "sim, sim:HEX, sim:uid:HEX, pcsc, pcsc:TEXT, nfc, nfc:CONNSTRING";

std::string ReaderChoice::Text() const {
    if (setting) {
        return *setting;
    }
#if defined(_WIN32)
    // Through the wide API, as the library reads it.
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(L"PREADCARD_READER", value, 1024);
    return length > 0 && length < 1024 ? win32::Utf8FromWide(value) : std::string();
#else
    const char *value = std::getenv("PREADCARD_READER");
    return value != nullptr ? value : "";
#endif
}

int OpenHandle(const ReaderChoice &choice, PreadcardReader **reader, int32_t *port) {
    *port = 0;
    if (PreadcardOpen(choice.Setting(), reader, port) != 0) {
        return kRead;
    }
    return OpenFailed(choice, *port);
}

int OpenFailed(const ReaderChoice &choice, int32_t port) {
    if (port == PREADCARD_NO_BACKEND) {
        // The setting itself is wrong, not the reader: a usage error.
        Say(std::string("preadcard-read: ") + choice.Source() + " \"" + OneLine(choice.Text()) +
            "\" names no reader; a SETTING is one of " + kSettings);
        return kUsage;
    }
    Say("preadcard-read: the port did not open: " + std::to_string(port) + " (" +
        PreadcardPortText(port) + "); PREADCARD_DEBUG=1 tells more");
    return kPortFailed;
}

bool ListReaders(PreadcardReader *reader, std::vector<PreadcardReaderEntry> *entries,
                 int32_t *reason) {
    entries->resize(std::max<size_t>(entries->size(), 4));
    for (;;) {
        auto count = static_cast<uint32_t>(entries->size());
        *reason = PREADCARD_REASON_NONE;
        if (PreadcardListReaders(reader, entries->data(), sizeof(PreadcardReaderEntry), &count,
                                 reason) != 0) {
            entries->resize(count);
            return true;
        }
        if (*reason != PREADCARD_REASON_NONE || count <= entries->size()) {
            entries->clear();
            return false;
        }
        entries->resize(count);  // more readers than room: again with room for them
    }
}

Look TakeLook(PreadcardReader *reader) {
    Look look;
    std::vector<PreadcardReaderEntry> entries;
    look.listed = ListReaders(reader, &entries, &look.reason);
    for (const PreadcardReaderEntry &entry : entries) {
        ReaderLook one;
        one.setting = entry.setting;
        one.name = entry.name;
        one.state = entry.state;
        one.port = entry.port;
        if (WorthReading(entry.state)) {
            one.info.size = sizeof(one.info);
            PreadcardRead(reader, entry.setting, &one.info);
            one.read = true;
        }
        look.readers.push_back(one);
    }
    return look;
}

}  // namespace zelvik
