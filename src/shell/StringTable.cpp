/*
 * Holds the program's texts as a fixed array of id and text pairs, copied once into a hash on
 * first use so each look-up is one hash probe. LoadString is the only path into that hash;
 * StatusPrompt and ToolTipText split command strings at their newline, and a missing id gives an
 * empty text through all three. Some texts carry QString::arg markers such as %1.
 */
#include "shell/StringTable.h"

#include <QHash>

namespace wirelens {
namespace {

// One row of the table; text points at a string literal with static lifetime, so nothing is copied
// until the hash is built.
struct StringEntry {
  int id;
  const char* text;
};

// Ids need not be contiguous or sorted; the rows are grouped only for reading. An id listed twice
// would keep the later text, since QHash::insert replaces the earlier value.
constexpr StringEntry kStrings[] = {
    {129, "The specified text was not found."},
    {131, "The parameter name cannot be empty."},
    {132, "The parameter value cannot be empty."},
    {133, "No application to open .xlsx files was found.\n\nThe workbook was written to %1."},
    {134, "The workbook %1 cannot be written: %2."},
    {135, "Exported %1 rows to %2."},
    {136, "Exported %1 rows to %2, on %3 sheets (a sheet holds 1048575 rows)."},
    {137, "Exporting the traffic list to %1..."},
    {138, "Compressing the workbook..."},
    {139, "Export To Excel"},
    {140, "Cancel"},
    {23370, "Do you really want to clear the entire log?"},
    {23371, "Sent: 99999 kb "},
    {23372, "Recv: 99999 kb "},
    {23373, "Filtered Items: 99999  "},
    {57344, "Wirelens"},
    {57345, "Ready"},

    // Ribbon group captions and the groups' command texts.
    {33301, "Log Files"},
    {33302, "Filters"},
    {33303, "Highlighting"},
    {33304, "Find"},
    {33305, "Windows"},
    {33306, "UI Theme"},
    {33307, "HTTPS"},
    {33308, "Capture"},
    {50000, "File"},
    {50001, "Filters"},
    {50002, "Highlighting"},
    {50003, "Find"},
    {50004, "Windows"},
    {50005, "UI Themes"},
    {50006, "HTTPS"},

    // Ribbon button captions and screen tips.
    {34307, "Save Summary"},
    {34308, "Save the summary to a file."},
    {34309, "Clear Log"},
    {34310, "Clear the log window."},
    {34311, "Export To Excel"},
    {34312, "Export the summary to Excel."},
    {34313, "Save Selected Item"},
    {34314, "Save Summary"},
    {34315, "Save All"},
    {34316, "Save Header and Content Decoded"},
    {34317, "Save Header and Content RAW"},
    {34318, "Save Content Decoded"},
    {34319, "Save Content RAW"},
    {34360, "Save as HAR..."},
    {34361, "Open HAR..."},
    {34320, "Set Filters"},
    {34321, "Create / edit filtering rules."},
    {34322, "Enable"},
    {34323, "Enable filters."},
    {34324, "Apply Now"},
    {34325, "Apply flters to list now."},
    {34326, "Set Rules"},
    {34327, "Create / edit highlighting rules."},
    {34328, "Enable"},
    {34329, "Enable highlighting."},
    {34330, "Apply Now"},
    {34331, "Apply highlighting to the list now."},
    {34332, "Find Item"},
    {34333, "Find an item or text."},
    {34334, "Main"},
    {34335, "Switch to the Main view."},
    {34336, "Request Details"},
    {34337, "Request Preview"},
    {34338, "Response Details"},
    {34339, "Response Preview"},
    {34340, "Summary Pane"},
    {34341, "Show / Hide the Summary Pane."},
    {34342, "Blue"},
    {34343, "Change the UI Theme to Blue."},
    {34344, "Silver"},
    {34345, "Change the UI Theme to Silver."},
    {34346, "Black"},
    {34347, "Change the UI Theme to Black."},
    {34348, "Intercept HTTPS"},
    {34349, "Read HTTPS traffic through your own certificate authority (from the next start)."},
    {34350, "HTTPS..."},
    {34351, "Show the certificate authority and make browsers and the system trust it."},
    {34352, "Launch Program..."},
    {34353, "Start a program that sends its traffic through the monitor."},
    {34354, "Capture Source..."},
    {34355, "Choose what is captured: the proxy, a passive capture on an interface, a capture file or a HAR file."},

    // Command prompts: "status prompt\ntool tip".
    {57636, "Find the specified text\nFind"},
    {32818, "First\nFirst"},
    {32819, "Previous\nPrevious"},
    {32820, "Next\nNext"},
    {32821, "Last\nLast"},
    {57665, "Quit the application\nExit"},
    {57634, "Copy the selection to the clipboard\nCopy"},
    {57609, "Print the traffic list\nPrint"},
    {57664, "Display program information and version\nAbout"},
};

const QHash<int, QString>& Table() {
  // Built by an immediately invoked lambda on the first call; C++ runs this static initialisation
  // once even with concurrent first callers, and afterwards the hash is only read.
  static const QHash<int, QString> table = [] {
    QHash<int, QString> t;
    // The literals are decoded as UTF-8, so non-ASCII text keeps its characters.
    for (const StringEntry& e : kStrings) t.insert(e.id, QString::fromUtf8(e.text));
    return t;
  }();
  return table;
}

}  // namespace

// QHash::value returns a default-constructed QString for an unknown id, so callers get an empty
// text rather than an error.
QString LoadString(int id) { return Table().value(id); }

// Takes the text before the first newline; a string without one comes back whole, so plain strings
// also work as prompts. Example: 57609 gives "Print the traffic list".
QString StatusPrompt(int id) { return LoadString(id).section(QLatin1Char('\n'), 0, 0); }

// Takes the text between the first and second newline, which is empty when there is no newline.
// Example: 57609 gives "Print", while 129 gives the empty text.
QString ToolTipText(int id) { return LoadString(id).section(QLatin1Char('\n'), 1, 1); }

// A fixed literal, not looked up in the table.
QString ProgramTitle() { return QStringLiteral("Tollwick Wirelens"); }

}  // namespace wirelens
