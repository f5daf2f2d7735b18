// The run result table of kyrmachine result.
#include "tools/kyrmachine/run_result_table.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// The format version this table knows.
constexpr int kFormat = 1;

// Pads the label with spaces to 11 columns so that the texts line up: "log" gets eight spaces,
// "hardware" three. resize() would also cut a longer label, so a new one must stay under 11
// characters to keep a gap.
std::string Row(const char* label, const std::string& text) {
    std::string row = label;
    row.resize(11, ' ');
    return row + text + "\n";
}

// Without a type the other fields are not looked at. Type "VGA", chip 3 and 512 KiB without a
// manufacturer give "VGA, chip 3, 512 KiB".
std::string Hardware(const Json& display) {
    std::string text = display.value("type", "");
    if (text.empty()) return "not detected";
    std::string maker = display.value("manufacturer", "");
    if (!maker.empty()) text += " " + maker;
    // Chip 0 is a valid number and is shown, so -1 stands for an absent one; a memory size of 0 is
    // left out like an absent one.
    if (display.value("chip", -1) >= 0) text += ", chip " + std::to_string(display.value("chip", -1));
    if (display.value("memory_kib", 0) > 0) text += ", " + std::to_string(display.value("memory_kib", 0)) + " KiB";
    return text;
}

// Old "a" and new "b" end the text with : "a" -> "b"; when one of them is empty or absent, only
// the other follows the colon.
std::string ChangeText(const Json& change) {
    std::string text = change.value("kind", "") + " " + change.value("file", "");
    std::string where = change.value("where", "");
    if (!where.empty()) text += " " + where;
    std::string oldText = change.value("old", "");
    std::string newText = change.value("new", "");
    if (!oldText.empty()) text += ": \"" + oldText + "\"";
    if (!newText.empty()) text += (oldText.empty() ? ": \"" : " -> \"") + newText + "\"";
    return text;
}

}  // namespace

bool RunResultTable(std::istream& in, std::string& out, const std::string& path) {
    Json doc;
    try {
        doc = Json::parse(in);
    } catch (const Json::exception& e) {
        out = "the run result " + path + " cannot be read: " + e.what();
        return false;
    }
    // value() throws on anything but an object, so the object test comes first. An absent format
    // counts as 0 and is refused.
    if (!doc.is_object() || doc.value("format", 0) != kFormat) {
        out = "the run result " + path + " is not of format " + std::to_string(kFormat);
        return false;
    }
    try {
        out = Row("outcome", doc.value("outcome", "") + ", exit code " + std::to_string(doc.value("exit_code", -1)));
        if (!doc.value("cause", "").empty()) out += Row("cause", doc.value("cause", ""));
        out += Row("started", doc.value("started", "") + ", ended " + doc.value("ended", ""));
        out += Row("command", doc.value("command_line", ""));
        // Unlike value(), at() throws when the key is absent, so hardware, entries, disks, changes
        // and undone must be there; an empty array just gives no rows.
        const Json& hardware = doc.at("hardware");
        out += Row("hardware", "primary " + Hardware(hardware.at("primary")) + "; secondary " +
                                   Hardware(hardware.at("secondary")));
        for (const Json& entry : doc.at("entries"))
            out += Row("entry", entry.value("pass", "") + ": " + entry.value("name", "") + " (" +
                                    entry.value("type", "") + ", chip " + std::to_string(entry.value("chip", 0)) +
                                    "), " + entry.value("reason", ""));
        for (const Json& disk : doc.at("disks")) {
            std::string profiles;
            // Each name brings its own leading space, so "A" and "B" become ", A B" after the
            // comma below; a disk without profiles shows its source instead.
            for (const Json& profile : disk.at("profiles")) profiles += " " + profile.get<std::string>();
            out += Row("disk", disk.value("pass", "") + " " + disk.value("disk", "") + ": " + disk.value("result", "") +
                                   (profiles.empty() ? ", source " + disk.value("source", "") : "," + profiles));
        }
        for (const Json& change : doc.at("changes")) out += Row("change", ChangeText(change));
        out += Row("changed", doc.value("changed", false) ? "yes" : "no");
        for (const Json& item : doc.at("undone")) {
            std::string cause = item.value("cause", "");
            out += Row("undone", item.value("what", "") + (cause.empty() ? "" : " (" + cause + ")"));
        }
        out += Row("log", doc.value("log", ""));
    } catch (const Json::exception& e) {
        // Assigning drops the rows built so far, so the caller gets either a whole table or only
        // the cause. A field of the wrong JSON type ends here too.
        out = "the run result " + path + " lacks a field: " + e.what();
        return false;
    }
    return true;
}
