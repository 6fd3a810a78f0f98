// What the input and output lists offer: file patterns by file type, and file names resolved in a folder
// without regard to case (the lists show names in upper case).
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QListWidgetItem;

namespace kvlapp {

// The patterns searched for a file-type index; comboText is the text of the selected entry.
std::vector<std::string> InputPatterns(int fileTypeIndex, const std::string& comboText);
// Observation files of the output list.
std::vector<std::string> OutputPatterns();

// folder/name with the name as the folder spells it: an exact match first, else the first entry whose
// name equals it without regard to case, else name as given.
std::string ResolveInFolder(const std::string& folder, const std::string& name);

// Whether the folder can be entered and listed, as the lists need it.
bool CanEnterFolder(const std::string& folder);

// The name in upper case (ASCII letters).
std::string UpperName(const std::string& name);

// A name, or a text that holds names, as every list, grid, bar and message of the dialogs shows it: control
// characters and bytes that are no UTF-8 written %XX, so that it is one line and acts on nothing.
QString Shown(std::string_view text);
// The names of a list's files as the list shows them: in upper case, as Shown; where two would show alike
// (names that differ in case only), each with its own name beside it, "K.RTCM (k.rtcm)", so that no two are
// shown alike.
std::vector<QString> ShownNames(const std::vector<std::string>& names);
// The name of a list entry's file in its folder, byte for byte (the entry shows it as ShownNames does).
std::string NameOf(const QListWidgetItem& entry);

} // namespace kvlapp
