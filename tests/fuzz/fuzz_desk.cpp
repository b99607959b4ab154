// A whole desk from the fuzzer's bytes: how many readers, their names,
// states and ATRs, what each connect, transmit and reconnect answers, and
// each card's answer to GET DATA; and the pcsc:TEXT setting. The PC/SC
// backend opens, reads twice, lists its readers, reads each by its entry,
// waits once and closes: never a crash, a reported number is always one
// that some reader's answer makes (exactly four UID bytes, not a random ID,
// then 90 00) and, read by its entry, that reader's own; each entry is a
// reader of the desk with the setting that names it, its name (whatever
// bytes the driver gave) valid UTF-8 and its port value the reader's number
// in the desk's list; and where the service told the states, no reader that
// its state or ATR passes over is ever connected to.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "preadcard/backends.h"
#include "preadcard/debug_log.h"
#include "preadcard/read_info.h"
#include "tests/fuzz/scripted_desk.h"

namespace {

// Whether `text` is well-formed UTF-8 (RFC 3629), by the table of the
// Unicode standard's well-formed byte sequences.
bool IsUtf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const auto at = [&text](size_t k) {
            return k < text.size() ? static_cast<unsigned char>(text[k]) : 0x100u;
        };
        const unsigned b = at(i);
        const auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
        size_t length = 0;
        if (b <= 0x7F) {
            length = 1;
        } else if (in(b, 0xC2, 0xDF) && in(at(i + 1), 0x80, 0xBF)) {
            length = 2;
        } else if (((b == 0xE0 && in(at(i + 1), 0xA0, 0xBF)) ||
                    (in(b, 0xE1, 0xEC) && in(at(i + 1), 0x80, 0xBF)) ||
                    (b == 0xED && in(at(i + 1), 0x80, 0x9F)) ||
                    (in(b, 0xEE, 0xEF) && in(at(i + 1), 0x80, 0xBF))) &&
                   in(at(i + 2), 0x80, 0xBF)) {
            length = 3;
        } else if (((b == 0xF0 && in(at(i + 1), 0x90, 0xBF)) ||
                    (in(b, 0xF1, 0xF3) && in(at(i + 1), 0x80, 0xBF)) ||
                    (b == 0xF4 && in(at(i + 1), 0x80, 0x8F))) &&
                   in(at(i + 2), 0x80, 0xBF) && in(at(i + 3), 0x80, 0xBF)) {
            length = 4;
        } else {
            return false;
        }
        i += length;
    }
    return true;
}

// The results that pcsc-lite and Windows give these calls.
const LONG kResults[] = {
    SCARD_S_SUCCESS,
    SCARD_E_NO_SMARTCARD,
    SCARD_W_REMOVED_CARD,
    SCARD_E_SHARING_VIOLATION,
    SCARD_W_UNRESPONSIVE_CARD,
    SCARD_W_UNPOWERED_CARD,
    SCARD_W_RESET_CARD,
    SCARD_E_PROTO_MISMATCH,
    SCARD_E_NOT_TRANSACTED,
    SCARD_E_READER_UNAVAILABLE,
    SCARD_E_UNKNOWN_READER,
    SCARD_E_NO_SERVICE,
    SCARD_E_SERVICE_STOPPED,
    SCARD_E_INVALID_HANDLE,
    SCARD_F_COMM_ERROR,
    SCARD_E_TIMEOUT,
    SCARD_E_INSUFFICIENT_BUFFER,
    SCARD_E_NO_READERS_AVAILABLE,
};

// Mostly success, so that the fuzzer reaches the reads behind it.
LONG Result(FuzzedDataProvider &bytes) {
    if (bytes.ConsumeBool()) {
        return SCARD_S_SUCCESS;
    }
    return bytes.PickValueInArray(kResults);
}

const std::vector<uint8_t> kContactlessAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C,
                                              0xA0, 0x00, 0x00, 0x03, 0x06, 0x03, 0x00,
                                              0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};

