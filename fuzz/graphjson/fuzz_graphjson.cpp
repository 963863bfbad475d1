// Feeds arbitrary JSON to every Graph reader, and what they read back to the
// writers: nothing may crash, whatever the shape of the input.
#include "graphjson.h"

#include <QJsonDocument>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("org.vesk.pim.graph.warning=false"));
        return true;
    }();
    (void)quiet;
    // fromRawData wraps the fuzzer's buffer without copying it, which is enough because parsing
    // ends within this statement, while data is still valid.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Malformed JSON or a top-level array gives an empty object here, so the readers below also
    // run on input with no keys at all.
    const QJsonObject json = doc.object();
    if (const auto event = GraphJson::eventFromJson(json)) {
        GraphJson::eventToJson(event);
        GraphJson::recurrenceToJson(event);
    }
    if (const auto task = GraphJson::taskFromJson(json)) {
        GraphJson::taskToJson(task);
    }
    GraphJson::contactToJson(GraphJson::contactFromJson(json));
    const Strova::Item item = GraphJson::messageFromEnvelope(json, Strova::Collection());
    GraphJson::messageFlagsToJson(item);
    (void)item.payloadData();
    // A missing key or a value that is not an object becomes an empty object, so the date readers
    // are called for every input.
    GraphJson::eventDateTimeFromJson(json.value(QLatin1StringView("start")).toObject(), true);
    GraphJson::taskDateTimeFromJson(json.value(QLatin1StringView("dueDateTime")).toObject());
    return 0;
}
