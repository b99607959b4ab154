// Standard error's line for each event other than a card: what cannot be
// read, and the readers and the service that go and come back.
#include "tools/console.h"
#include "tools/output.h"
#include "tools/reader_record.h"

namespace zelvik {

namespace {

// What standard error says of an event ("" for none).
std::string NoteOf(const WatchEvent &event) {
    const std::string reader = "reader \"" + OneLine(event.reader) + "\"";
    switch (event.kind) {
        case WatchEvent::kRefused:
        case WatchEvent::kFailed:
            return ProblemMessage(event.info);
        case WatchEvent::kReaderAdded:
            return "preadcard-read: " + reader + " is here";
        case WatchEvent::kReaderRemoved:
            return "preadcard-read: " + reader + " is gone; waiting for it to come back";
        case WatchEvent::kServiceLost:
            return "preadcard-read: the PC/SC service is gone; waiting for it to come back";
        case WatchEvent::kServiceBack:
            return "preadcard-read: the PC/SC service is back";
        case WatchEvent::kCard:
        case WatchEvent::kRemoved:
            break;
    }
    return "";
}

class Notes : public Output {
  public:
    bool Take(const WatchEvent &event) override {
        const std::string note = NoteOf(event);
        if (!note.empty()) {
            Say(note);
        }
        return true;  // standard error going away ends nothing
    }
};

class NotesSetupImpl : public OutputSetup {
  public:
    std::unique_ptr<Output> Make(int *) override { return std::make_unique<Notes>(); }
};

}  // namespace

std::unique_ptr<OutputSetup> NotesSetup(CLI::App *, const Common &) {
    return std::make_unique<NotesSetupImpl>();
}

}  // namespace zelvik