std::vector<uint8_t> Bytes(FuzzedDataProvider &bytes, size_t most) {
    return bytes.ConsumeBytes<uint8_t>(bytes.ConsumeIntegralInRange<size_t>(0, most));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Every debug line is written too, to nowhere.
    setenv("PREADCARD_DEBUG_FILE", "/dev/null", 1);
    preadcard::SetDebugFromEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider bytes(data, size);
    desk::Desk scene;
    scene.establish = bytes.ConsumeIntegralInRange(0, 15) == 0 ? Result(bytes) : SCARD_S_SUCCESS;
    scene.list = bytes.ConsumeIntegralInRange(0, 15) == 0 ? Result(bytes) : SCARD_S_SUCCESS;
    scene.status_change = bytes.ConsumeIntegralInRange(0, 7) == 0 ? Result(bytes) : SCARD_S_SUCCESS;
    const int readers = bytes.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < readers; ++i) {
        desk::Reader reader;
        std::string name = bytes.ConsumeRandomLengthString(24);
        name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
        reader.name = name + " 0" + std::to_string(i) + " 00";  // unique, as pcsc-lite's are
        reader.state = bytes.ConsumeIntegral<uint16_t>();
        // Often the forms that real cards have, so that reads get behind them.
        if (bytes.ConsumeBool()) {
            reader.atr = kContactlessAtr;
        } else {
            reader.atr = Bytes(bytes, 40);
        }
        reader.connect = Result(bytes);
        reader.protocol = bytes.ConsumeBool() ? SCARD_PROTOCOL_T0 : SCARD_PROTOCOL_T1;
        reader.first_transmit = Result(bytes);
        reader.reconnect = Result(bytes);
        reader.status = Result(bytes);
        if (bytes.ConsumeBool()) {
            reader.answer = bytes.ConsumeBytes<uint8_t>(4);
            reader.answer.insert(reader.answer.end(), {0x90, 0x00});
        } else {
            reader.answer = Bytes(bytes, 300);
        }
        scene.readers.push_back(reader);
    }
    const std::string name_part = bytes.ConsumeBool() ? bytes.ConsumeRandomLengthString(8) : "";
    desk::Set(scene);

    std::unique_ptr<preadcard::Backend> backend = preadcard::MakePcscReader(name_part);
    int32_t port = 0;
    if (backend->Open(&port)) {
        for (int read = 0; read < 2; ++read) {
            preadcard::ReadInfo info;
            backend->Read(&info);
            const uint32_t number = info.number;
            if (info.outcome != PREADCARD_OUTCOME_NUMBER && number != 0) {
                __builtin_trap();  // a number beside another outcome
            }
            if (info.outcome == PREADCARD_OUTCOME_NUMBER) {
                bool made = false;
                for (const desk::Reader &reader : scene.readers) {
                    made = made || desk::AnswerGives(reader.answer, number);
                }
                if (!made || info.uid.size() != 4) {
                    __builtin_trap();  // a number that no reader's answer makes
                }
            }
        }
        std::vector<preadcard::ReaderEntry> entries;
        int32_t reason = PREADCARD_REASON_NONE;
        if (backend->List(&entries, &reason)) {
            for (const preadcard::ReaderEntry &entry : entries) {
                if (!IsUtf8(entry.name) || !IsUtf8(entry.setting)) {
                    __builtin_trap();  // a name that is not UTF-8 where the header promises it
                }
                // The first reader of the desk whose name reads so (two
                // names may differ only in bytes that are not UTF-8).
                const auto reader = std::find_if(
                    scene.readers.begin(), scene.readers.end(), [&entry](const desk::Reader &r) {
                        return preadcard::ValidUtf8(r.name) == entry.name;
                    });
                if (reader == scene.readers.end() || entry.setting != "pcsc:" + entry.name ||
                    entry.state < PREADCARD_STATE_UNKNOWN || entry.state > PREADCARD_STATE_GONE) {
                    __builtin_trap();  // an entry that is no reader of the desk
                }
                const bool same_bytes =
                    std::count_if(scene.readers.begin(), scene.readers.end(),
                                  [&entry](const desk::Reader &r) {
                                      return preadcard::ValidUtf8(r.name) == entry.name;
                                  }) == 1;
                if (same_bytes && entry.port != PREADCARD_PORT_FIRST_PCSC_READER +
                                                    (reader - scene.readers.begin())) {
                    __builtin_trap();  // a port value that is not the reader's number in the list
                }
                preadcard::ReadInfo one;
                if (!backend->ReadOne(entry.setting, &one)) {
                    __builtin_trap();  // its own entry not taken
                }
                if (one.outcome == PREADCARD_OUTCOME_NUMBER &&
                    !desk::AnswerGives(reader->answer, one.number)) {
                    __builtin_trap();  // another reader's number, or none's
                }
            }
        } else if (reason == PREADCARD_REASON_NONE) {
            __builtin_trap();  // a list that failed without a reason
        }
        backend->Wait(0);
    }
    if (scene.status_change == SCARD_S_SUCCESS) {
        for (size_t reader : desk::Connected()) {
            if (desk::PassedOverUnasked(scene.readers[reader])) {
                __builtin_trap();  // connected to a reader that its state passes over
            }
        }
    }
    backend->Close();
    return 0;
}
