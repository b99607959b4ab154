#include "tools/read_once.h"

#include <ctime>
#include <vector>

#include "tools/console.h"
#include "tools/event_json.h"
#include "tools/local_time.h"
#include "tools/read_words.h"
#include "tools/reader_record.h"
#include "tools/reader_watch.h"
#include "tools/status.h"

namespace zelvik {

int ReadOnce(const OnceSettings &settings) {
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    if (const int status = OpenHandle(settings.reader, &reader, &port); status != kRead) {
        return status;
    }
    PreadcardCardInfo info;
    info.size = sizeof(info);
    PreadcardRead(reader, nullptr, &info);
    PreadcardClose(reader);
    if (info.outcome == PREADCARD_OUTCOME_NO_CARD) {
        Say("preadcard-read: no card on the reader");
        return kNoCard;
    }
    if (info.outcome != PREADCARD_OUTCOME_NUMBER) {
        Say(ProblemMessage(info));
        return kReadFailed;
    }
    if (settings.quiet) {
        return kRead;  // the status alone says that a number was read
    }
    const CardRecord record = RecordOf(info, port, LocalIso8601(std::time(nullptr)));
    const bool written = (!settings.header || Write(RecordHeader(settings.format))) &&
                         Write(FormatRecord(settings.format, record));
    return written ? kRead : kOutputFailed;
}

int ListReadersOnce(const OnceSettings &settings) {
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    if (const int status = OpenHandle(settings.reader, &reader, &port); status != kRead) {
        return status;
    }
    std::vector<PreadcardReaderEntry> entries;
    int32_t reason = PREADCARD_REASON_NONE;
    const bool listed = ListReaders(reader, &entries, &reason);
    PreadcardClose(reader);
    if (!listed) {
        Say(std::string("preadcard-read: the readers could not be listed: ") +
            ReasonWords(reason, 0));
        return kReadFailed;
    }
    std::string text = settings.header ? ReaderHeader(settings.format) : "";
    for (const PreadcardReaderEntry &entry : entries) {
        text +=
            FormatReader(settings.format, {entry.name, entry.setting, entry.backend, entry.state});
    }
    return Write(text) ? kRead : kOutputFailed;
}

}  // namespace zelvik
