/*
 * Formats readers and events as text that ends in a newline. FormatReader picks the layout by
 * format and takes its words from BackendName and StateName, while FormatEvent and FormatCardEvent
 * build one JSON object each. Everything in JSON goes out through Dump, and the objects are
 * ordered ones, so members appear in the order the code assigns them.
 */
#include "tools/reader_record.h"

#include <nlohmann/json.hpp>

#include "preadcard/preadcard.h"

namespace zelvik {

namespace {

// An indent of -1 keeps the object on one line, as JSON lines need. The replace handler matters
// because the default one throws on invalid UTF-8, and one odd reader name would then end the
// output.
std::string Dump(const nlohmann::ordered_json &json) {
    // A name that is not UTF-8 keeps its other characters.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

const char *BackendName(int32_t backend) {
    switch (backend) {
        case PREADCARD_BACKEND_PCSC:
            return "pcsc";
        case PREADCARD_BACKEND_NFC:
            return "nfc";
        case PREADCARD_BACKEND_SIM:
            return "sim";
        default:
            return "none";
    }
}

const char *StateName(int32_t state) {
    switch (state) {
        case PREADCARD_STATE_EMPTY:
            return "empty";
        case PREADCARD_STATE_CARD:
            return "card";
        case PREADCARD_STATE_CARD_HELD:
            return "card-held";
        case PREADCARD_STATE_UNAVAILABLE:
            return "unavailable";
        case PREADCARD_STATE_GONE:
            return "gone";
        default:
            return "unknown";
    }
}

std::string ReaderHeader(RecordFormat format) {
    return format == RecordFormat::kCsv ? "reader,setting,backend,state\n" : "";
}

std::string FormatReader(RecordFormat format, const ReaderRecord &reader) {
    switch (format) {
        case RecordFormat::kText:
            return "reader:   " + OneLine(reader.name) + "\n" +
                   "setting:  " + OneLine(reader.setting) + "\n" +
                   "backend:  " + BackendName(reader.backend) + "\n" +
                   "state:    " + StateName(reader.state) + "\n\n";
        case RecordFormat::kCsv:
            return CsvField(reader.name) + "," + CsvField(reader.setting) + "," +
                   BackendName(reader.backend) + "," + StateName(reader.state) + "\n";
        case RecordFormat::kJson: {
            nlohmann::ordered_json json;
            // The name goes in as it is, without OneLine: the JSON writer escapes quotes and line
            // breaks itself.
            json["reader"] = reader.name;
            json["setting"] = reader.setting;
            json["backend"] = BackendName(reader.backend);
            json["state"] = StateName(reader.state);
            return Dump(json);
        }
    }
    return "";
}

std::string FormatEvent(const EventLine &line) {
    nlohmann::ordered_json json;
    json["event"] = line.event;
    if (!line.reader.empty()) {
        json["reader"] = line.reader;
    }
    if (!line.uid.empty()) {
        json["uid"] = line.uid;
    }
    // Reason 0 is written too; only a negative one, the default, drops both members.
    if (line.reason >= 0) {
        json["reason"] = line.reason;
        json["words"] = line.words;
    }
    json["time"] = line.time;
    return Dump(json);
}

std::string FormatCardEvent(const CardRecord &record) {
    // The record is formatted and parsed again so that its members stay defined in FormatRecord
    // alone. Parsing throws if that text is not valid JSON.
    const nlohmann::ordered_json fields =
        nlohmann::ordered_json::parse(FormatRecord(RecordFormat::kJson, record));
    nlohmann::ordered_json json;
    json["event"] = "card";
    // Copied after "event" to keep that member first. A field of the same name would replace its
    // value but not its place.
    for (const auto &field : fields.items()) {
        json[field.key()] = field.value();
    }
    return Dump(json);
}

}  // namespace zelvik
