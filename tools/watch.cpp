#include "tools/watch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "tools/console.h"
#include "tools/local_time.h"
#include "tools/status.h"

namespace zelvik {

namespace {

// The longest that the watch waits on the readers at a time before it
// looks whether to stop; a change ends the wait at once.
constexpr uint32_t kWaitSliceMs = 250;

using Clock = std::chrono::steady_clock;

void PauseMs(uint32_t ms) {
#if defined(_WIN32)
    Sleep(ms);
#else
    const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);  // a stop signal ends it early
#endif
}

// The outputs that the command line asked for, each taking every event.
class Outputs {
  public:
    // Makes them; a status other than kRead where one cannot start.
    int Make(const std::vector<std::unique_ptr<OutputSetup>> &setups) {
        for (const auto &setup : setups) {
            int status = kRead;
            std::unique_ptr<Output> output = setup->Make(&status);
            if (status != kRead) {
                return status;
            }
            if (output) {
                outputs_.push_back(std::move(output));
            }
        }
        return kRead;
    }
    // Gives the event to each in turn; false once one can go on no more.
    bool Take(const WatchEvent &event) {
        return std::all_of(outputs_.begin(), outputs_.end(),
                           [&event](const std::unique_ptr<Output> &o) { return o->Take(event); });
    }
    void End() {
        for (const auto &output : outputs_) {
            output->End();
        }
    }

  private:
    std::vector<std::unique_ptr<Output>> outputs_;
};

class Stream {
  public:
    Stream(const WatchSettings &settings, PreadcardReader *reader, Outputs *outputs)
        : settings_(settings), reader_(reader), outputs_(outputs) {}

    // Until a signal, a card for --wait, or its timeout: the exit status.
    int Run() {
        const Clock::time_point deadline =
            settings_.timeout
                ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(*settings_.timeout))
                : Clock::time_point::max();
        bool changed = true;  // the first look, then each change that the library tells
        while (g_stop == 0) {
            if (OutputClosed()) {
                return Gone();  // `| head -1` after its line
            }
            if (changed) {
                if (const int status = Look(); status >= 0) {
                    return status;
                }
            }
            const Clock::time_point now = Clock::now();
            if (g_stop != 0) {
                break;
            }
            if (now >= deadline) {
                char seconds[32];
                std::snprintf(seconds, sizeof(seconds), "%g", *settings_.timeout);
                Say(std::string("preadcard-read: no card within ") + seconds + " seconds");
                return kNoCard;
            }
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            changed = PreadcardWait(reader_, static_cast<uint32_t>(std::min<int64_t>(
                                                 kWaitSliceMs, remaining.count()))) != 0;
        }
        return kRead;
    }

    int cards() const { return cards_; }

  private:
    // One look, its events to the outputs: an exit status where it ends
    // the stream, else -1.
    int Look() {
        for (WatchEvent &event : watch_.Next(TakeLook(reader_))) {
            event.time = LocalIso8601(std::time(nullptr));
            event.serial = ++serial_;
            if (!outputs_->Take(event)) {
                return Gone();
            }
            if (event.kind == WatchEvent::kCard) {
                ++cards_;
                if (settings_.wait) {
                    return kRead;
                }
            }
        }
        return -1;
    }
    // Standard output is gone: fine after a record, a failure before one.
    int Gone() const { return cards_ > 0 ? kRead : kOutputFailed; }

    const WatchSettings &settings_;
    PreadcardReader *reader_;
    Outputs *outputs_;
    ReaderWatch watch_;
    int cards_ = 0;
    uint64_t serial_ = 0;  // the last event's
};

}  // namespace

// --watch with no reader yet (a service at boot, the reader not plugged
// in, pcscd not started): no failure. The outputs run meanwhile (the roads
// deliver what the spool holds, the desk says "online"), and the port is
// tried again each second, said once for each reason, until it opens or
// the program is asked to end. nullptr where it ended first.
PreadcardReader *OpenWhenThere(const ReaderChoice &choice, int32_t port) {
    int32_t said = 0;
    while (g_stop == 0) {
        if (port != said) {
            Say("preadcard-read: the port did not open: " + std::to_string(port) + " (" +
                PreadcardPortText(port) + "); waiting for a reader");
            said = port;
        }
        for (int slice = 0; slice < 4 && g_stop == 0; ++slice) {
            PauseMs(kWaitSliceMs);
        }
        PreadcardReader *reader = nullptr;
        if (g_stop == 0 && PreadcardOpen(choice.Setting(), &reader, &port) != 0) {
            Say("preadcard-read: the port is open: " + std::to_string(port));
            return reader;
        }
    }
    return nullptr;
}

int Watch(const WatchSettings &settings, const std::vector<std::unique_ptr<OutputSetup>> &setups) {
    CatchStopSignals();
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    const bool opened = PreadcardOpen(settings.reader.Setting(), &reader, &port) != 0;
    if (!opened && (settings.wait || port == PREADCARD_NO_BACKEND)) {
        // --wait must end: the reader is not there. Said from this open,
        // not from another, which might find one come meanwhile and let
        // --wait end with 0 and no card.
        return OpenFailed(settings.reader, port);
    }
    Outputs outputs;
    if (const int status = outputs.Make(setups); status != kRead) {
        PreadcardClose(reader);
        return status;
    }
    if (!opened && (reader = OpenWhenThere(settings.reader, port)) == nullptr) {
        outputs.End();
        return kRead;
    }
    Stream stream(settings, reader, &outputs);
    const int status = stream.Run();
    outputs.End();
    PreadcardClose(reader);
    if (g_stop != 0 && settings.wait && stream.cards() == 0) {
        // `--wait && open-the-door` must not go on: ended without a card,
        // with the status that a shell gives a program a signal ended.
        return 128 + g_stop;
    }
    return status;
}

}  // namespace zelvik
