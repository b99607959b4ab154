/*
 * Turns a run of read outcomes into what is to be printed: a record, a message, or nothing. Next
 * compares each outcome with what earlier calls left in shown_, problem_ and gone_, so reads must
 * be passed in the order they happened. A good read ends an outage and settles which card counts
 * as shown, a loss is told when it begins, and other failures are worded by ProblemMessage, whose
 * text is also the key that holds back repeats.
 */
#include "tools/read_events.h"

#include "tools/read_words.h"

namespace zelvik {

namespace {

const char kMore[] = " (PREADCARD_DEBUG=1 tells more)";

std::string Quoted(const char *reader) {
    return std::string("\"") + reader + "\"";
}

}  // namespace

std::string ProblemMessage(const PreadcardCardInfo &info) {
    const std::string reader = info.reader[0] != '\0' ? "reader " + Quoted(info.reader) + ": " : "";
    if (info.outcome == PREADCARD_OUTCOME_REFUSED) {
        const std::string uid =
            info.uid_length > 0 ? " " + UidText(info.uid, info.uid_length) : std::string();
        return "preadcard-read: " + reader + "card" + uid +
               " not read: " + ReasonWords(info.reason, info.status_word) + kMore;
    }
    return "preadcard-read: " + reader +
           "the read failed: " + ReasonWords(info.reason, info.status_word) + kMore;
}

ReadEvents::Step ReadEvents::Next(const PreadcardCardInfo &info) {
    Step step;
    const bool succeeded =
        info.outcome == PREADCARD_OUTCOME_NUMBER || info.outcome == PREADCARD_OUTCOME_NO_CARD;
    if (succeeded) {
        if (gone_ == PREADCARD_REASON_SERVICE_GONE) {
            step.message = "preadcard-read: the PC/SC service is back";
        } else if (gone_ == PREADCARD_REASON_READER_GONE) {
            step.message = "preadcard-read: reader " + Quoted(gone_reader_.c_str()) + " is back";
        }
        gone_ = 0;
        problem_.clear();
        // Number 0 stands for no card, so lifting a card resets shown_ and the same card prints
        // again when laid down anew: reads of 5, 5, no card, 5 set record to true, false, false,
        // true.
        const uint32_t number = info.outcome == PREADCARD_OUTCOME_NUMBER ? info.card_number : 0;
        step.record = number != 0 && number != shown_;
        shown_ = number;
        return step;
    }
    if (info.reason == PREADCARD_REASON_SERVICE_GONE ||
        info.reason == PREADCARD_REASON_READER_GONE) {
        // Told only when the kind of loss changes. Going from service to reader gives two lines in
        // one message, while going from reader to service names the service alone.
        if (gone_ != info.reason) {
            // The service back without the reader: both are said.
            const std::string back = gone_ == PREADCARD_REASON_SERVICE_GONE
                                         ? "preadcard-read: the PC/SC service is back\n"
                                         : "";
            gone_ = info.reason;
            gone_reader_ = info.reader;
            step.message = info.reason == PREADCARD_REASON_SERVICE_GONE
                               ? "preadcard-read: the PC/SC service is gone; waiting for it to "
                                 "come back"
                               : back + "preadcard-read: reader " + Quoted(info.reader) +
                                     " is gone; waiting for it to come back";
        }
        // A problem said before the outage may be said again after it, but shown_ is kept, so a
        // card that lay there throughout is not printed twice.
        problem_.clear();
        return step;
    }
    // A failed read changes nothing else: the card printed may still lie
    // there and answer well again (a reader's hiccup), and is not printed
    // twice.
    const std::string message = ProblemMessage(info);
    // Only the last message is compared: problems A, A, B, A give three lines.
    if (message != problem_) {
        problem_ = message;
        step.message = message;
    }
    return step;
}

}  // namespace zelvik
